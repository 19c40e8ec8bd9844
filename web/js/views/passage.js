// The passage: the gap between neighbouring blades against S at every written span.

import { colour } from '../plot.js';
import { state } from '../model.js';
import { plots, spanColourIndex } from './common.js';

export function draw() {
  const b = state.blade, p = plots.passage;
  const curves = b.sections.filter((s) => s.passage).map((s) => [s.passage.s, s.passage.gap]);
  p.frame(curves, { xlabel: 'S [-]', ylabel: `gap [${b.length_unit}]` });
  b.sections.forEach((s) => {
    if (!s.passage) return;
    const k = spanColourIndex(s.span);
    p.line(s.passage.s, s.passage.gap, colour(k), k === state.hot ? 3 : 1.8);
  });
}

