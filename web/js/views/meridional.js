// The meridional view: hub, shroud, the given spans' meanlines and the edges; the design's
// inline (Z, R) tables as handles to drag.

import { $ } from '../dom.js';
import { colour } from '../plot.js';
import { getPath, handlesOf, requestBuild, snapshot, state } from '../model.js';
import { plots } from './common.js';

// The design's (Z, R) tables given inline: the handles of the meridional view.
export function handleTables() {
  return handlesOf('meridional').filter(({ path, parts: [x, y] }) => {
    const t = getPath(state.data, path);
    return Array.isArray(t?.[x]) && Array.isArray(t?.[y]) && t[x].length === t[y].length;
  }).map((h) => h.path);
}

export function draw() {
  const b = state.blade, p = plots.meridional;
  const curves = [[b.hub.z, b.hub.r], [b.shroud.z, b.shroud.r]];
  p.frame(curves, { equal: true, xlabel: `Z [${b.length_unit}]`, ylabel: `R [${b.length_unit}]` });
  // A reference blade's points (corvane serve --reference), in grey under the blade's lines.
  for (const r of b.reference?.sections || []) p.dots(r.z, r.r, '#a0a0a0', 1.1);
  p.line(b.hub.z, b.hub.r, '#000', 2);
  p.line(b.shroud.z, b.shroud.r, '#666', 2);
  b.laws.forEach((l, k) => p.line(l.meanline.z, l.meanline.r, colour(k), k === state.hot ? 3 : 1.5, [5, 3]));
  for (const end of ['le', 'te'])
    p.line(b.sections.map((s) => s[end][0]), b.sections.map((s) => s[end][1]), '#000', 1.5, [2, 2]);
  for (const path of handleTables()) {
    const t = getPath(state.data, path);
    p.dots(t.Z, t.R, '#000', 4);
  }
}

// Dragging a row: onDone rebuilds the fields when the drag ends.
export function listen(onDone) {
  let drag = null;
  $('meridional').addEventListener('pointerdown', (e) => {
    const p = plots.meridional;
    for (const path of handleTables()) {
      const t = getPath(state.data, path);
      for (let i = 0; i < t.Z.length; ++i)
        if ((p.X(t.Z[i]) - e.offsetX) ** 2 + (p.Y(t.R[i]) - e.offsetY) ** 2 < 64) {
          drag = { path, i };
          state.dragging = true;
          snapshot([...path, 'Z', i]);
          $('meridional').setPointerCapture(e.pointerId);
          return;
        }
    }
  });
  $('meridional').addEventListener('pointermove', (e) => {
    if (!drag || !drag.path) return;
    const [z, r] = plots.meridional.fromPixel(e.offsetX, e.offsetY);
    const t = getPath(state.data, drag.path);
    t.Z[drag.i] = +z.toPrecision(6);
    t.R[drag.i] = +r.toPrecision(6);
    state.lastEdit = performance.now();
    state.changed = null;
    requestBuild();
  });
  $('meridional').addEventListener('pointerup', () => { if (drag) { drag = null; state.dragging = false; onDone(); } });
}
