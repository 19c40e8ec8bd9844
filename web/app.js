// The design page: the design's parameters as fields, sliders and handles; every change goes
// to the server, which rebuilds the blade with corvane's design layer, and every view redraws.
// This module wires the model (js/model.js), the fields and the views together.

import { $, el, status } from './js/dom.js';
import { buildFields, clearMessages, showMessage } from './js/fields.js';
import { events, restore, setSchema, state } from './js/model.js';
import { fileUrl, getBlade, getDesign, getSchema, save as saveDesign } from './js/requests.js';
import * as b2b from './js/views/b2b.js';
import { plots, spanColourIndex } from './js/views/common.js';
import * as laws from './js/views/laws.js';
import * as meridional from './js/views/meridional.js';
import * as passage from './js/views/passage.js';
import * as solid from './js/views/solid.js';
import * as spanwise from './js/views/spanwise.js';
import * as table from './js/views/table.js';

// The captions say what can be dragged in this design.
function captions() {
  const caption = (id, text) => { $(id).previousElementSibling.textContent = text; };
  const rows = state.data.channel ? ' (drag the end angles)' : ' (drag table rows)';
  caption('beta', `Beta against m′${laws.lawHandles('beta').length ? rows : ''}`);
  caption('thickness', `Thickness against m′${laws.lawHandles('t').length ? ' (drag table rows)' : ''}`);
}

function drawAll(fit = false) {
  captions();
  meridional.draw();
  laws.draw();
  b2b.draw();
  passage.draw();
  spanwise.draw();
  table.draw();
  solid.draw(fit);
}

events.addEventListener('built', (e) => {
  clearMessages();
  drawAll();
  // The frame painted after every view updated.
  requestAnimationFrame(() => setTimeout(() => {
    const ms = performance.now() - e.detail.start;
    state.frames.push(ms);
    status(`rebuilt in ${state.blade.ms.toFixed(1)} ms; drawn ${ms.toFixed(0)} ms after the change`);
  }, 0));
});
events.addEventListener('refused', (e) => showMessage(e.detail.message, e.detail.key));
// The status line's refusal leads to the message under its field.
function toMessage() {
  const at = state.messageAt;
  if (!$('status').classList.contains('bad') || !at?.isConnected) return;
  at.scrollIntoView({ block: 'center' });
  at.querySelector('input')?.focus();
}
$('status').addEventListener('click', toMessage);
$('status').addEventListener('keydown', (e) => { if (e.key === 'Enter') toMessage(); });
events.addEventListener('history', () => {
  $('undo').disabled = !state.history.length;
  $('redo').disabled = !state.future.length;
});

// ---------------------------------------------------------------------------------------
// Hover links the views: the curve nearest the pointer marks its span everywhere.

// The curves of a view that hovering picks from, each with the given span it belongs to.
function hoverCurves(id) {
  const b = state.blade, given = b.laws.map((_, k) => k);
  if (id === 'meridional') return [b.laws.map((l) => [l.meanline.z, l.meanline.r]), given];
  if (id === 'beta') return [b.laws.map((l) => [l.mp, l.beta]), given];
  if (id === 'thickness') return [b.laws.map((l) => [l.mp, l.t]), given];
  const spans = b.sections.map((s) => spanColourIndex(s.span));
  if (id === 'b2b') {
    const drawn = b2b.shown();
    return [drawn.map((s) => [s.mp, s.theta]), drawn.map((s) => spanColourIndex(s.span))];
  }
  return [b.sections.map((s) => (s.passage ? [s.passage.s, s.passage.gap] : [[], []])), spans];
}

for (const id of ['meridional', 'beta', 'thickness', 'b2b', 'passage']) {
  $(id).addEventListener('pointermove', (e) => {
    if (!state.blade || state.dragging) return;
    const [curves, spans] = hoverCurves(id);
    const k = plots[id].nearest(curves, e.offsetX, e.offsetY);
    const hot = k < 0 ? -1 : spans[k];
    if (hot !== state.hot) { state.hot = hot; drawAll(); }
  });
  // Leaving a view lets its highlight go.
  $(id).addEventListener('pointerleave', () => {
    if (state.hot !== -1 && !state.dragging) { state.hot = -1; drawAll(); }
  });
}
meridional.listen(buildFields);
laws.listen(buildFields);
spanwise.listen(buildFields);
b2b.listen();

// ---------------------------------------------------------------------------------------
// Undo, redo, save.

const undo = () => { if (restore(state.history, state.future)) buildFields(); };
const redo = () => { if (restore(state.future, state.history)) buildFields(); };
$('undo').addEventListener('click', undo);
$('redo').addEventListener('click', redo);
document.addEventListener('keydown', (e) => {
  if (!(e.ctrlKey || e.metaKey)) return;
  // Inside a text or number field the browser's own undo applies to what is being typed.
  if (e.target instanceof HTMLInputElement && e.target.type !== 'range') return;
  if (e.key === 'z') { e.preventDefault(); undo(); }
  if (e.key === 'y') { e.preventDefault(); redo(); }
});

async function save() {
  const { ok, json } = await saveDesign();
  status(ok ? `saved ${json.saved} (the file before is ${json.backup})` : json.error, !ok);
  state.saved = ok;
}
$('save').addEventListener('click', async () => {
  if (state.confirmed) return save();
  // Before the first save: what it will change in the file, as a difference of its lines.
  const res = await fetch('/api/save-preview');
  const json = await res.json();
  $('save-diff').textContent = res.ok ? (json.unchanged ? '(no change: the file stays as it is)' : json.diff)
    : json.error;
  $('notice').hidden = false;
});
$('save-confirm').addEventListener('click', () => { state.confirmed = true; $('notice').hidden = true; save(); });
$('save-cancel').addEventListener('click', () => { $('notice').hidden = true; });
$('save-as').addEventListener('click', async () => {
  const res = await fetch(fileUrl('design.toml'));
  const link = el('a', null, { download: state.path.split('/').pop() || 'design.toml' });
  link.href = URL.createObjectURL(await res.blob());
  link.click();
  URL.revokeObjectURL(link.href);
});
window.addEventListener('resize', () => { if (state.blade) drawAll(); });

// ---------------------------------------------------------------------------------------

async function start() {
  const [design, blade, schema] = await Promise.all([getDesign(), getBlade(), getSchema()]);
  if (!design.ok || !blade.ok || !schema.ok) { status('the server did not answer', true); return; }
  setSchema(schema.json.keys);
  state.data = design.json.design;
  state.path = design.json.path;
  state.blade = blade.json;
  $('path').textContent = state.path;
  $('backup').textContent = `${state.path}.bak`;
  document.title = `corvane: ${state.path}`;
  // The server's own list of the blade's files (the solid's only where it can make them).
  $('downloads').replaceChildren('Files:', ...design.json.files
    .filter((name) => name !== 'design.toml')
    .flatMap((name) => [' ', el('a', name, { href: fileUrl(name), download: name })]));
  buildFields();
  await solid.setUp();
  drawAll(true);
  status(`built in ${blade.json.ms.toFixed(1)} ms`);
  state.ready = true;
  document.documentElement.dataset.ready = 'true';
}
start();
