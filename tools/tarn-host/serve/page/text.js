// A text from the module or a file as the page shows it: what a browser would obey or reorder
// rather than show (control characters, bidirectional embeddings, overrides and isolates, and
// the non-characters U+FFFE and U+FFFF) escaped as \xNN, a byte of its UTF-8 at a time, as the
// terminal and the SVG picture show it.
const ESCAPED = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069\ufffe\uffff]/g;
const utf8 = new TextEncoder();
export function shownText(text) {
  return String(text).replace(ESCAPED, (c) => Array.from(utf8.encode(c),
    (b) => '\\x' + b.toString(16).toUpperCase().padStart(2, '0')).join(''));
}
