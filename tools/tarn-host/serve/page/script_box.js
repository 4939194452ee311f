// The boxes that speak to the script: its messages and timers, its deletion and creation, a
// control event with any text, a scenario; and the examples for them, taken from the script
// served.
import { $, model, view } from './state.js';
import { addressed } from './host_box.js';
import { act, onSubmit } from './requests.js';
import { shownText } from './text.js';

// The examples for the script served, as the snapshot gives them (its controls, a button first,
// and the messages of its reply to "_commands"): the placeholders, and a chip for each message
// and control that puts it in its field. A script without buttons or such a reply gets neutral ones.
export function showExamples(examples) {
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

export function drawScript() {
  const badge = $('script-state');
  badge.textContent = model.alive ? 'script alive' : 'script deleted';
  badge.classList.toggle('off', !model.alive);
  for (const id of ['delete', 'kind6', 'kind7']) $(id).disabled = !model.alive;
  $('create').disabled = model.alive;
  view.dirty.script = false;
}

export function wireScript() {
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
  $('kind6').addEventListener('click', () => act('kind6', addressed()));
  $('kind7').addEventListener('click', () => act('kind7', addressed()));
  $('delete').addEventListener('click', () => act('delete', addressed()));
  $('create').addEventListener('click', () => act('create', addressed()));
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
}
