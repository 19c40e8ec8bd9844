// Blade to blade: the written sections (all, or the one chosen) in (m', Theta) with their two
// neighbours, each span's throat in its colour and the direction of rotation; the wheel zooms
// about the pointer, a drag pans, a double click shows everything again.

import { $, el } from '../dom.js';
import { colour } from '../plot.js';
import { state } from '../model.js';
import { plots, spanColourIndex } from './common.js';

// The window as a zoom about a centre, in the units of the whole view's range.
const view = { zoom: 1, cx: 0.5, cy: 0.5 };

// The sections drawn: every written one, or the one the menu names.
export function shown() {
  const which = $('b2b-span').value;
  return state.blade.sections.filter((s) => which === 'all' || String(s.span) === which);
}

export function draw() {
  const b = state.blade, p = plots.b2b;
  const menu = $('b2b-span');
  const spans = ['all', ...b.sections.map((s) => String(s.span))];
  if (menu.options.length !== spans.length || spans.some((v, i) => menu.options[i].value !== v)) {
    const was = menu.value;
    menu.replaceChildren(...spans.map((v) => el('option', v === 'all' ? 'every span' : `span ${v}`, { value: v })));
    menu.value = spans.includes(was) ? was : 'all';
  }
  const pitch = b.pitch_angle, sections = shown();
  const loops = [];
  for (const s of sections)
    for (const n of [-1, 0, 1]) loops.push([[...s.mp, s.mp[0]], [...s.theta, s.theta[0]].map((t) => t + n * pitch)]);
  // The window: the loops' range, zoomed and panned.
  let x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
  for (const [xs, ys] of loops) {
    for (const x of xs) { x0 = Math.min(x0, x); x1 = Math.max(x1, x); }
    for (const y of ys) { y0 = Math.min(y0, y); y1 = Math.max(y1, y); }
  }
  const w = (x1 - x0) / view.zoom, h = (y1 - y0) / view.zoom;
  const cx = x0 + view.cx * (x1 - x0), cy = y0 + view.cy * (y1 - y0);
  p.frame([[[cx - w / 2, cx + w / 2], [cy - h / 2, cy + h / 2]]],
    { equal: true, yUnit: b.radians_per_unit, xlabel: "m' [-]", ylabel: `Theta [${b.angle_unit}]` });
  view.range = { x0, x1, y0, y1 };
  // A reference blade's points (corvane serve --reference), in grey: all of them, or the
  // section nearest the span chosen.
  const reference = b.reference?.sections || [];
  for (const r of reference) {
    const near = sections.length === b.sections.length
      || reference.every((o) => Math.abs(o.span - sections[0].span) >= Math.abs(r.span - sections[0].span));
    if (near) p.dots(r.mp, r.theta, '#9a9a9a', 1.1);
  }
  sections.forEach((s, k) => {
    const c = colour(spanColourIndex(s.span)), hot = spanColourIndex(s.span) === state.hot;
    for (const n of [-1, 0, 1]) {
      const [xs, ys] = loops[3 * k + n + 1];
      p.line(xs, ys, c, n === 0 ? (hot ? 3 : 1.8) : 1, n === 0 ? [] : [2, 3]);
    }
    if (s.metrics) {
      // The throat in its span's colour, edged in black so that it stands out of the blades.
      const [a, z] = [s.metrics.throat_blade, s.metrics.throat_next];
      p.line([a[0], z[0]], [a[1], z[1]], '#000', 3.5);
      p.line([a[0], z[0]], [a[1], z[1]], c, 2);
      p.dots([a[0], z[0]], [a[1], z[1]], '#000', 2.5);
    }
  });
  // The direction of rotation.
  const g = p.g, x = p.left + 18, y = p.top + p.ph / 2, d = b.rotation > 0 ? -28 : 28;
  g.strokeStyle = '#000'; g.fillStyle = '#000'; g.lineWidth = 2; g.setLineDash([]);
  g.beginPath(); g.moveTo(x, y); g.lineTo(x, y + d); g.stroke();
  g.beginPath(); g.moveTo(x - 5, y + d + (d > 0 ? -7 : 7)); g.lineTo(x, y + d); g.lineTo(x + 5, y + d + (d > 0 ? -7 : 7)); g.fill();
  g.textAlign = 'left'; g.fillText('rotation', x + 6, y + d / 2);
}

// Zoom, pan and back, on the view's canvas; the menu redraws.
export function listen() {
  const canvas = $('b2b'), p = plots.b2b;
  $('b2b-span').addEventListener('change', () => { Object.assign(view, { zoom: 1, cx: 0.5, cy: 0.5 }); draw(); });
  // The point under the pointer, as a fraction of the whole range.
  const fraction = (e) => {
    const [x, y] = p.fromPixel(e.offsetX, e.offsetY), r = view.range;
    return [(x - r.x0) / (r.x1 - r.x0 || 1), (y - r.y0) / (r.y1 - r.y0 || 1)];
  };
  canvas.addEventListener('wheel', (e) => {
    e.preventDefault();
    const [fx, fy] = fraction(e), k = e.deltaY < 0 ? 1.25 : 1 / 1.25;
    const zoom = Math.min(Math.max(view.zoom * k, 1), 200), s = view.zoom / zoom;
    // The point under the pointer stays where it is.
    view.cx = fx + (view.cx - fx) * s;
    view.cy = fy + (view.cy - fy) * s;
    view.zoom = zoom;
    draw();
  }, { passive: false });
  let from = null;
  canvas.addEventListener('pointerdown', (e) => { from = fraction(e); state.dragging = true; canvas.setPointerCapture(e.pointerId); });
  canvas.addEventListener('pointermove', (e) => {
    if (!from) return;
    const [fx, fy] = fraction(e);
    view.cx -= fx - from[0];
    view.cy -= fy - from[1];
    draw();
    from = fraction(e);
  });
  canvas.addEventListener('pointerup', () => { from = null; state.dragging = false; });
  canvas.addEventListener('dblclick', () => { Object.assign(view, { zoom: 1, cx: 0.5, cy: 0.5 }); draw(); });
}
