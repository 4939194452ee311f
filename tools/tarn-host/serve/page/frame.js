// The page draws at most once per animation frame: whatever changes asks for a frame
// (schedule), and the frame does the work the page set (everyFrame).
import { view } from './state.js';

let work = () => {};

export function everyFrame(fn) {
  work = fn;
}

export function schedule() {
  if (!view.frame) {
    view.frame = requestAnimationFrame(() => {
      view.frame = 0;
      work();
    });
  }
}
