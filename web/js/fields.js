// The fields: every number of the design as a field and a slider, every list of numbers as
// fields, every word as a text field; ranges, steps, units and descriptions from the schema.

import { $, el, status } from './dom.js';
import { edit, getPath, keyInfo, keyOf, parentPath, state } from './model.js';

const fieldOf = new Map();  // key -> the element a message about that key goes under

export function buildFields() {
  const root = $('fields');
  root.textContent = '';
  fieldOf.clear();
  for (const [key, value] of Object.entries(state.data)) addEntry(root, key, value, [key]);
}

// The unit a key's numbers are in, in this design.
function unitOf(key) {
  if (key?.unit === 'length') return state.blade.length_unit;
  if (key?.unit === 'angle') return state.blade.angle_unit;
  return '';
}

// A table's columns carry the unit their name says (a contour's Z and R, a table's T and
// Theta): the schema names a table's columns, not their units.
const COLUMN_UNITS = { Z: 'length', R: 'length', M: 'length', T: 'length', Theta: 'angle', Beta: 'angle' };

function label(name, path) {
  const info = keyInfo(path);
  const column = info && !info.own && info.key.kind === 'table' ? COLUMN_UNITS[name] : null;
  const unit = info?.own ? unitOf(info.key) : column ? unitOf({ unit: column }) : '';
  const attrs = { title: info?.key ? `${keyOf(path)}: ${info.key.description}` : keyOf(path) };
  return el('label', unit ? `${name} [${unit}]` : name, attrs);
}

// The slider's range and step: the key's own range where it has both ends (angles in the
// design's unit), else around the value within the end it has; counts step by one.
export function sliderRange(path, value) {
  const info = keyInfo(path), key = info?.own ? info.key : null;
  // The schema's angles are in degrees: in a design in radians, the same angles.
  const scale = key?.unit === 'angle' ? (Math.PI / 180) / state.blade.radians_per_unit : 1;
  const min = key?.min ?? null, max = key?.max ?? null;
  const count = key?.kind === 'count';
  let lo, hi;
  if (min !== null && max !== null) {
    [lo, hi] = [min * scale, max * scale];
  } else {
    const reach = Math.max(Math.abs(value) * 0.5, count ? 10 : 1);
    [lo, hi] = [value - reach, value + reach];
    if (min !== null) lo = Math.max(lo, min * scale);
    if (max !== null) hi = Math.min(hi, max * scale);
  }
  if (count) [lo, hi] = [Math.ceil(lo), Math.floor(hi)];
  return { lo, hi, step: count ? 1 : (hi - lo) / 400 };
}

function addEntry(parent, name, value, path) {
  if (Array.isArray(value) && value.length && typeof value[0] === 'object') {
    value.forEach((v, i) => addEntry(parent, `${name}[${i}]`, v, [...path, i]));
  } else if (value && typeof value === 'object' && !Array.isArray(value)) {
    const set = el('fieldset');
    // A value over the span is one key: its legend says its unit.
    const info = keyInfo(path), unit = info?.own ? unitOf(info.key) : '';
    set.append(el('legend', unit ? `${name} [${unit}]` : name, { title: info?.key?.description ?? '' }));
    for (const [k, v] of Object.entries(value)) addEntry(set, k, v, [...path, k]);
    parent.append(set);
    fieldOf.set(keyOf(path), set);
  } else if (typeof value === 'number') {
    numberRow(parent, name, value, path);
  } else if (Array.isArray(value) && value.every((x) => typeof x === 'number')) {
    // The entries as fields, and one slider for the entry last focused (the first at the
    // start), its data-key that entry's.
    const row = el('div', null, { class: 'row' });
    const slider = el('input', null, { type: 'range' });
    row.append(label(name, path), slider);
    parent.append(row);
    const list = el('div', null, { class: 'list' });
    const inputs = [];
    const bind = (i) => {
      const { lo, hi, step } = sliderRange([...path, i], getPath(state.data, [...path, i]));
      Object.assign(slider, { min: lo, max: hi, step });
      slider.dataset.key = keyOf([...path, i]);
      slider.dataset.entry = i;
      slider.value = getPath(state.data, [...path, i]);
    };
    slider.addEventListener('input', () => {
      const i = Number(slider.dataset.entry);
      inputs[i].value = Number(slider.value);
      edit([...path, i], Number(slider.value), inputs[i]);
    });
    value.forEach((v, i) => {
      const input = el('input', null, { type: 'number', step: 'any', 'data-key': keyOf([...path, i]) });
      // A number of the key itself (a value over the span's row, a list's entry): its range.
      const info = keyInfo([...path, i]);
      if (info?.own && info.key.kind !== 'angle') {
        if (info.key.min !== null) input.min = info.key.min;
        if (info.key.max !== null) input.max = info.key.max;
      }
      input.value = v;
      input.addEventListener('focus', () => bind(i));
      input.addEventListener('change', () => {
        const x = typed(input, [...path, i]);
        if (x === null) return;
        edit([...path, i], x, input);
        bind(i);
      });
      inputs.push(input);
      list.append(input);
    });
    bind(0);
    parent.append(list);
    fieldOf.set(keyOf(path), list);
  } else if (typeof value === 'string') {
    const row = el('div', null, { class: 'row' });
    const input = el('input', null, { type: 'text', 'data-key': keyOf(path) });
    input.value = value;
    input.addEventListener('change', () => edit(path, input.value, input));
    row.append(label(name, path), input);
    parent.append(row);
    fieldOf.set(keyOf(path), row);
  }
}

