// The page of tarn-host serve. It loads the present state from /api/state, then follows the
// host through the event stream /api/events; every change reaches the page as an event.
//
// Events arrive in batches (one stream message holds many); the page parses them as they come
// and draws at most once per animation frame, within a time budget per frame, so that a storm of
// reports does not freeze it: control changes are coalesced (the last one per control wins), and
// the log is drawn as a window: only the lines in sight are elements of the document, however
// many lines are kept (KEPT_LINES; a marker row counts the earlier ones).
'use strict';

const KEPT_LINES = 20000;     // lines kept, to scroll back through and to filter
const ROW = 17;               // px: the height of a log line (serve.css, #log .l)
const FRAME_BUDGET_MS = 8;    // event parsing per animation frame, at most

const $ = (id) => document.getElementById(id);

const model = {
  panels: [],                 // as /api/state gives them, each with its instance's name
  elements: new Map(),        // "instance\u0000panel\u0000control" -> the control's element
  sheets: new Map(),          // "instance\u0000panel" -> Map(sheet name -> sheet)
  // The host as a whole: clock, instances, the one made last, whether lines name instances,
  // faults in force, devices.
  host: { clock: 0, instances: [], lastMade: '', named: false, faults: [], devices: [] },
  device: { number: 0, watched: [], states: [] },
  alive: false,
  counts: { crossings: 0, warnings: 0, violations: 0, held: 0, failed: 0 },
  lines: [],                  // [kind, text], the latest KEPT_LINES
  dropped: 0,                 // lines before those kept
};

const view = {
  addressed: '',              // the instance the script's actions go to; '' the one made last
  paused: false,
  filter: '',
  problemsOnly: false,
  source: null,
  incoming: [],               // stream messages not yet parsed
  resync: false,              // a module event came: the state is loaded again after it
  frame: 0,
  dirty: { controls: new Map(), device: new Set(), watched: false, counts: false, script: false },
  list: [],                   // the kept lines the filter lets through, as the log shows them
  listChanged: false,
  newWhilePaused: 0,
  follow: true,               // the log is at its end and stays there
  scrollTop: 0,
  height: 340,                // px: the log's height in sight
  rows: 21,                   // log lines in sight
  drawn: '',                  // which window of which list the document holds
  version: 0,
};

// Loading and following ------------------------------------------------------------------------

async function load() {
  setConnection('loading');
  let snapshot;
  try {
    const response = await fetch('/api/state', { cache: 'no-store' });
    if (!response.ok) throw new Error((await response.text()).trim());
    snapshot = await response.json();
  } catch (error) {
    setConnection('offline');
    notify('cannot load the state: ' + error.message);
    setTimeout(load, 2000);
    return;
  }
  applySnapshot(snapshot);
  follow(snapshot.seq);
  loadRecording();
}

function follow(after) {
  if (view.source) view.source.close();
  const source = new EventSource('/api/events?after=' + after);
  view.source = source;
  source.onopen = () => setConnection('live');
  source.onmessage = (message) => {
    view.incoming.push(message.data);
    schedule();
  };
  // The page fell too far behind, or the server was restarted: start again from the state.
  source.addEventListener('resync', () => {
    source.close();
    view.incoming.length = 0;
    load();
  });
  source.addEventListener('end', () => {
    source.close();
    setConnection('ended');
  });
  source.onerror = () => {
    if (source.readyState !== EventSource.CLOSED) setConnection('reconnecting');
  };
}

function schedule() {
  if (!view.frame) view.frame = requestAnimationFrame(frame);
}

// One frame: parse what came, within the budget, then draw what changed.
function frame() {
  view.frame = 0;
  const start = performance.now();
  while (view.incoming.length && performance.now() - start < FRAME_BUDGET_MS) {
    for (const event of JSON.parse(view.incoming.shift())) apply(event);
    // The module was loaded again: its panels may be others; start again from the state.
    if (view.resync) {
      view.resync = false;
      if (view.source) view.source.close();
      view.incoming.length = 0;
      load();
      return;
    }
  }
  draw();
  if (view.incoming.length) schedule();
}

