// Small helpers of the page's document: elements by id, new elements, the status line.

export const $ = (id) => document.getElementById(id);

export function el(tag, text, attrs = {}) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = text;
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  return e;
}

export function status(text, bad = false) {
  $('status').textContent = text;
  $('status').title = text;
  $('status').classList.toggle('bad', bad);
}
