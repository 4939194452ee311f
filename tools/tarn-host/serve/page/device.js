// The GPI device: one cell per index, its state shown, watched indices marked; a click on a
// cell puts it in the input's form.
import { $, model, view } from './state.js';
import { act, onSubmit } from './requests.js';

export function updateDevice(watched, states) {
  model.device.watched = watched;
  view.dirty.watched = true;
  for (const [index, state] of states) {
    model.device.states[index - model.device.first] = state;
    view.dirty.device.add(index);
  }
}

export function buildDevice() {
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

// The indices that changed since the last frame, and all of them when what is watched changed.
export function drawDevice() {
  for (const index of view.dirty.device) paintIndex(index);
  view.dirty.device.clear();
  if (view.dirty.watched) {
    $('watched').textContent = rangesText(model.device.watched);
    for (let i = 0; i < model.device.states.length; i++) paintIndex(model.device.first + i);
    view.dirty.watched = false;
  }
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

export function wireDevice() {
  $('device-grid').addEventListener('click', (event) => {
    const cell = event.target.closest('.index');
    if (!cell) return;
    $('input-index').value = cell.textContent;
    $('input-state').value = cell.dataset.state === '0' ? 1 : 0;
    $('input-form').querySelector('button').focus();
  });
  onSubmit('input-form', () => act('input', {
    index: Number($('input-index').value),
    state: Number($('input-state').value),
  }));
}
