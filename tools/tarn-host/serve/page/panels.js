// The panels: every instance's panels drawn as the host has them, each control a button that
// follows the control's properties; a click on one presses it.
import { $, model, view } from './state.js';
import { act } from './requests.js';
import { shownText } from './text.js';

// The instance an event concerns: named where the host names instances; else the one there is.
export function instanceOf(event) {
  return event.instance !== undefined ? event.instance : (model.host.lastMade || 'main');
}

// A panel event that names its instance comes before the host event that lists the instance
// (the script loads its panel during its creation): the page names instances from then on and
// draws the new instance's panels under its name at once, rather than without names until the
// host event comes.
export function knowInstance(name) {
  const host = model.host;
  if (host.named && host.instances.some((i) => i.name === name)) return;
  host.named = true;
  if (!host.instances.some((i) => i.name === name)) {
    host.instances.push({ name, alive: true, timers: [], panels: [] });
  }
}

function panelKey(instance, panel) {
  return instance + '\u0000' + panel;
}

export function setControl(instance, panel, id, text, sheet) {
  const key = panelKey(instance, panel) + '\u0000' + id;
  for (const p of model.panels) {
    if (p.id !== panel || p.instance !== instance) continue;
    for (const c of p.controls) {
      if (c.id === id) { c.text = text; c.sheet = sheet; }
    }
  }
  view.dirty.controls.set(key, { panel: panelKey(instance, panel), text, sheet });
}

export function replacePanel(instance, panel) {
  panel.instance = instance;
  const index = model.panels.findIndex((p) => p.id === panel.id && p.instance === instance);
  if (index < 0) model.panels.push(panel);
  else model.panels[index] = panel;
  model.panels.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  view.dirty.controls.clear();
  buildPanels();
}

// The panels: every group as its grid, each control one element whose id is the control's id
// (prefixed "PANEL:" when several panels are loaded, and "INSTANCE:PANEL:" where the host names
// instances, as in the SVG), with data-text and data-sheet following its properties. Where the
// host names instances, each instance's panels stand side by side, under its name.
export function buildPanels() {
  const root = $('panels');
  root.textContent = '';
  view.dirty.coverage = true; // the new elements are marked pressed or not at the next frame
  root.classList.toggle('named', model.host.named);
  model.elements.clear();
  model.sheets.clear();
  const ids = $('control-ids');
  ids.textContent = '';
  if (!model.panels.length) {
    const empty = document.createElement('p');
    empty.className = 'empty';
    empty.textContent = 'No panel is loaded.';
    root.append(empty);
    return;
  }
  const several = model.panels.length > 1;
  const order = model.host.instances.map((i) => i.name);
  for (const panel of model.panels) {
    if (!order.includes(panel.instance)) order.push(panel.instance);
  }
  for (const name of order) {
    const panels = model.panels.filter((p) => p.instance === name);
    if (!panels.length) continue;
    let parent = root;
    if (model.host.named) {
      parent = document.createElement('section');
      parent.className = 'instance';
      parent.dataset.instance = name;
      const title = document.createElement('h2');
      title.className = 'instance-title';
      title.textContent = shownText('instance ' + name);
      parent.append(title);
      root.append(parent);
    }
    for (const panel of panels) buildPanel(parent, panel, several, ids);
  }
}

function buildPanel(parent, panel, several, ids) {
  const key = panelKey(panel.instance, panel.id);
  model.sheets.set(key, new Map(panel.sheets.map((s) => [s.name, s])));
  const section = document.createElement('section');
  section.className = 'panel';
  section.id = 'panel-' + (model.host.named ? panel.instance + ':' : '') + panel.id;
  const title = document.createElement('h2');
  title.textContent = shownText('panel ' + panel.id + (panel.title ? ': ' + panel.title : ''));
  section.append(title);
  for (const group of panel.groups) {
    const heading = document.createElement('h3');
    heading.textContent = shownText(group.title || group.name);
    const grid = document.createElement('div');
    grid.className = 'group';
    grid.dataset.group = group.name;
    grid.style.gridTemplateColumns = 'repeat(' + group.columns + ', var(--cell))';
    grid.style.gridTemplateRows = 'repeat(' + group.rows + ', var(--cell-height))';
    for (const control of panel.controls) {
      if (control.group !== group.name) continue;
      const element = document.createElement('button');
      element.type = 'button';
      element.className = 'control ' + control.type;
      element.id = model.host.named ? panel.instance + ':' + panel.id + ':' + control.id
        : several ? panel.id + ':' + control.id : control.id;
      element.dataset.instance = panel.instance;
      element.dataset.panel = panel.id;
      element.dataset.control = control.id;
      element.style.gridRow = String(control.row + 1);
      element.style.gridColumn = String(control.column + 1);
      paintControl(element, key, control.text, control.sheet);
      model.elements.set(key + '\u0000' + control.id, element);
      grid.append(element);
      const option = document.createElement('option');
      option.value = control.id;
      ids.append(option);
    }
    section.append(heading, grid);
  }
  parent.append(section);
}

// The controls that changed since the last frame, each painted once with its last change.
export function drawControls() {
  for (const [key, change] of view.dirty.controls) {
    const element = model.elements.get(key);
    if (element) paintControl(element, change.panel, change.text, change.sheet);
  }
  view.dirty.controls.clear();
}

function paintControl(element, panel, text, sheet) {
  element.dataset.text = text;
  element.dataset.sheet = sheet;
  // The label in a span of its own, which the style cuts to the cell with an ellipsis (after a
  // whole character: the browser cuts where it would break a line); the title holds it whole.
  const shown = shownText(text);
  if (element.textContent !== shown || !element.firstElementChild) {
    const label = document.createElement('span');
    label.className = 'label';
    label.textContent = shown;
    element.replaceChildren(label);
  }
  const known = (model.sheets.get(panel) || new Map()).get(sheet); // panel: its panelKey
  element.style.backgroundColor = known ? known.fill : '#9e9e9e';
  element.style.color = known ? known.ink : '#000000';
  element.title = shownText(element.dataset.control + ': ' + text + ' (' + (sheet || 'no sheet') + ')');
}

export function wirePanels() {
  $('panels').addEventListener('click', (event) => {
    const control = event.target.closest('.control');
    if (!control) return;
    const body = { id: control.dataset.control };
    if (model.host.named) body.instance = control.dataset.instance;
    act('press', body);
  });
}
