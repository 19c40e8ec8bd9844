// The summary table: the figures the server lists, one row per written span.

import { $, el } from '../dom.js';
import { colour } from '../plot.js';
import { state } from '../model.js';
import { spanColourIndex } from './common.js';

export function draw() {
  const b = state.blade, unit = b.length_unit;
  // The server's list of figures: the summary's measured table.
  const columns = b.figures.map((f) => [f.key, f.unit ? `${f.heading} [${f.unit}]` : f.heading, f.title]);
  const table = el('table');
  const head = el('tr');
  for (const [, heading, title] of columns) head.append(el('th', heading, { title }));
  table.append(head);
  for (const s of b.sections) {
    const row = el('tr');
    if (spanColourIndex(s.span) === state.hot && state.hot >= 0) row.className = 'hot';
    for (const [key] of columns) {
      const v = key === 'span' ? s.span : s.metrics?.[key];
      // A figure the blade does not have (null in JSON, NaN in the files) is an empty cell.
      const cell = el('td', Number.isFinite(v) ? (+v.toPrecision(6)).toString() : '');
      // The span's colour beside it: the legend of every view's colours.
      if (key === 'span') cell.style.borderLeft = `8px solid ${colour(spanColourIndex(s.span))}`;
      row.append(cell);
    }
    table.append(row);
  }
  // A blade of one span has no throat area (it runs from hub to shroud).
  if (Number.isFinite(b.throat_area)) {
    const row = el('tr');
    row.append(el('td', `throat area ${(+b.throat_area.toPrecision(6))} ${unit}²`, { colspan: columns.length }));
    table.append(row);
  }
  $('table').replaceChildren(table, ...referenceTable(b));
}

// A reference blade's deviation from the blade per reference section, as the fit measures it
// (corvane serve --reference), live with every change.
function referenceTable(b) {
  if (!b.reference) return [];
  if (b.reference.error) return [el('p', `reference: not measured: ${b.reference.error}`, { class: 'bad' })];
  const unit = b.length_unit, t = el('table', null, { id: 'reference' });
  const head = el('tr');
  for (const h of ['reference span', 'points', `mean [${unit}]`, `max [${unit}]`, 'mean [% chord]', 'max [% chord]'])
    head.append(el('th', h));
  t.append(head);
  const fmt = (v) => (+v.toPrecision(4)).toString();
  for (const r of b.reference.sections) {
    const row = el('tr');
    for (const v of [r.span, r.points, r.mean, r.max, 100 * r.mean / r.chord, 100 * r.max / r.chord])
      row.append(el('td', fmt(v)));
    t.append(row);
  }
  return [t];
}

