// The design page: the design's parameters as fields, sliders and handles; every change goes
// to the server, which rebuilds the blade with corvane's design layer, and every view redraws.
// The 3-D view's library is loaded when the view is set up, so that the rest of the page
// works whatever becomes of it.
let THREE = null, OrbitControls = null;

// One colour per span, the same in every view (and on corvane's review sheet).
const COLOURS = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#17becf', '#8c564b',
  '#e377c2', '#bcbd22', '#7f7f7f'];
const colour = (k) => (k < 0 ? '#b0b0b0' : COLOURS[k % COLOURS.length]);

// What the page holds, open to the browser tests as window.corvane.
const state = {
  data: null, blade: null, path: '', history: [], future: [], inFlight: false, pending: false,
  hot: -1, lastPath: null, lastEdit: 0, confirmed: false, frames: [], builds: 0, errors: 0,
};
window.corvane = state;

const $ = (id) => document.getElementById(id);
function el(tag, text, attrs = {}) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = text;
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  return e;
}

async function api(path, body) {
  const options = body === undefined ? {} : {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  };
  const res = await fetch(path, options);
  let json = {};
  try { json = await res.json(); } catch { json = { error: `${res.status} ${res.statusText}` }; }
  return { ok: res.ok, json };
}

function status(text, bad = false) {
  $('status').textContent = text;
  $('status').classList.toggle('bad', bad);
}

// ---------------------------------------------------------------------------------------
// The design as data: paths into it, and its keys as the design layer's messages name them.

function getPath(data, path) { return path.reduce((v, p) => v[p], data); }
function setPath(data, path, value) { getPath(data, path.slice(0, -1))[path.at(-1)] = value; }
function keyOf(path) {
  let key = '';
  for (const p of path) key += typeof p === 'number' ? `[${p}]` : (key ? '.' : '') + p;
  return key;
}

const FRACTIONS = new Set(['front', 'aft', 's_max', 's', 'span', 'hub', 'shroud', 't_max_chord']);
function sliderRange(name, value) {
  if (FRACTIONS.has(name) && value >= 0 && value <= 1) return [0, 1];
  const reach = Math.max(Math.abs(value) * 0.5, 1);
  return [value - reach, value + reach];
}

// ---------------------------------------------------------------------------------------
// Fields: every number of the design as a field and a slider, every list of numbers as fields.

const fieldOf = new Map();  // key -> the element a message about that key goes under

function buildFields() {
  const root = $('fields');
  root.textContent = '';
  fieldOf.clear();
  for (const [key, value] of Object.entries(state.data)) addEntry(root, key, value, [key]);
}

function addEntry(parent, name, value, path) {
  if (Array.isArray(value) && value.length && typeof value[0] === 'object') {
    value.forEach((v, i) => addEntry(parent, `${name}[${i}]`, v, [...path, i]));
  } else if (value && typeof value === 'object' && !Array.isArray(value)) {
    const set = el('fieldset');
    set.append(el('legend', name));
    for (const [k, v] of Object.entries(value)) addEntry(set, k, v, [...path, k]);
    parent.append(set);
    fieldOf.set(keyOf(path), set);
  } else if (typeof value === 'number') {
    numberRow(parent, name, value, path);
  } else if (Array.isArray(value) && value.every((x) => typeof x === 'number')) {
    const row = el('div', null, { class: 'row' });
    row.append(el('label', name, { title: keyOf(path) }));
    parent.append(row);
    const list = el('div', null, { class: 'list' });
    value.forEach((v, i) => {
      const input = el('input', null, { type: 'number', step: 'any', 'data-key': keyOf([...path, i]) });
      input.value = v;
      input.addEventListener('change', () => edit([...path, i], Number(input.value), input));
      list.append(input);
    });
    parent.append(list);
    fieldOf.set(keyOf(path), list);
  } else if (typeof value === 'string') {
    const row = el('div', null, { class: 'row' });
    const input = el('input', null, { type: 'text', 'data-key': keyOf(path) });
    input.value = value;
    input.addEventListener('change', () => edit(path, input.value, input));
    row.append(el('label', name, { title: keyOf(path) }), input);
    parent.append(row);
    fieldOf.set(keyOf(path), row);
  }
}