function numberRow(parent, name, value, path) {
  const row = el('div', null, { class: 'row' });
  const { lo, hi, step } = sliderRange(path, value);
  const slider = el('input', null, { type: 'range', min: lo, max: hi, step, 'data-key': keyOf(path) });
  slider.value = value;
  const number = el('input', null, {
    type: 'number', step: step === 1 ? 1 : 'any', 'data-key': keyOf(path),
  });
  number.value = value;
  slider.addEventListener('input', () => {
    number.value = Number(slider.value);
    edit(path, Number(slider.value), number);
  });
  number.addEventListener('change', () => {
    const x = typed(number, path);
    if (x === null) return;
    // The slider's range follows the value typed where it leaves the range.
    if (x < Number(slider.min) || x > Number(slider.max)) {
      const r = sliderRange(path, x);
      Object.assign(slider, { min: r.lo, max: r.hi, step: r.step });
    }
    slider.value = x;
    edit(path, x, number);
  });
  row.append(label(name, path), slider, number);
  parent.append(row);
  fieldOf.set(keyOf(path), row);
}

// The number typed into a field, or null for an empty or unreadable one: that is refused under
// the field, and the field shows the design's value again.
function typed(input, path) {
  const text = input.value.trim(), x = Number(text);
  if (text !== '' && Number.isFinite(x)) return x;
  clearMessages();
  const note = el('div', `${keyOf(path)}: a number is needed here; the design is unchanged`,
    { class: 'message', role: 'alert' });
  input.closest('.row, .list').after(note);
  input.classList.add('bad');
  input.value = getPath(state.data, path);
  return null;
}

export function clearMessages() {
  for (const m of document.querySelectorAll('#fields .message')) m.remove();
  for (const i of document.querySelectorAll('#fields input.bad')) i.classList.remove('bad');
}

// The layer's refusal goes under the field of its key path (a cell's key: the table's row of
// fields); one without a key under the longest key its message names, else under the field
// last changed. The last good blade stays drawn.
export function showMessage(message, key) {
  clearMessages();
  status('not rebuilt: a rule is broken (click for its field)', true);
  let best = null;
  for (let k = key; k && !best; k = parentPath(k)) if (fieldOf.has(k)) best = k;
  if (!best && !key)
    for (const k of fieldOf.keys())
      if (message.includes(`: ${k}`) || message.includes(` ${k}`))
        if (!best || k.length > best.length) best = k;
  const target = best ? fieldOf.get(best) : state.changed?.closest('.row, .list') || $('fields');
  state.messageAt = target;
  const note = el('div', message, { class: 'message', role: 'alert' });
  target.after(note);
  if (state.changed) state.changed.classList.add('bad');
}
