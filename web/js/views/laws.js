// The laws against m': Beta and the thickness of the given spans, with their handles (the
// angle law's end values, a table design's rows) to drag up and down.

import { $ } from '../dom.js';
import { colour } from '../plot.js';
import { getPath, handlesOf, requestBuild, setPath, snapshot, state } from '../model.js';
import { plots } from './common.js';

// The laws' handles in the Beta and thickness views, as the schema names them: a value at an
// end of the blade (the angle law's inlet and outlet angles: a number, or the row of its value
// over the span at each given span), and a table's rows (S against Beta or T). A value under
// span[k] belongs to given span k only.
export function lawHandles(field) {
  const out = [], b = state.blade, view = field === 'beta' ? 'beta' : 'thickness';
  const row = (v, span) => (Array.isArray(v?.span) ? v.span.findIndex((s) => Math.abs(s - span) < 1e-9) : -1);
  const handles = handlesOf(view);
  b.laws.forEach((l, k) => {
    const end = l.mp.at(-1), ys = l[field];
    for (const { path, parts } of handles) {
      if (path[0] === 'span' && path[1] !== k) continue;
      const v = getPath(state.data, path);
      if (parts[0] === 'start' || parts[0] === 'end') {
        const at = parts[0] === 'start' ? 0 : l.mp.length - 1;
        const place = typeof v === 'number' ? path : row(v, l.span) >= 0 ? [...path, 'value', row(v, l.span)] : null;
        if (place) out.push({ path: place, x: l.mp[at], y: ys[at], k });
      } else {
        const [x, y] = parts;
        if (Array.isArray(v?.[x]) && Array.isArray(v?.[y]))
          v[x].forEach((s, i) => out.push({ path: [...path, y, i], x: s * end, y: v[y][i], k }));
      }
    }
  });
  return out;
}

export function draw() {
  const b = state.blade;
  for (const [id, field, label] of [['beta', 'beta', `Beta [${b.angle_unit}]`], ['thickness', 't', `T [${b.length_unit}]`]]) {
    const p = plots[id];
    p.frame(b.laws.map((l) => [l.mp, l[field]]), { xlabel: "m' [-]", ylabel: label });
    b.laws.forEach((l, k) => p.line(l.mp, l[field], colour(k), k === state.hot ? 3.5 : 1.8));
    for (const h of lawHandles(id === 'beta' ? 'beta' : 't')) p.dots([h.x], [h.y], '#000', 4);
  }
}

// Dragging a handle: onDone rebuilds the fields when the drag ends.
export function listen(onDone) {
  let drag = null;
  // The laws' handles move up and down: a value, not its place along the blade.
  for (const [id, field] of [['beta', 'beta'], ['thickness', 't']]) {
    const canvas = $(id);
    canvas.addEventListener('pointerdown', (e) => {
      const p = plots[id];
      for (const h of lawHandles(field))
        if ((p.X(h.x) - e.offsetX) ** 2 + (p.Y(h.y) - e.offsetY) ** 2 < 64) {
          drag = { law: h.path, id };
          state.dragging = true;
          snapshot(h.path);
          canvas.setPointerCapture(e.pointerId);
          return;
        }
    });
    canvas.addEventListener('pointermove', (e) => {
      if (!drag || drag.id !== id) return;
      const [, y] = plots[id].fromPixel(e.offsetX, e.offsetY);
      setPath(state.data, drag.law, +y.toPrecision(5));
      state.lastEdit = performance.now();
      state.changed = null;
      requestBuild();
    });
    canvas.addEventListener('pointerup', () => { if (drag) { drag = null; state.dragging = false; onDone(); } });
  }
}