function apply(event) {
  switch (event.t) {
    case 'line': addLine(event.k, event.s); break;
    case 'control':
      setControl(instanceOf(event), event.panel, event.id, event.text, event.sheet);
      break;
    case 'panel':
      if (event.instance !== undefined) knowInstance(event.instance);
      replacePanel(instanceOf(event), event.panel);
      break;
    case 'host': updateHost(event); break;
    case 'device': updateDevice(event.watched, event.states); break;
    case 'script': model.alive = event.alive; view.dirty.script = true; break;
    case 'recording': loadRecording(); break;
    case 'module':
      showModule(event.state, event.error, event.at);
      view.resync = true;
      // A new build: replaying the session so far against it shows what the change broke.
      if (event.state === 'reloaded') offerReplay('The module was reloaded.');
      break;
  }
}

// The module's state: a module that did not load stays in sight until one does; a reload is
// said for a while.
let moduleTimer = 0;
function showModule(state, error, at) {
  const notice = $('module-notice');
  clearTimeout(moduleTimer);
  notice.dataset.state = state;
  notice.classList.toggle('failed', state === 'failed');
  if (state === 'failed') {
    notice.textContent = 'The module did not load, so there is no script: ' + error +
      ' (serve loads it again when its file changes)';
  } else {
    notice.textContent = 'Module reloaded at ' + new Date(at).toLocaleTimeString() +
      ': the scripts were deleted and made again; the host kept its devices, clock and faults.';
    moduleTimer = setTimeout(() => { notice.hidden = true; }, 8000);
  }
  notice.hidden = false;
}

// The model --------------------------------------------------------------------------------

// The instance an event concerns: named where the host names instances; else the one there is.
function instanceOf(event) {
  return event.instance !== undefined ? event.instance : (model.host.lastMade || 'main');
}

