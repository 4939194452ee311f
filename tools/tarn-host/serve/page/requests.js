// The page's requests to the server: an action or a change of the recording, posted as JSON
// (protocol.md); a refusal is shown as a notice.
import { $ } from './state.js';

export async function act(name, body) {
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
export function notify(text) {
  const notice = $('notice');
  notice.textContent = text;
  notice.hidden = false;
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => { notice.hidden = true; }, 6000);
}

export function onSubmit(id, handler) {
  $(id).addEventListener('submit', (event) => {
    event.preventDefault();
    handler();
  });
}
