// The design page in headless Chromium (Debian's, through puppeteer-core): it loads the axial
// rotor, holds its fields and sliders to the design layer's schema, redraws after a slider
// change (the time from change to frame is reported, not judged: that is the benchmarks'),
// coalesces a dragged slider, shows a broken value's message beside its field with the last
// good blade still drawn, and saves the changed design in the layer's source form, the old
// file kept as NAME.bak. The page's state is read from its model module, as the page has it.
//
// usage: node page.test.mjs CORVANE SOURCE_DIR [--shot FILE.png] [--shot-message FILE.png]
//        [--report FILE.json]
import { copyFileSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { finish, launch, open, serve } from './harness.mjs';

const [corvane, source, ...rest] = process.argv.slice(2);

// Every number field and slider of a page is the schema's: its key path names a key, a
// slider's range is the key's own where it has both ends, counts step by 1.
async function heldToTheSchema(page) {
  const schema = await (await fetch(`${page.url()}api/schema`)).json();
  const byPath = new Map(schema.keys.map((k) => [k.path, k]));
  const sliders = await page.$$eval('input[type=range]', (all) => all.map((s) => (
    { key: s.dataset.key, min: Number(s.min), max: Number(s.max), step: s.step })));
  assert.ok(sliders.length >= 2, `${sliders.length} sliders`);
  const plain = (key) => key.replace(/\[\d+\]/g, '[]');
  const up = (p) => { const q = p.replace(/(\[\]|\.[^.[]*)$/, ''); return q === p ? '' : q; };
  for (const s of sliders) {
    let p = plain(s.key);
    while (p && !byPath.has(p)) p = up(p);
    assert.ok(byPath.has(p), `${s.key} names no key of the schema`);
    const k = byPath.get(p), own = p === plain(s.key);
    if (own && k.min !== null && k.max !== null) assert.deepEqual([s.min, s.max], [k.min, k.max], s.key);
    if (own && k.kind === 'count') assert.equal(s.step, '1', s.key);
  }
  return sliders.length;
}

const option = (name) => { const i = rest.indexOf(name); return i < 0 ? null : rest[i + 1]; };

const dir = mkdtempSync(join(tmpdir(), 'corvane-page-'));
const design = join(dir, 'blade.toml');
copyFileSync(join(source, 'examples/axial-rotor/blade.toml'), design);
const original = readFileSync(design, 'utf8');

const { server, address } = await serve(corvane, design);
const browser = await launch(source);
let failed = false;
try {
  const page = await open(browser, address, (e) => { failed = true; console.error('page error:', e.message); });
  const throat = () => page.$eval('#table', (t) => t.textContent);
  const model = await page.evaluateHandle(() => import('/js/model.js'));
  const read = (f, ...args) => page.evaluate(f, model, ...args);
  const until = (f, ...args) => page.waitForFunction(f, { timeout: 10000 }, model, ...args);

  assert.ok(await heldToTheSchema(page) >= 5, 'the rotor has fewer than five sliders');
  // The rotor's s_max varies over the span: each row's field keeps to 0.1 to 0.9.
  const sMax = await page.$$eval('input[data-key^="thickness.s_max.value"]',
    (all) => all.map((i) => [i.min, i.max]));
  assert.ok(sMax.length > 1 && sMax.every(([lo, hi]) => lo === '0.1' && hi === '0.9'), JSON.stringify(sMax));

  // A slider changed twenty times, each change waited for: the time from the change leaving
  // the page to the frame painted after every view updated.
  const slide = (value) => page.evaluate((v) => {
    const s = document.querySelector('input[type=range][data-key="angles.front"]');
    s.value = v;
    s.dispatchEvent(new Event('input', { bubbles: true }));
  }, value);
  const before = await throat();
  const frames = [];
  for (let i = 0; i < 21; ++i) {
    const n = await read((m) => m.state.frames.length);
    await slide(0.2 + 0.004 * i);
    await until((m, k) => m.state.frames.length > k, n);
    if (i > 0) frames.push(await read((m) => m.state.frames.at(-1)));  // the first warms up
  }
  frames.sort((a, b) => a - b);
  const median = frames[frames.length >> 1];
  console.log(`change to redraw: median ${median.toFixed(1)} ms over ${frames.length} changes ` +
    `(min ${frames[0].toFixed(1)}, max ${frames.at(-1).toFixed(1)})`);
  assert.notEqual(await throat(), before, 'the summary table did not change');
  if (option('--shot')) await page.screenshot({ path: option('--shot') });

  // A dragged slider: a burst of changes, and only the newest waits while one is on its way.
  const idle = (m) => !m.state.inFlight && !m.state.pending;
  const builds = await read((m) => m.state.builds);
  for (let i = 0; i < 12; ++i) await slide(0.3 - 0.005 * i);
  await until(idle);
  const burst = await read((m) => m.state.builds) - builds;
  assert.ok(burst >= 1 && burst < 12, `${burst} rebuilds for 12 changes`);
  await slide(0.25);
  await until(idle);
  await until((m, b) => m.state.builds > b, builds + burst);

  // A handle dragged: the hub's inlet angle in the Beta view, up by 30 pixels.
  const handle = await page.evaluate(() => {
    const box = document.getElementById('beta').getBoundingClientRect();
    return { x: box.left, y: box.top, width: box.width };
  });
  const at = await read(async (m) => {
    const p = (await import('/js/views/common.js')).plots.beta, l = m.state.blade.laws[0];
    return { x: p.X(l.mp[0]), y: p.Y(l.beta[0]) };
  });
  const inlet = await read((m) => m.state.data.angles.beta_in.value[0]);
  const dragged = await read((m) => m.state.builds);
  await page.mouse.move(handle.x + at.x, handle.y + at.y);
  await page.mouse.down();
  for (let i = 1; i <= 6; ++i) await page.mouse.move(handle.x + at.x, handle.y + at.y - 5 * i);
  await page.mouse.up();
  await until((m, b) => m.state.builds > b && !m.state.inFlight && !m.state.pending, dragged);
  const raised = await read((m) => m.state.data.angles.beta_in.value[0]);
  assert.ok(raised > inlet + 1, `the inlet angle went from ${inlet} to ${raised}`);
  await page.click('#undo');
  await until((m, v) => m.state.data.angles.beta_in.value[0] === v, inlet);
  await until(idle);

  // A broken value: the layer's message beside its field, the last good blade still drawn.
  const good = await throat();
  const errors = await read((m) => m.state.errors);
  await page.evaluate(() => {
    const f = document.querySelector('input[type=number][data-key="angles.aft"]');
    f.value = 1.5;
    f.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await until((m, e) => m.state.errors > e, errors);
  const message = await page.$eval('#fields .message', (m) => m.textContent);
  assert.match(message, /angles\.aft/, message);
  // Under the field of the key the layer names, found by the error's key path.
  assert.ok(await page.$eval('#fields .message', (m) =>
    m.previousElementSibling.querySelector('[data-key="angles.aft"]') !== null));
  assert.equal(await throat(), good, 'the last good blade is not shown');
  if (option('--shot-message')) await page.screenshot({ path: option('--shot-message') });
  // Undo takes the broken value back; the blade is rebuilt from the good design.
  await page.click('#undo');
  await page.waitForFunction(() => !document.querySelector('#fields .message'));

  // Save: the page says first what saving does; the file is the source form, the old one kept.
  await page.click('#save');
  await page.waitForSelector('#notice:not([hidden])');
  await page.click('#save-confirm');
  await until((m) => m.state.saved);
  const saved = readFileSync(design, 'utf8');
  assert.equal(readFileSync(`${design}.bak`, 'utf8'), original);
  assert.equal(saved, readFileSync(join(source, 'tests/expected/serve/axial-rotor-front-0.25.toml'), 'utf8'));
  if (option('--report')) writeFileSync(option('--report'), JSON.stringify({ median, frames }));

  // A table design's page: its spans' tables as fields and handles, held to the schema too.
  const table = await serve(corvane, join(source, 'tests/data/impeller/blade.toml'));
  try {
    const other = await open(browser, table.address, (e) => { failed = true; console.error('page error:', e.message); });
    await heldToTheSchema(other);
    const handles = await other.evaluate(async () => (await import('/js/views/laws.js')).lawHandles('t').length);
    assert.ok(handles > 10, `${handles} thickness handles on the table design`);
  } finally {
    table.server.kill('SIGINT');
  }
  // A blade of a single span: one section drawn, no throat area.
  const one = await serve(corvane, join(source, 'tests/data/designs/one-span.toml'));
  try {
    const single = await open(browser, one.address, (e) => { failed = true; console.error('page error:', e.message); });
    assert.equal(await single.$$eval('#table tr', (rows) => rows.length), 2, 'the heading and one span');
    // Its downloads are the files it has: no solid, no contours of its own.
    const offered = await single.$$eval('#downloads a', (links) => links.map((a) => a.textContent));
    assert.deepEqual(offered, ['sections.csv', 'profile.curve', 'summary.txt', 'metrics.csv', 'passage.csv']);
    for (const name of offered)
      assert.equal((await fetch(`${one.address}api/files/${name}`)).status, 200, name);
  } finally {
    one.server.kill('SIGINT');
  }
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await finish(browser, server, dir);
}
process.exit(failed ? 1 : 0);
