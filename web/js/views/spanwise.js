// A channel design's laws over the span: the number chosen (beta_in, t_max, ...) against span
// fraction as the design layer reads its rows, each row a handle to drag up and down, and the
// given spans marked in their colours.

import { $, el } from '../dom.js';
import { colour } from '../plot.js';
import { getPath, keyInfo, pathOf, requestBuild, setPath, snapshot, state } from '../model.js';
import { plots } from './common.js';

// The chosen law's curve from the server, or none.
function chosen() {
  const laws = state.blade.spanwise || [];
  return laws.find((l) => l.key === $('spanwise-law').value) || laws[0] || null;
}

// Its rows as handles: a value over the span's rows, or a constant's one value at mid span.
export function spanwiseHandles() {
  const law = chosen();
  if (!law) return [];
  const path = pathOf(law.key), v = getPath(state.data, path);
  if (typeof v === 'number') return [{ path, x: 0.5, y: v }];
  if (Array.isArray(v?.span) && Array.isArray(v?.value))
    return v.span.map((s, i) => ({ path: [...path, 'value', i], x: s, y: v.value[i] }));
  return [];
}

export function draw() {
  const laws = state.blade.spanwise || [];
  const select = $('spanwise-law');
  const keys = laws.map((l) => l.key);
  if (select.options.length !== keys.length || keys.some((k, i) => select.options[i].value !== k)) {
    const was = select.value;
    select.replaceChildren(...keys.map((k) => el('option', k, { value: k })));
    if (keys.includes(was)) select.value = was;
  }
  select.hidden = !laws.length;
  $('spanwise-note').textContent = laws.length ? '' : '(a table design gives its laws per span)';
  const p = plots.spanwise, law = chosen();
  if (!law) { p.frame([], { xlabel: 'span [-]' }); return; }
  const unit = { length: state.blade.length_unit, angle: state.blade.angle_unit }[keyInfo(pathOf(law.key))?.key?.unit] || '-';
  const handles = spanwiseHandles();
  p.frame([[law.span, law.value], [handles.map((h) => h.x), handles.map((h) => h.y)]],
    { xlabel: 'span [-]', ylabel: `${law.key.split('.').pop()} [${unit}]` });
  p.line(law.span, law.value, '#333', 1.8);
  for (const h of handles) p.dots([h.x], [h.y], '#000', 5.5);
  // The given spans where the law is read, in their colours (over the rows they sit on).
  state.blade.laws.forEach((l, k) => {
    const i = Math.round(l.span * (law.span.length - 1));
    p.dots([law.span[i]], [law.value[i]], colour(k), k === state.hot ? 4.5 : 3);
  });
}

// Dragging a row: onDone rebuilds the fields when the drag ends.
export function listen(onDone) {
  const canvas = $('spanwise');
  let drag = null;
  $('spanwise-law').addEventListener('change', () => draw());
  canvas.addEventListener('pointerdown', (e) => {
    const p = plots.spanwise;
    for (const h of spanwiseHandles())
      if ((p.X(h.x) - e.offsetX) ** 2 + (p.Y(h.y) - e.offsetY) ** 2 < 64) {
        drag = h.path;
        state.dragging = true;
        snapshot(h.path);
        canvas.setPointerCapture(e.pointerId);
        return;
      }
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!drag) return;
    const [, y] = plots.spanwise.fromPixel(e.offsetX, e.offsetY);
    setPath(state.data, drag, +y.toPrecision(5));
    state.lastEdit = performance.now();
    state.changed = null;
    requestBuild();
  });
  canvas.addEventListener('pointerup', () => { if (drag) { drag = null; state.dragging = false; onDone(); } });
}
