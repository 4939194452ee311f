// The host box: the instances (the one addressed, delete and create for each), the clock, the
// faults in force as switches, the devices; and the actions of the host as a whole.
import { $, model, view } from './state.js';
import { buildPanels } from './panels.js';
import { act, onSubmit } from './requests.js';

export function updateHost(event) {
  const named = model.host.named;
  const instances = model.host.instances.map((i) => i.name).join('\u0000');
  model.host = event;
  if (named !== event.named || instances !== event.instances.map((i) => i.name).join('\u0000')) {
    buildPanels();
  }
  drawHost();
}

export function drawHost() {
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
export function addressed(body) {
  const out = body || {};
  if (view.addressed) out.instance = view.addressed;
  return out;
}

export function wireHost() {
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
}
