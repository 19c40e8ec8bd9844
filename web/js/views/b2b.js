// Blade to blade: every written section in (m', Theta) with its two neighbours, the throat
// and the direction of rotation.

import { colour } from '../plot.js';
import { state } from '../model.js';
import { plots, spanColourIndex } from './common.js';

export function draw() {
  const b = state.blade, p = plots.b2b;
  const pitch = b.pitch_angle;
  const loops = [];
  for (const s of b.sections)
    for (const n of [-1, 0, 1]) loops.push([[...s.mp, s.mp[0]], [...s.theta, s.theta[0]].map((t) => t + n * pitch)]);
  p.frame(loops, { equal: true, yUnit: b.radians_per_unit, xlabel: "m' [-]", ylabel: `Theta [${b.angle_unit}]` });
  b.sections.forEach((s, k) => {
    const c = colour(spanColourIndex(s.span)), hot = spanColourIndex(s.span) === state.hot;
    for (const n of [-1, 0, 1]) {
      const [xs, ys] = loops[3 * k + n + 1];
      p.line(xs, ys, c, n === 0 ? (hot ? 3 : 1.8) : 1, n === 0 ? [] : [2, 3]);
    }
    if (s.metrics) {
      const [a, z] = [s.metrics.throat_blade, s.metrics.throat_next];
      p.line([a[0], z[0]], [a[1], z[1]], '#000', 2);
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

