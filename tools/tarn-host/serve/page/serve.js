// The page of tarn-host serve. It loads the present state from /api/state, then follows the
// host through the event stream /api/events; every change reaches the page as an event. What
// the server sends is the page protocol (protocol.md, beside this file).
//
// Events arrive in batches (one stream message holds many); the page parses them as they come
// and draws at most once per animation frame, within a time budget per frame, so that a storm of
// reports does not freeze it: control changes are coalesced (the last one per control wins), and
// the log is drawn as a window: only the lines in sight are elements of the document, however
// many lines are kept (KEPT_LINES; a marker row counts the earlier ones).
import { $, model, view } from './state.js';
import { drawCoverage } from './coverage.js';
import { buildDevice, drawDevice, updateDevice, wireDevice } from './device.js';
import { everyFrame, schedule } from './frame.js';
import { drawHost, updateHost, wireHost } from './host_box.js';
import { buildPanels, drawControls, instanceOf, knowInstance, replacePanel, setControl,
  wirePanels } from './panels.js';
import { loadRecording, offerReplay, wireRecording } from './recording.js';
import { notify } from './requests.js';
import { drawScript, showExamples, wireScript } from './script_box.js';
import { shownText } from './text.js';
import { addLine, drawTraffic, rebuildList, wireLog } from './traffic_log.js';

const FRAME_BUDGET_MS = 8;    // event parsing per animation frame, at most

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

// One frame: parse what came, within the budget, then draw what changed.
function frame() {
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
    case 'counts': {
      const { t, ...counts } = event;
      model.counts = counts;
      view.dirty.counts = true;
      break;
    }
    case 'coverage': {
      const { t, ...coverage } = event;
      model.coverage = coverage;
      view.dirty.coverage = true;
      break;
    }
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

function applySnapshot(snapshot) {
  $('module').textContent = shownText(snapshot.module);
  document.title = 'tarn-host serve: ' + snapshot.module.split('/').pop();
  model.counts = Object.assign({}, snapshot.counts);
  model.alive = snapshot.alive;
  model.host = snapshot.host;
  model.coverage = snapshot.coverage;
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
  view.dirty.counts = view.dirty.script = view.dirty.watched = view.dirty.coverage = true;
  draw();
}

// Drawing ----------------------------------------------------------------------------------

function draw() {
  drawControls();
  drawDevice();
  if (view.dirty.counts) drawCounts();
  if (view.dirty.script) drawScript();
  if (view.dirty.coverage) drawCoverage();
  drawTraffic();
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

function setConnection(state) {
  const badge = $('connection');
  badge.textContent = state;
  badge.dataset.state = state;
}

everyFrame(frame);
wirePanels();
wireDevice();
wireScript();
wireHost();
wireRecording();
wireLog();
load();
