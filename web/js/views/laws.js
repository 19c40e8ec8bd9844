// The laws against m': Beta and the thickness of the given spans, with their handles (the
// angle law's end values, a table design's rows) to drag up and down.

import { $ } from '../dom.js';
import { colour } from '../plot.js';
import { requestBuild, setPath, snapshot, state } from '../model.js';
import { plots } from './common.js';

// The laws' handles in the Beta and thickness views: the angle law's end values at each given
// span (a number, or its span table's row there), and a table design's rows of Beta and T.
export function lawHandles(field) {
  const out = [], b = state.blade, d = state.data;
  const row = (v, span) => (Array.isArray(v?.span) ? v.span.findIndex((s) => Math.abs(s - span) < 1e-9) : -1);
  b.laws.forEach((l, k) => {
    const end = l.mp.at(-1);
    if (field === 'beta' && d.angles) {
      for (const [key, at] of [['beta_in', 0], ['beta_out', l.mp.length - 1]]) {
        const v = d.angles[key];
        const path = typeof v === 'number' ? ['angles', key]
          : row(v, l.span) >= 0 ? ['angles', key, 'value', row(v, l.span)] : null;
        if (path) out.push({ path, x: l.mp[at], y: l.beta[at], k });
      }
    }
    const table = d.span?.[k]?.[field === 'beta' ? 'angles' : 'thickness'];
    const column = field === 'beta' ? 'Beta' : 'T';
    if (table && Array.isArray(table.S) && Array.isArray(table[column]))
      table.S.forEach((s, i) => out.push({ path: ['span', k, field === 'beta' ? 'angles' : 'thickness', column, i], x: s * end, y: table[column][i], k }));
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
