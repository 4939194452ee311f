// The recording: the session's steps as a scenario, with how much each pins, comments, a new
// recording, and the replay of it under "tarn-host run".
import { $ } from './state.js';
import { act, onSubmit } from './requests.js';

const recording = { loading: false, again: false };

// Fetches the recording's steps; a change while a fetch runs fetches once more after it.
export async function loadRecording() {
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
export function offerReplay(reason) {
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

export function wireRecording() {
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
}