function numberRow(parent, name, value, path) {
  const row = el('div', null, { class: 'row' });
  const [lo, hi] = sliderRange(name, value);
  const slider = el('input', null, {
    type: 'range', min: lo, max: hi, step: (hi - lo) / 400, 'data-key': keyOf(path),
  });
  slider.value = value;
  const number = el('input', null, { type: 'number', step: 'any', 'data-key': keyOf(path) });
  number.value = value;
  slider.addEventListener('input', () => {
    number.value = Number(slider.value);
    edit(path, Number(slider.value), number);
  });
  number.addEventListener('change', () => {
    slider.value = number.value;
    edit(path, Number(number.value), number);
  });
  row.append(el('label', name, { title: keyOf(path) }), slider, number);
  parent.append(row);
  fieldOf.set(keyOf(path), row);
}

// ---------------------------------------------------------------------------------------
// Changes: each one kept for undo, sent as the whole design; while one is on its way, only
// the newest waits (a dragged handle never queues stale rebuilds).

function snapshot(path) {
  // Edits of one value in quick succession (a slider dragged) are one step to undo.
  const now = performance.now();
  const same = state.lastPath === keyOf(path) && now - state.lastEdit < 800;
  state.lastEdit = now;
  state.lastPath = keyOf(path);
  if (same) return;
  state.history.push(structuredClone(state.data));
  state.future = [];
  updateUndo();
}

function edit(path, value, input) {
  snapshot(path);
  setPath(state.data, path, value);
  state.changed = input || null;
  requestBuild();
}

function requestBuild() {
  if (state.inFlight) {
    state.pending = true;
    return;
  }
  state.inFlight = true;
  state.pending = false;
  const start = performance.now();
  api('api/design', { design: state.data }).then(({ ok, json }) => {
    if (ok) {
      state.blade = json;
      clearMessages();
      drawAll();
      state.builds += 1;
      // The frame painted after every view updated.
      requestAnimationFrame(() => setTimeout(() => {
        const ms = performance.now() - start;
        state.frames.push(ms);
        status(`rebuilt in ${json.ms.toFixed(1)} ms; drawn ${ms.toFixed(0)} ms after the change`);
      }, 0));
    } else {
      state.errors += 1;
      showMessage(json.error || 'the server refused the change', json.key);
    }
  }).catch((e) => showMessage(String(e))).finally(() => {
    state.inFlight = false;
    if (state.pending) requestBuild();
  });
}

function clearMessages() {
  for (const m of document.querySelectorAll('#fields .message')) m.remove();
  for (const i of document.querySelectorAll('#fields input.bad')) i.classList.remove('bad');
}

