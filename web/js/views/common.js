// The views: each draws from the blade last built; hovering a curve marks its span in all of
// them. plots holds the canvases' plots by id (the handles' places, for the browser tests).

import { $ } from '../dom.js';
import { Plot } from '../plot.js';
import { state } from '../model.js';

export const plots = {};
for (const id of ['meridional', 'beta', 'thickness', 'b2b', 'passage', 'spanwise']) plots[id] = new Plot($(id));

// The given span a written section belongs to (its colour), or -1.
export function spanColourIndex(span) {
  return state.blade.laws.findIndex((l) => Math.abs(l.span - span) < 1e-12);
}
