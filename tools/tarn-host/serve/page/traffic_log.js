// The traffic log: every line of the traffic, kept up to KEPT_LINES, filtered, paused, and
// drawn as a window on view.list: #log-space is as tall as all its rows, #log-lines holds the
// rows in sight, moved to where they belong. Row 0 is a marker when earlier lines are no longer
// kept.
import { $, KEPT_LINES, model, view } from './state.js';
import { schedule } from './frame.js';
import { shownText } from './text.js';

const ROW = 17;               // px: the height of a log line (serve.css, #log .l)

export function addLine(kind, text) {
  const line = [kind, text];
  model.lines.push(line);
  if (view.paused) {
    view.newWhilePaused++;
  } else if (passes(line)) {
    view.list.push(line);
    view.listChanged = true;
  }
}

function passes(line) {
  if (view.problemsOnly && !['warning', 'violation', 'failed'].includes(line[0])) return false;
  return !view.filter || line[1].toLowerCase().includes(view.filter);
}

export function rebuildList() {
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

// The log's part of a frame: the pause button's count, the kept lines trimmed, the window drawn.
export function drawTraffic() {
  if (view.paused && view.newWhilePaused) {
    $('pause').textContent = 'Resume (' + view.newWhilePaused.toLocaleString('en') + ' new)';
  }
  trimKeptLines();
  drawLog();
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

export function wireLog() {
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