// The design layer's message names the file and the key: it goes under that key's field (the
// longest key it names), else under the field last changed; the last good blade stays drawn.
function showMessage(message, key) {
  clearMessages();
  status('not rebuilt: the design breaks a rule (see the message)', true);
  // The layer's key path names the field; a cell's key the table's row of fields; a message
  // without one goes by the longest key it names.
  let best = null;
  for (let k = key; k && !best; k = k.replace(/(\[\d+\]|\.[^.[]*)$/, '') || null)
    if (fieldOf.has(k)) best = k;
  if (!best && !key)
    for (const k of fieldOf.keys())
      if (message.includes(`: ${k}`) || message.includes(` ${k}`))
        if (!best || k.length > best.length) best = k;
  const target = best ? fieldOf.get(best) : state.changed?.closest('.row, .list') || $('fields');
  const note = el('div', message, { class: 'message', role: 'alert' });
  target.after(note);
  if (state.changed) state.changed.classList.add('bad');
}

function updateUndo() {
  $('undo').disabled = !state.history.length;
  $('redo').disabled = !state.future.length;
}

function restore(from, to) {
  if (!from.length) return;
  to.push(structuredClone(state.data));
  state.data = from.pop();
  state.lastPath = null;
  updateUndo();
  buildFields();
  requestBuild();
}

// ---------------------------------------------------------------------------------------
// Two-dimensional views on canvases: linear axes, optionally at equal scales.

function niceStep(span) {
  const raw = span / 5, p = 10 ** Math.floor(Math.log10(raw)), f = raw / p;
  return p * (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10);
}

class Plot {
  // Rastered on the CPU (willReadFrequently): views this small draw faster so than through the
  // GPU process, by far where that is a software renderer.
  constructor(canvas) { this.canvas = canvas; this.g = canvas.getContext('2d', { willReadFrequently: true }); }
  // ranges around the curves [[xs, ys], ...]; yUnit: the length of one y unit in x units
  frame(curves, { equal = false, yUnit = 1, xlabel = '', ylabel = '' } = {}) {
    const c = this.canvas, ratio = window.devicePixelRatio || 1;
    const w = c.clientWidth || 300, h = c.clientHeight || 200;
    if (c.width !== Math.round(w * ratio) || c.height !== Math.round(h * ratio)) {
      c.width = Math.round(w * ratio);
      c.height = Math.round(h * ratio);
    }
    const g = this.g;
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, w, h);
    let x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
    for (const [xs, ys] of curves) {
      for (const x of xs) { if (x < x0) x0 = x; if (x > x1) x1 = x; }
      for (const y of ys) { if (y < y0) y0 = y; if (y > y1) y1 = y; }
    }
    if (!isFinite(x0)) { x0 = 0; x1 = 1; y0 = 0; y1 = 1; }
    const padX = (x1 - x0) * 0.06 || 1, padY = (y1 - y0) * 0.06 || 1;
    x0 -= padX; x1 += padX; y0 -= padY; y1 += padY;
    const left = 48, right = 8, top = 6, bottom = 30;
    const pw = Math.max(w - left - right, 10), ph = Math.max(h - top - bottom, 10);
    if (equal) {
      // Units as long on both axes: widen the range that is the shorter in its own box.
      const sx = pw / (x1 - x0), sy = ph / ((y1 - y0) * yUnit);
      if (sx > sy) { const cx = (x0 + x1) / 2, half = pw / sy / 2; x0 = cx - half; x1 = cx + half; }
      else { const cy = (y0 + y1) / 2, half = ph / sx / yUnit / 2; y0 = cy - half; y1 = cy + half; }
    }
    Object.assign(this, { x0, x1, y0, y1, left, top, pw, ph });
    g.strokeStyle = '#ccc';
    g.fillStyle = '#444';
    g.font = '11px system-ui, sans-serif';
    g.lineWidth = 1;
    g.strokeRect(left, top, pw, ph);
    const sx = niceStep(x1 - x0), sy = niceStep(y1 - y0);
    g.textAlign = 'center';
    for (let x = Math.ceil(x0 / sx) * sx; x <= x1; x += sx) {
      g.beginPath(); g.moveTo(this.X(x), top); g.lineTo(this.X(x), top + ph); g.strokeStyle = '#eee'; g.stroke();
      g.fillText(+x.toPrecision(6), this.X(x), top + ph + 12);
    }
    g.textAlign = 'right';
    for (let y = Math.ceil(y0 / sy) * sy; y <= y1; y += sy) {
      g.beginPath(); g.moveTo(left, this.Y(y)); g.lineTo(left + pw, this.Y(y)); g.strokeStyle = '#eee'; g.stroke();
      g.fillText(+y.toPrecision(6), left - 3, this.Y(y) + 4);
    }
    g.textAlign = 'center';
    g.fillText(xlabel, left + pw / 2, top + ph + 26);
    g.save(); g.translate(10, top + ph / 2); g.rotate(-Math.PI / 2); g.fillText(ylabel, 0, 0); g.restore();
  }
  X(x) { return this.left + (x - this.x0) / (this.x1 - this.x0) * this.pw; }
  Y(y) { return this.top + (this.y1 - y) / (this.y1 - this.y0) * this.ph; }
  fromPixel(px, py) {
    return [this.x0 + (px - this.left) / this.pw * (this.x1 - this.x0),
      this.y1 - (py - this.top) / this.ph * (this.y1 - this.y0)];
  }
  line(xs, ys, stroke, width = 1.5, dash = []) {
    const g = this.g;
    g.save();
    g.beginPath(); g.rect(this.left, this.top, this.pw, this.ph); g.clip();
    g.beginPath();
    for (let i = 0; i < xs.length; ++i) (i ? g.lineTo : g.moveTo).call(g, this.X(xs[i]), this.Y(ys[i]));
    g.strokeStyle = stroke; g.lineWidth = width; g.setLineDash(dash); g.stroke();
    g.restore();
  }
  dots(xs, ys, fill, r = 3.5) {
    const g = this.g;
    g.fillStyle = fill;
    for (let i = 0; i < xs.length; ++i) { g.beginPath(); g.arc(this.X(xs[i]), this.Y(ys[i]), r, 0, 2 * Math.PI); g.fill(); }
  }
  // The curve nearest the pointer, within 10 px: its index.
  nearest(curves, px, py) {
    let best = -1, bestD = 100;
    curves.forEach(([xs, ys], k) => {
      for (let i = 0; i < xs.length; ++i) {
        const d = (this.X(xs[i]) - px) ** 2 + (this.Y(ys[i]) - py) ** 2;
        if (d < bestD) { bestD = d; best = k; }
      }
    });
    return best;
  }
}