// A panel event that names its instance comes before the host event that lists the instance
// (the script loads its panel during its creation): the page names instances from then on and
// draws the new instance's panels under its name at once, rather than without names until the
// host event comes.
function knowInstance(name) {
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

function applySnapshot(snapshot) {
  $('module').textContent = shownText(snapshot.module);
  document.title = 'tarn-host serve: ' + snapshot.module.split('/').pop();
  model.counts = Object.assign({}, snapshot.counts);
  model.alive = snapshot.alive;
  model.host = snapshot.host;
  if (snapshot.moduleLoaded === false) {
    showModule('failed', snapshot.moduleError, 0);
  } else if ($('module-notice').dataset.state === 'failed') {
    $('module-notice').hidden = true;
  }
  model.panels = [];
  for (const instance of snapshot.host.instances) {
    for (const panel of instance.panels) model.panels.push(Object.assign(panel, { instance: instance.name }));
  }
  model.device = {
    number: snapshot.device.number,
    first: snapshot.device.first,
    watched: snapshot.device.watched,
    states: snapshot.device.states.slice(),
  };
  model.lines = snapshot.lines.map((line) => [line[0], line[1]]);
  model.dropped = snapshot.earlier;
  view.dirty.controls.clear();
  buildPanels();
  buildDevice();
  drawHost();
  rebuildList();
  showExamples(snapshot.examples);
  view.dirty.counts = view.dirty.script = view.dirty.watched = true;
  draw();
}

// The examples for the script served, as the snapshot gives them (its controls, a button first,
// and the messages of its reply to "_commands"): the placeholders, and a chip for each message
// and control that puts it in its field. A script without buttons or such a reply gets neutral ones.
function showExamples(examples) {
  const given = Object.assign({ press: '', controls: [], messages: [] }, examples);
  const message = given.messages[0] || 'head=value';
  $('message-text').placeholder = shownText(message);
  $('event-message').placeholder = shownText(message);
  $('event-id').placeholder = shownText(given.press || 'control id');
  const steps = [];
  if (given.press) steps.push('press ' + given.press);
  if (given.messages.length) steps.push('message ' + given.messages[0]);
  steps.push('advance 500', 'expect violations 0');
  $('scenario-text').placeholder = steps.map(shownText).join('\n');
  showChips($('message-examples'), given.messages, 'the message field');
  showChips($('control-examples'), given.controls, 'the control field');
}

function showChips(chips, texts, field) {
  chips.textContent = '';
  for (const text of texts) {
    const chip = document.createElement('button');
    chip.type = 'button';
    chip.className = 'example';
    chip.dataset.text = text;
    chip.textContent = shownText(text);
    chip.title = 'put "' + shownText(text) + '" in ' + field;
    chips.append(chip);
  }
}

function addLine(kind, text) {
  if (kind === 'to-script' || kind === 'to-host') model.counts.crossings++;
  else if (kind === 'warning') model.counts.warnings++;
  else if (kind === 'violation') model.counts.violations++;
  else if (kind === 'ok') model.counts.held++;
  else if (kind === 'failed') model.counts.failed++;
  const line = [kind, text];
  model.lines.push(line);
  if (view.paused) {
    view.newWhilePaused++;
  } else if (passes(line)) {
    view.list.push(line);
    view.listChanged = true;
  }
  view.dirty.counts = true;
}

function setControl(instance, panel, id, text, sheet) {
  const key = panelKey(instance, panel) + '\u0000' + id;
  for (const p of model.panels) {
    if (p.id !== panel || p.instance !== instance) continue;
    for (const c of p.controls) {
      if (c.id === id) { c.text = text; c.sheet = sheet; }
    }
  }
  view.dirty.controls.set(key, { panel: panelKey(instance, panel), text, sheet });
}

function replacePanel(instance, panel) {
  panel.instance = instance;
  const index = model.panels.findIndex((p) => p.id === panel.id && p.instance === instance);
  if (index < 0) model.panels.push(panel);
  else model.panels[index] = panel;
  model.panels.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  view.dirty.controls.clear();
  buildPanels();
}

function updateHost(event) {
  const named = model.host.named;
  const instances = model.host.instances.map((i) => i.name).join('\u0000');
  model.host = event;
  if (named !== event.named || instances !== event.instances.map((i) => i.name).join('\u0000')) {
    buildPanels();
  }
  drawHost();
}

function updateDevice(watched, states) {
  model.device.watched = watched;
  view.dirty.watched = true;
  for (const [index, state] of states) {
    model.device.states[index - model.device.first] = state;
    view.dirty.device.add(index);
  }
}

// Drawing ----------------------------------------------------------------------------------

function draw() {
  for (const [key, change] of view.dirty.controls) {
    const element = model.elements.get(key);
    if (element) paintControl(element, change.panel, change.text, change.sheet);
  }
  view.dirty.controls.clear();
  for (const index of view.dirty.device) paintIndex(index);
  view.dirty.device.clear();
  if (view.dirty.watched) {
    $('watched').textContent = rangesText(model.device.watched);
    for (let i = 0; i < model.device.states.length; i++) paintIndex(model.device.first + i);
    view.dirty.watched = false;
  }
  if (view.dirty.counts) drawCounts();
  if (view.dirty.script) drawScript();
  if (view.paused && view.newWhilePaused) {
    $('pause').textContent = 'Resume (' + view.newWhilePaused.toLocaleString('en') + ' new)';
  }
  trimKeptLines();
  drawLog();
}

function drawCounts() {
  const c = model.counts;
  $('count-crossings').textContent = c.crossings;
  $('count-warnings').textContent = c.warnings;
  $('count-violations').textContent = c.violations;
  $('count-failed').textContent = c.failed;
  $('warnings-count').classList.toggle('alert', c.warnings > 0);
  $('violations-count').classList.toggle('alert', c.violations > 0);
  $('failed-count').classList.toggle('alert', c.failed > 0);
  view.dirty.counts = false;
}

function drawScript() {
  const badge = $('script-state');
  badge.textContent = model.alive ? 'script alive' : 'script deleted';
  badge.classList.toggle('off', !model.alive);
  for (const id of ['delete', 'kind6', 'kind7']) $(id).disabled = !model.alive;
  $('create').disabled = model.alive;
  view.dirty.script = false;
}

function setConnection(state) {
  const badge = $('connection');
  badge.textContent = state;
  badge.dataset.state = state;
}

// The panels: every group as its grid, each control one element whose id is the control's id
// (prefixed "PANEL:" when several panels are loaded, and "INSTANCE:PANEL:" where the host names
// instances, as in the SVG), with data-text and data-sheet following its properties. Where the
// host names instances, each instance's panels stand side by side, under its name.
function buildPanels() {
  const root = $('panels');
  root.textContent = '';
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

// The host box: the instances (the one addressed, delete and create for each), the clock, the
// faults in force as switches, the devices.
function drawHost() {
  const host = model.host;
  $('clock').textContent = host.clock.toLocaleString('en') + ' ms';
  const list = $('instances');
  list.textContent = '';
  const choices = [['', 'the one made last' + (host.lastMade ? ' (' + host.lastMade + ')' : '')]]
    .concat(host.instances.map((i) => [i.name, i.name]));
  if (view.addressed && !host.instances.some((i) => i.name === view.addressed)) view.addressed = '';
  for (const [name, label] of choices) {
    const row = document.createElement('div');
    row.className = 'instance-row';
    const radio = document.createElement('input');
    radio.type = 'radio';
    radio.name = 'addressed';
    radio.value = name;
    radio.id = 'address-' + (name || 'last');
    radio.checked = view.addressed === name;
    const text = document.createElement('label');
    text.htmlFor = radio.id;
    text.textContent = label;
    row.append(radio, text);
    const instance = host.instances.find((i) => i.name === name);
    if (instance) {
      row.dataset.instance = name;
      row.dataset.alive = String(instance.alive);
      const state = document.createElement('span');
      state.className = 'hint';
      state.textContent = (instance.alive ? ' alive' : ' deleted') +
        (instance.timers.length ? ', timers ' + instance.timers.map((t) => t.id + (t.period ? ' every ' + t.period : ' once') + ' (due ' + t.due + ')').join(', ') : '');
      const button = document.createElement('button');
      button.type = 'button';
      button.className = instance.alive ? 'instance-delete' : 'instance-create';
      button.textContent = instance.alive ? 'Delete' : 'Create';
      button.dataset.instance = name;
      row.append(state, button);
    }
    list.append(row);
  }
  for (const box of document.querySelectorAll('#faults input[type=checkbox]')) {
    box.checked = host.faults.includes(box.dataset.fault);
  }
  $('devices').textContent = host.devices.map((d) => d.number + ' (' + d.first + '\u2013' + d.last + ')').join(', ');
}

// The addressed instance, as an action's field.
function addressed(body) {
  const out = body || {};
  if (view.addressed) out.instance = view.addressed;
  return out;
}

// A text from the module or a file as the page shows it: what a browser would obey or reorder
// rather than show (control characters, bidirectional embeddings, overrides and isolates, and
// the non-characters U+FFFE and U+FFFF) escaped as \xNN, a byte of its UTF-8 at a time, as the
// terminal and the SVG picture show it.
const ESCAPED = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069\ufffe\uffff]/g;
const utf8 = new TextEncoder();
function shownText(text) {
  return String(text).replace(ESCAPED, (c) => Array.from(utf8.encode(c),
    (b) => '\\x' + b.toString(16).toUpperCase().padStart(2, '0')).join(''));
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

// The device: one cell per index, its state shown, watched indices marked.
function buildDevice() {
  $('device-number').textContent = model.device.number;
  const grid = $('device-grid');
  grid.textContent = '';
  model.device.states.forEach((state, offset) => {
    const cell = document.createElement('button');
    cell.type = 'button';
    cell.className = 'index';
    cell.id = 'index-' + (model.device.first + offset);
    cell.textContent = model.device.first + offset;
    grid.append(cell);
  });
  for (let i = 0; i < model.device.states.length; i++) paintIndex(model.device.first + i);
}

function watched(index) {
  return model.device.watched.some(([first, last]) => index >= first && index <= last);
}

function paintIndex(index) {
  const cell = $('index-' + index);
  if (!cell) return;
  const state = model.device.states[index - model.device.first];
  cell.dataset.state = state;
  const isWatched = watched(index);
  cell.classList.toggle('on', state !== 0);
  cell.classList.toggle('watched', isWatched);
  cell.title = 'index ' + index + ': state ' + state + (isWatched ? ', watched' : ', not watched');
}

function rangesText(ranges) {
  if (!ranges.length) return 'none';
  return ranges.map(([a, b]) => (a === b ? String(a) : a + '\u2013' + b)).join(', ');
}

// The log --------------------------------------------------------------------------------------
// A window on view.list: #log-space is as tall as all its rows, #log-lines holds the rows in
// sight, moved to where they belong. Row 0 is a marker when earlier lines are no longer kept.

function passes(line) {
  if (view.problemsOnly && !['warning', 'violation', 'failed'].includes(line[0])) return false;
  return !view.filter || line[1].toLowerCase().includes(view.filter);
}

function rebuildList() {
  view.list = model.lines.filter(passes);
  view.newWhilePaused = 0;
  view.listChanged = true;
  view.follow = true;
}

function trimKeptLines() {
  const excess = model.lines.length - KEPT_LINES;
  if (excess > 1000) {
    model.lines.splice(0, excess);
    model.dropped += excess;
    if (!view.paused) {
      const first = model.lines[0];
      const from = view.list.indexOf(first);
      view.list = from < 0 ? model.lines.filter(passes) : view.list.slice(from);
    }
    view.listChanged = true;
  }
}

function markerText() {
  const filtered = view.filter || view.problemsOnly;
  let text = model.dropped.toLocaleString('en') + ' earlier line' + (model.dropped === 1 ? '' : 's') +
      ' no longer kept here (the transcript download has every crossing)';
  if (filtered) text += '; of the kept ones, those the filter lets through';
  return text;
}

function drawLog() {
  const log = $('log');
  const marker = model.dropped > 0 ? 1 : 0;
  const rows = marker + view.list.length;
  if (view.listChanged) {
    $('log-space').style.height = rows * ROW + 'px';
    view.version++;
    view.listChanged = false;
    if (view.follow) {
      view.scrollTop = Math.max(0, rows * ROW - view.height);
      log.scrollTop = view.scrollTop;
    }
  }
  const first = Math.max(0, Math.min(Math.floor(view.scrollTop / ROW), rows - view.rows));
  const last = Math.min(rows, first + view.rows + 1);
  const key = view.version + ':' + first + ':' + last;
  if (key === view.drawn) return;
  view.drawn = key;
  const fragment = document.createDocumentFragment();
  for (let row = first; row < last; row++) {
    const div = document.createElement('div');
    if (row < marker) {
      div.className = 'l earlier';
      div.id = 'log-earlier';
      div.textContent = markerText();
    } else {
      const line = view.list[row - marker];
      div.className = 'l ' + line[0];
      div.textContent = shownText(line[1]);
    }
    fragment.append(div);
  }
  const lines = $('log-lines');
  lines.style.transform = 'translateY(' + first * ROW + 'px)';
  lines.replaceChildren(fragment);
}

function onLogScroll() {
  const log = $('log');
  view.scrollTop = log.scrollTop;
  view.follow = log.scrollTop + log.clientHeight >= log.scrollHeight - ROW;
  schedule();
}

function measureLog() {
  view.height = $('log').clientHeight;
  view.rows = Math.ceil(view.height / ROW) + 1;
  view.drawn = '';
  schedule();
}

// The recording ----------------------------------------------------------------------------------

const recording = { loading: false, again: false };

// Fetches the recording's steps; a change while a fetch runs fetches once more after it.
async function loadRecording() {
  if (recording.loading) {
    recording.again = true;
    return;
  }
  recording.loading = true;
  try {
    const response = await fetch('/api/recording', { cache: 'no-store' });
    if (response.ok) drawRecording(await response.json());
  } catch (error) {
    // The state's reload brings the recording again.
  }
  recording.loading = false;
  if (recording.again) {
    recording.again = false;
    loadRecording();
  }
}

function drawRecording(data) {
  const list = $('recording-steps');
  const items = [];
  if (data.earlier) {
    const item = document.createElement('li');
    item.className = 'earlier';
    item.textContent = data.earlier + ' earlier lines (in the download)';
    items.push(item);
  }
  for (const step of data.steps) {
    const item = document.createElement('li');
    if (step.comment) item.className = 'comment';
    if (step.setup) item.className = 'setup';
    item.dataset.step = step.step;
    const line = document.createElement('code');
    line.textContent = step.line;
    item.append(line);
    if (step.pin) {
      const select = document.createElement('select');
      select.className = 'pin';
      select.setAttribute('aria-label', 'Pin level of step ' + step.step);
      for (const level of ['all', 'commands', 'nothing']) {
        const option = document.createElement('option');
        option.value = level;
        option.textContent = level;
        option.selected = level === step.pin;
        select.append(option);
      }
      item.append(' ', select);
    }
    if (step.expect.length) {
      const pins = document.createElement('span');
      pins.className = 'pins';
      pins.textContent = step.expect.length + ' expectation' + (step.expect.length === 1 ? '' : 's');
      pins.title = step.expect.join('\n');
      item.append(' ', pins);
    }
    items.push(item);
  }
  list.replaceChildren(...items);
  list.scrollTop = list.scrollHeight;
}

// Plays the recording under "tarn-host run" against the module file as it is now.
async function replay() {
  const result = $('replay-result');
  $('replay-offer').hidden = true;
  result.textContent = 'replaying\u2026';
  result.className = 'hint';
  const answer = await act('replay', {});
  if (!answer) {
    result.textContent = 'not replayed';
    return;
  }
  if (answer.ok) {
    result.textContent = 'replayed: every expectation held (' + answer.held + ')';
    result.className = 'hint replay-ok';
    return;
  }
  result.className = 'hint replay-failed';
  if (answer.first) {
    result.textContent = 'replay differs at line ' + answer.first.line +
      (answer.first.step ? ' (step ' + answer.first.step + ')' : '') + ': ' +
      answer.first.expectation + ' \u2014 ' + answer.first.seen + ' (' + answer.failed +
      ' of ' + (answer.held + answer.failed) + ' expectations failed)';
    const item = $('recording-steps').querySelector('li[data-step="' + answer.first.step + '"]');
    if (item) item.classList.add('differs');
  } else {
    const lines = answer.output.trim().split('\n');
    result.textContent = (answer.timedOut ? 'replay took too long and was stopped' :
      'replay failed (exit status ' + answer.exit + ')') + ': ' + lines[lines.length - 1];
  }
}

// Offers to replay the recording, as after the module was loaded again.
function offerReplay(reason) {
  const offer = $('replay-offer');
  offer.replaceChildren(reason + ' ');
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = 'Replay the recording';
  button.addEventListener('click', replay);
  offer.append(button);
  offer.hidden = false;
}
window.offerReplay = offerReplay;

// Actions --------------------------------------------------------------------------------------

async function act(name, body) {
  let response;
  try {
    response = await fetch('/api/' + name, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body || {}),
    });
  } catch (error) {
    notify(name + ': ' + error.message);
    return null;
  }
  if (!response.ok) {
    notify(name + ': ' + (await response.text()).trim());
    return null;
  }
  return response.json();
}

