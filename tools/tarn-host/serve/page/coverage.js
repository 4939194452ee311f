// The panel coverage of the session, as the server counts it (protocol.md, "coverage"): the
// Coverage box with the figure of each area and of the whole, the names missed under each; and
// on the panel, each control of the served script's instances marked pressed or never pressed
// (data-pressed), a control never pressed drawn with a mark in its corner.
import { $, model, view } from './state.js';
import { shownText } from './text.js';

export function drawCoverage() {
  view.dirty.coverage = false;
  const coverage = model.coverage;
  const box = $('coverage-areas');
  box.textContent = '';
  if (!coverage) {
    $('coverage-whole').textContent = 'not kept';
    markControls(null);
    return;
  }
  for (const area of coverage.areas) box.append(areaRow(area));
  const whole = coverage.whole;
  $('coverage-whole').textContent = whole.percent + ' (' + whole.exercised + ' of ' + whole.items + ' items)';
  markControls(coverage);
}

function areaRow(area) {
  const row = document.createElement('details');
  row.className = 'coverage-area';
  row.dataset.area = area.name;
  const summary = document.createElement('summary');
  const name = document.createElement('b');
  name.textContent = area.name;
  const figure = document.createElement('span');
  figure.className = 'figure';
  figure.textContent = area.items
    ? area.exercised + ' of ' + area.items + ' ' + area.what + ': ' + area.percent
    : 'none';
  summary.append(name, ' ', figure);
  row.append(summary);
  if (area.missed.length) {
    const missed = document.createElement('p');
    missed.className = 'missed';
    missed.textContent = area.missedTitle + ': ' + area.missed.map(shownText).join(', ') +
      (area.missedMore ? ', and ' + area.missedMore + ' more' : '');
    row.append(missed);
  } else {
    row.classList.add('whole');
  }
  return row;
}

// Each control of the served script's instances gets data-pressed "true" or "false"; the
// controls of other modules' instances get none.
function markControls(coverage) {
  const instances = new Set(coverage ? coverage.instances : []);
  const never = new Set((coverage ? coverage.neverPressed : []).map(([panel, id]) => panel + '\u0000' + id));
  for (const element of model.elements.values()) {
    const instance = element.dataset.instance;
    if (!instances.has(instance)) {
      delete element.dataset.pressed;
      continue;
    }
    const pressed = !never.has(element.dataset.panel + '\u0000' + element.dataset.control);
    element.dataset.pressed = String(pressed);
  }
}