const plots = {};
for (const id of ['meridional', 'beta', 'thickness', 'b2b', 'passage']) plots[id] = new Plot($(id));
state.plotOf = (id) => plots[id];  // for the browser tests: where a handle is drawn

// The given span a written section belongs to (its colour), or -1.
function spanColourIndex(span) {
  return state.blade.laws.findIndex((l) => Math.abs(l.span - span) < 1e-12);
}

// The design's (Z, R) tables given inline: the handles of the meridional view.
function handleTables() {
  const out = [];
  const look = (v, path) => {
    if (Array.isArray(v)) v.forEach((x, i) => look(x, [...path, i]));
    else if (v && typeof v === 'object') {
      if (Array.isArray(v.Z) && Array.isArray(v.R) && v.Z.length === v.R.length) out.push(path);
      else for (const [k, x] of Object.entries(v)) look(x, [...path, k]);
    }
  };
  look(state.data, []);
  return out;
}

// The laws' handles in the Beta and thickness views: the angle law's end values at each given
// span (a number, or its span table's row there), and a table design's rows of Beta and T.
function lawHandles(field) {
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

function drawMeridional() {
  const b = state.blade, p = plots.meridional;
  const curves = [[b.hub.z, b.hub.r], [b.shroud.z, b.shroud.r]];
  p.frame(curves, { equal: true, xlabel: `Z [${b.length_unit}]`, ylabel: `R [${b.length_unit}]` });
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

function drawLaws() {
  const b = state.blade;
  for (const [id, field, label] of [['beta', 'beta', `Beta [${b.angle_unit}]`], ['thickness', 't', `T [${b.length_unit}]`]]) {
    const p = plots[id];
    p.frame(b.laws.map((l) => [l.mp, l[field]]), { xlabel: "m' [-]", ylabel: label });
    b.laws.forEach((l, k) => p.line(l.mp, l[field], colour(k), k === state.hot ? 3.5 : 1.8));
    for (const h of lawHandles(id === 'beta' ? 'beta' : 't')) p.dots([h.x], [h.y], '#000', 4);
  }
}

function drawBladeToBlade() {
  const b = state.blade, p = plots.b2b;
  const pitch = (b.angle_unit === 'deg' ? 360 : 2 * Math.PI) / b.count;
  const loops = [];
  for (const s of b.sections)
    for (const n of [-1, 0, 1]) loops.push([[...s.mp, s.mp[0]], [...s.theta, s.theta[0]].map((t) => t + n * pitch)]);
  p.frame(loops, { equal: true, yUnit: b.angle_unit === 'deg' ? Math.PI / 180 : 1, xlabel: "m' [-]", ylabel: `Theta [${b.angle_unit}]` });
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

function drawPassage() {
  const b = state.blade, p = plots.passage;
  const curves = b.sections.filter((s) => s.passage).map((s) => [s.passage.s, s.passage.gap]);
  p.frame(curves, { xlabel: 'S [-]', ylabel: `gap [${b.length_unit}]` });
  b.sections.forEach((s) => {
    if (!s.passage) return;
    const k = spanColourIndex(s.span);
    p.line(s.passage.s, s.passage.gap, colour(k), k === state.hot ? 3 : 1.8);
  });
}

function drawTable() {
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
      row.append(el('td', v === undefined ? '' : (+v.toPrecision(6)).toString()));
    }
    table.append(row);
  }
  if (b.throat_area !== undefined) {
    const row = el('tr');
    row.append(el('td', `throat area ${(+b.throat_area.toPrecision(6))} ${unit}²`, { colspan: columns.length }));
    table.append(row);
  }
  $('table').replaceChildren(table);
}

// ---------------------------------------------------------------------------------------
// The blade in three dimensions: its surface through the sections, its two neighbours, and
// the section lines; orbit and zoom with the mouse.

const three = {};
async function setUpThree() {
  const box = $('three');
  try {
    THREE = await import('three');
    ({ OrbitControls } = await import('./vendor/OrbitControls.js'));
    three.renderer = new THREE.WebGLRenderer({ antialias: true });
    // Multisampling on a software renderer costs more than the rest of the page together.
    const gl = three.renderer.getContext(), info = gl.getExtension('WEBGL_debug_renderer_info');
    if (info && /SwiftShader|llvmpipe|software/i.test(gl.getParameter(info.UNMASKED_RENDERER_WEBGL))) {
      three.renderer.dispose();
      three.renderer = new THREE.WebGLRenderer({ antialias: false });
    }
  } catch (e) {
    box.textContent = `3-D view unavailable: ${e.message}`;
    return;
  }
  three.renderer.setPixelRatio(window.devicePixelRatio || 1);
  box.append(three.renderer.domElement);
  three.scene = new THREE.Scene();
  three.scene.background = new THREE.Color('#ffffff');
  three.camera = new THREE.PerspectiveCamera(35, 1, 0.1, 1e6);
  three.camera.up.set(0, 0, 1);
  three.controls = new OrbitControls(three.camera, three.renderer.domElement);
  three.controls.addEventListener('change', () => renderThree());
  three.scene.add(new THREE.AmbientLight('#ffffff', 0.6));
  const light = new THREE.DirectionalLight('#ffffff', 1.6);
  light.position.set(1, -1, 2);
  three.scene.add(light);
  three.group = new THREE.Group();
  three.scene.add(three.group);
  three.blade = new THREE.MeshStandardMaterial({ color: '#c8504a', side: THREE.DoubleSide, roughness: 0.6 });
  three.neighbour = new THREE.MeshStandardMaterial({ color: '#9aa4b0', side: THREE.DoubleSide, roughness: 0.6 });
  three.lines = new Map();
}

function drawThree(fit) {
  if (!three.renderer) return;
  const b = state.blade, box = $('three');
  three.renderer.setSize(box.clientWidth || 300, box.clientHeight || 200, false);
  three.camera.aspect = (box.clientWidth || 300) / (box.clientHeight || 200);
  three.camera.updateProjectionMatrix();
  for (const c of [...three.group.children]) { c.geometry?.dispose(); three.group.remove(c); }
  const lineMaterial = (c) => {
    if (!three.lines.has(c)) three.lines.set(c, new THREE.LineBasicMaterial({ color: c }));
    return three.lines.get(c);
  };
  const sections = b.sections, n = sections[0].x.length;
  if (!sections.every((s) => s.x.length === n)) return;
  const positions = new Float32Array(sections.length * n * 3);
  sections.forEach((s, k) => {
    for (let i = 0; i < n; ++i) positions.set([s.x[i], s.y[i], s.z[i]], (k * n + i) * 3);
  });
  const index = [];
  for (let k = 0; k + 1 < sections.length; ++k)
    for (let i = 0; i < n; ++i) {
      const a = k * n + i, bb = k * n + (i + 1) % n, c = a + n, d = bb + n;
      index.push(a, bb, d, a, d, c);
    }
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
  geometry.setIndex(index);
  geometry.computeVertexNormals();
  const pitch = 2 * Math.PI / b.count;
  for (const [turn, material] of [[0, three.blade], [-pitch, three.neighbour], [pitch, three.neighbour]]) {
    const mesh = new THREE.Mesh(geometry, material);
    mesh.rotation.z = turn;
    three.group.add(mesh);
  }
  sections.forEach((s, k) => {
    const points = [];
    for (let i = 0; i <= n; ++i) points.push(new THREE.Vector3(s.x[i % n], s.y[i % n], s.z[i % n]));
    const ci = spanColourIndex(s.span);
    const line = new THREE.Line(new THREE.BufferGeometry().setFromPoints(points),
      lineMaterial(ci === state.hot && ci >= 0 ? '#000000' : colour(ci)));
    three.group.add(line);
  });
  if (fit || !three.fitted) {
    const bounds = new THREE.Box3().setFromObject(three.group), centre = bounds.getCenter(new THREE.Vector3());
    const size = bounds.getSize(new THREE.Vector3()).length();
    three.controls.target.copy(centre);
    // From outside the blade's radius, a little along the axis, so that the surfaces face the eye.
    const out = new THREE.Vector3(centre.x, centre.y, 0).normalize();
    three.camera.position.copy(centre).add(out.multiplyScalar(1.1 * size)).add(new THREE.Vector3(0, 0, 0.6 * size));
    three.camera.near = size / 100;
    three.camera.far = size * 100;
    three.camera.updateProjectionMatrix();
    three.controls.update();
    three.fitted = true;
  }
  renderThree();
}

function renderThree() { if (three.renderer) three.renderer.render(three.scene, three.camera); }

function drawAll(fit = false) {
  drawMeridional();
  drawLaws();
  drawBladeToBlade();
  drawPassage();
  drawTable();
  drawThree(fit);
}

// ---------------------------------------------------------------------------------------
// Hover links the views; handles in the meridional view drag the design's contour rows.

// The curves of a view that hovering picks from, each with the given span it belongs to.
function hoverCurves(id) {
  const b = state.blade, given = b.laws.map((_, k) => k);
  if (id === 'meridional') return [b.laws.map((l) => [l.meanline.z, l.meanline.r]), given];
  if (id === 'beta') return [b.laws.map((l) => [l.mp, l.beta]), given];
  if (id === 'thickness') return [b.laws.map((l) => [l.mp, l.t]), given];
  const spans = b.sections.map((s) => spanColourIndex(s.span));
  if (id === 'b2b') return [b.sections.map((s) => [s.mp, s.theta]), spans];
  return [b.sections.map((s) => (s.passage ? [s.passage.s, s.passage.gap] : [[], []])), spans];
}

for (const id of ['meridional', 'beta', 'thickness', 'b2b', 'passage']) {
  $(id).addEventListener('pointermove', (e) => {
    if (!state.blade || drag) return;
    const [curves, spans] = hoverCurves(id);
    const k = plots[id].nearest(curves, e.offsetX, e.offsetY);
    const hot = k < 0 ? -1 : spans[k];
    if (hot !== state.hot) { state.hot = hot; drawAll(); }
  });
}

let drag = null;
$('meridional').addEventListener('pointerdown', (e) => {
  const p = plots.meridional;
  for (const path of handleTables()) {
    const t = getPath(state.data, path);
    for (let i = 0; i < t.Z.length; ++i)
      if ((p.X(t.Z[i]) - e.offsetX) ** 2 + (p.Y(t.R[i]) - e.offsetY) ** 2 < 64) {
        drag = { path, i };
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
$('meridional').addEventListener('pointerup', () => { if (drag) { drag = null; buildFields(); } });

// The laws' handles move up and down: a value, not its place along the blade.
for (const [id, field] of [['beta', 'beta'], ['thickness', 't']]) {
  const canvas = $(id);
  canvas.addEventListener('pointerdown', (e) => {
    const p = plots[id];
    for (const h of lawHandles(field))
      if ((p.X(h.x) - e.offsetX) ** 2 + (p.Y(h.y) - e.offsetY) ** 2 < 64) {
        drag = { law: h.path, id };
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
  canvas.addEventListener('pointerup', () => { if (drag) { drag = null; buildFields(); } });
}

// ---------------------------------------------------------------------------------------
// Undo, redo, save.

$('undo').addEventListener('click', () => restore(state.history, state.future));
$('redo').addEventListener('click', () => restore(state.future, state.history));
document.addEventListener('keydown', (e) => {
  if (!(e.ctrlKey || e.metaKey)) return;
  if (e.key === 'z') { e.preventDefault(); restore(state.history, state.future); }
  if (e.key === 'y') { e.preventDefault(); restore(state.future, state.history); }
});

async function save() {
  const { ok, json } = await api('api/save', {});
  status(ok ? `saved ${json.saved} (the file before is ${json.backup})` : json.error, !ok);
  state.saved = ok;
}
$('save').addEventListener('click', () => {
  if (state.confirmed) return save();
  $('notice').hidden = false;
});
$('save-confirm').addEventListener('click', () => { state.confirmed = true; $('notice').hidden = true; save(); });
$('save-cancel').addEventListener('click', () => { $('notice').hidden = true; });
$('save-as').addEventListener('click', async () => {
  const res = await fetch('api/files/design.toml');
  const link = el('a', null, { download: state.path.split('/').pop() || 'design.toml' });
  link.href = URL.createObjectURL(await res.blob());
  link.click();
  URL.revokeObjectURL(link.href);
});
window.addEventListener('resize', () => { if (state.blade) drawAll(); });

// ---------------------------------------------------------------------------------------

async function start() {
  const [design, blade] = await Promise.all([api('api/design'), api('api/blade')]);
  if (!design.ok || !blade.ok) { status('the server did not answer', true); return; }
  state.data = design.json.design;
  state.path = design.json.path;
  state.blade = blade.json;
  $('path').textContent = state.path;
  $('backup').textContent = `${state.path}.bak`;
  document.title = `corvane: ${state.path}`;
  // The server's own list of the blade's files (the solid's only where it can make them).
  $('downloads').replaceChildren('Files:', ...design.json.files
    .filter((name) => name !== 'design.toml')
    .flatMap((name) => [' ', el('a', name, { href: `api/files/${name}`, download: name })]));
  buildFields();
  await setUpThree();
  drawAll(true);
  status(`built in ${blade.json.ms.toFixed(1)} ms`);
  state.ready = true;
}
start();