let noticeTimer = 0;
function notify(text) {
  const notice = $('notice');
  notice.textContent = text;
  notice.hidden = false;
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => { notice.hidden = true; }, 6000);
}

function onSubmit(id, handler) {
  $(id).addEventListener('submit', (event) => {
    event.preventDefault();
    handler();
  });
}

function wire() {
  $('panels').addEventListener('click', (event) => {
    const control = event.target.closest('.control');
    if (!control) return;
    const body = { id: control.dataset.control };
    if (model.host.named) body.instance = control.dataset.instance;
    act('press', body);
  });
  $('device-grid').addEventListener('click', (event) => {
    const cell = event.target.closest('.index');
    if (!cell) return;
    $('input-index').value = cell.textContent;
    $('input-state').value = cell.dataset.state === '0' ? 1 : 0;
    $('input-form').querySelector('button').focus();
  });
  onSubmit('message-form', async () => {
    const result = await act('message', addressed({ text: $('message-text').value }));
    if (result) {
      const reply = $('reply');
      reply.textContent = result.reply === null ? '(no reply)' : shownText(result.reply);
      reply.classList.toggle('none', result.reply === null);
    }
  });
  for (const [chips, field] of [['message-examples', 'message-text'], ['control-examples', 'event-id']]) {
    $(chips).addEventListener('click', (event) => {
      const chip = event.target.closest('.example');
      if (!chip) return;
      $(field).value = chip.dataset.text;
      $(field).focus();
    });
  }
  onSubmit('timer-form', () => act('timer', addressed({ id: Number($('timer-id').value) })));
  onSubmit('event-form', () => {
    const body = { id: $('event-id').value, event: $('event-text').value };
    if ($('event-message').value) body.message = $('event-message').value;
    act('press', addressed(body));
  });
  onSubmit('input-form', () => act('input', {
    index: Number($('input-index').value),
    state: Number($('input-state').value),
  }));
  $('kind6').addEventListener('click', () => act('kind6', addressed()));
  $('kind7').addEventListener('click', () => act('kind7', addressed()));
  $('delete').addEventListener('click', () => act('delete', addressed()));
  $('create').addEventListener('click', () => act('create', addressed()));
  $('instances').addEventListener('change', (event) => {
    if (event.target.name === 'addressed') view.addressed = event.target.value;
  });
  $('instances').addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (!button) return;
    act(button.className === 'instance-delete' ? 'delete' : 'create', { instance: button.dataset.instance });
  });
  onSubmit('instance-form', () => act('instance', { name: $('instance-name').value }));
  onSubmit('advance-form', () => act('advance', { ms: Number($('advance-step').value) }));
  onSubmit('timer-start-form', () => act('timer-start', addressed({
    id: Number($('timer-start-id').value),
    repeating: $('timer-start-how').value === 'every',
    ms: Number($('timer-start-ms').value),
  })));
  $('faults').addEventListener('change', async (event) => {
    const box = event.target;
    if (box.checked) {
      await act('fault', { fault: box.dataset.fault });
      return;
    }
    // The host ends faults all at once: the others are switched on again.
    await act('fault', { fault: 'clear' });
    for (const other of model.host.faults) {
      if (other !== box.dataset.fault) await act('fault', { fault: other });
    }
  });
  onSubmit('device-form', () => act('device', {
    device: Number($('device-new').value),
    first: Number($('device-first').value),
    last: Number($('device-last').value),
  }));
  $('scenario-file').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    if (file) $('scenario-text').value = await file.text();
  });
  $('scenario-play').addEventListener('click', async () => {
    const result = $('scenario-result');
    result.textContent = 'playing\u2026';
    const answer = await act('scenario', { text: $('scenario-text').value });
    result.textContent = answer
      ? 'played: ' + answer.held + ' expectation' + (answer.held === 1 ? '' : 's') + ' held, ' +
        answer.failed + ' failed'
      : 'not played';
  });
  $('recording-steps').addEventListener('change', (event) => {
    const item = event.target.closest('li');
    if (!item || !event.target.classList.contains('pin')) return;
    act('recording/pin', { step: Number(item.dataset.step), pin: event.target.value });
  });
  onSubmit('comment-form', async () => {
    if (await act('recording/comment', { text: $('comment-text').value })) {
      $('comment-text').value = '';
    }
  });
  $('recording-new').addEventListener('click', () => act('recording/new', {}));
  $('replay').addEventListener('click', replay);
  let filterTimer = 0;
  $('filter').addEventListener('input', () => {
    clearTimeout(filterTimer);
    filterTimer = setTimeout(() => {
      view.filter = $('filter').value.toLowerCase();
      rebuildList();
      schedule();
    }, 150);
  });
  $('problems-only').addEventListener('change', () => {
    view.problemsOnly = $('problems-only').checked;
    rebuildList();
    schedule();
  });
  $('pause').addEventListener('click', () => {
    view.paused = !view.paused;
    $('pause').setAttribute('aria-pressed', String(view.paused));
    $('pause').textContent = view.paused ? 'Resume' : 'Pause';
    if (!view.paused) {
      rebuildList();
      schedule();
    }
  });
  $('log').addEventListener('scroll', onLogScroll, { passive: true });
  new ResizeObserver(measureLog).observe($('log'));
}

wire();
load();
