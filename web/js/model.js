// The design as the page holds it: its data, the blade last built from it, the schema of its
// keys, undo and redo, and the rebuilds. Views listen to `events` ("built", "refused").

import { putDesign } from './requests.js';

export const state = {
  data: null, blade: null, path: '', history: [], future: [], inFlight: false, pending: false,
  hot: -1, lastPath: null, lastEdit: 0, changed: null, frames: [], builds: 0, errors: 0,
  ready: false, saved: false,
};
export const events = new EventTarget();

// ---------------------------------------------------------------------------------------
// Paths into the data, and its keys as the design layer names them.

export function getPath(data, path) { return path.reduce((v, p) => v[p], data); }
export function setPath(data, path, value) { getPath(data, path.slice(0, -1))[path.at(-1)] = value; }
export function keyOf(path) {
  let key = '';
  for (const p of path) key += typeof p === 'number' ? `[${p}]` : (key ? '.' : '') + p;
  return key;
}

// The path of a key written as keyOf writes it ("angles.beta[2]" -> ["angles", "beta", 2]).
export function pathOf(key) {
  const out = [];
  for (const part of key.split('.')) {
    const m = part.match(/^([^[]+)((?:\[\d+\])*)$/);
    out.push(m[1]);
    for (const i of m[2].matchAll(/\[(\d+)\]/g)) out.push(Number(i[1]));
  }
  return out;
}

// A key path's parent: its last name or index off ("" at the top).
export function parentPath(p) {
  const up = p.replace(/(\[\d*\]|\.[^.[]*)$/, '');
  return up === p ? '' : up;
}

// The schema's keys by canonical path (a list's entries as "[]").
const schema = new Map();
export function setSchema(keys) {
  schema.clear();
  for (const k of keys) schema.set(k.path, k);
}
// The schema's key of a value at `path`, and whether the value is the key itself (or one
// number of it: a list's entry, a value over the span's row) rather than a table's cell.
export function keyInfo(path) {
  let p = '';
  for (const part of path) p += typeof part === 'number' ? '[]' : (p ? '.' : '') + part;
  const whole = p;
  // Up to the nearest key; a list of tables ("span") is its entries' list key ("span[]").
  if (schema.has(`${p}[]`)) p = `${p}[]`;
  while (p && !schema.has(p)) p = parentPath(p);
  const key = schema.get(p);
  if (!key) return null;
  const rest = whole.startsWith(p) ? whole.slice(p.length) : '';
  const own = rest === '' || (key.list && rest === '[]') ||
    (key.over_span && (rest === '.value[]' || (key.list && rest === '[].value[]')));
  return { key, own, exact: rest === '' };
}

// Every value of the design that a view draws as a handle (the schema's `handle`): its path,
// its key and the handle's view and parts ("meridional", ["Z", "R"]).
export function handlesOf(view) {
  const out = [];
  const look = (v, path) => {
    const info = path.length ? keyInfo(path) : null;
    if (info?.exact && info.key.handle?.startsWith(`${view}:`))
      out.push({ path, key: info.key, parts: info.key.handle.split(':').slice(1) });
    if (Array.isArray(v)) v.forEach((x, i) => look(x, [...path, i]));
    else if (v && typeof v === 'object') for (const [k, x] of Object.entries(v)) look(x, [...path, k]);
  };
  look(state.data, []);
  return out;
}

// ---------------------------------------------------------------------------------------
// Changes: each one kept for undo, sent as the whole design; while one is on its way, only
// the newest waits (a dragged handle never queues stale rebuilds).

export function snapshot(path) {
  // Edits of one value in quick succession (a slider dragged) are one step to undo.
  const now = performance.now();
  const same = state.lastPath === keyOf(path) && now - state.lastEdit < 800;
  state.lastEdit = now;
  state.lastPath = keyOf(path);
  if (same) return;
  state.history.push(structuredClone(state.data));
  state.future = [];
  events.dispatchEvent(new Event('history'));
}

export function edit(path, value, input) {
  snapshot(path);
  setPath(state.data, path, value);
  state.changed = input || null;
  requestBuild();
}

export function requestBuild() {
  if (state.inFlight) {
    state.pending = true;
    return;
  }
  state.inFlight = true;
  state.pending = false;
  const start = performance.now();
  putDesign(state.data).then(({ ok, json }) => {
    if (ok) {
      state.blade = json;
      state.builds += 1;
      events.dispatchEvent(new CustomEvent('built', { detail: { start } }));
    } else {
      state.errors += 1;
      events.dispatchEvent(new CustomEvent('refused', {
        detail: { message: json.error || 'the server refused the change', key: json.key },
      }));
    }
  }).catch((e) => {
    events.dispatchEvent(new CustomEvent('refused', { detail: { message: String(e) } }));
  }).finally(() => {
    state.inFlight = false;
    if (state.pending) requestBuild();
  });
}

// Undo (from history to future) or redo (the other way).
export function restore(from, to) {
  if (!from.length) return false;
  to.push(structuredClone(state.data));
  state.data = from.pop();
  state.lastPath = null;
  events.dispatchEvent(new Event('history'));
  requestBuild();
  return true;
}
