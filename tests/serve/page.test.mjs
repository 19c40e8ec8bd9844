// The design page in headless Chromium (Debian's, through puppeteer-core): it loads the axial
// rotor, redraws after a slider change within the time budget, coalesces a dragged slider,
// shows a broken value's message beside its field with the last good blade still drawn, and
// saves the changed design in the layer's source form, the old file kept as NAME.bak.
//
// usage: node page.test.mjs CORVANE SOURCE_DIR [--shot FILE.png] [--shot-message FILE.png]
//        [--report FILE.json]
import { copyFileSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { finish, launch, open, serve } from './harness.mjs';

const [corvane, source, ...rest] = process.argv.slice(2);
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
    const n = await page.evaluate(() => window.corvane.frames.length);
    await slide(0.2 + 0.004 * i);
    await page.waitForFunction((k) => window.corvane.frames.length > k, { timeout: 10000 }, n);
    if (i > 0) frames.push(await page.evaluate(() => window.corvane.frames.at(-1)));  // the first warms up
  }
  frames.sort((a, b) => a - b);
  const median = frames[frames.length >> 1];
  console.log(`change to redraw: median ${median.toFixed(1)} ms over ${frames.length} changes ` +
    `(min ${frames[0].toFixed(1)}, max ${frames.at(-1).toFixed(1)})`);
  assert.notEqual(await throat(), before, 'the summary table did not change');
  assert.ok(median < 100, `median ${median} ms is not under 100 ms`);
  if (option('--shot')) await page.screenshot({ path: option('--shot') });

  // A dragged slider: a burst of changes, and only the newest waits while one is on its way.
  const builds = await page.evaluate(() => window.corvane.builds);
  for (let i = 0; i < 12; ++i) await slide(0.3 - 0.005 * i);
  await page.waitForFunction(() => !window.corvane.inFlight && !window.corvane.pending);
  const burst = await page.evaluate(() => window.corvane.builds) - builds;
  assert.ok(burst >= 1 && burst < 12, `${burst} rebuilds for 12 changes`);
  await slide(0.25);
  await page.waitForFunction(() => !window.corvane.inFlight && !window.corvane.pending);
  await page.waitForFunction((b) => window.corvane.builds > b, {}, builds + burst);

  // A handle dragged: the hub's inlet angle in the Beta view, up by 30 pixels.
  const handle = await page.evaluate(() => {
    const box = document.getElementById('beta').getBoundingClientRect();
    return { x: box.left, y: box.top, width: box.width };
  });
  const at = await page.evaluate(() => {
    const c = document.getElementById('beta'), p = window.corvane.plotOf('beta');
    const l = window.corvane.blade.laws[0];
    return { x: p.X(l.mp[0]), y: p.Y(l.beta[0]) };
  });
  const inlet = await page.evaluate(() => window.corvane.data.angles.beta_in.value[0]);
  const dragged = await page.evaluate(() => window.corvane.builds);
  await page.mouse.move(handle.x + at.x, handle.y + at.y);
  await page.mouse.down();
  for (let i = 1; i <= 6; ++i) await page.mouse.move(handle.x + at.x, handle.y + at.y - 5 * i);
  await page.mouse.up();
  await page.waitForFunction((b) => window.corvane.builds > b && !window.corvane.inFlight &&
    !window.corvane.pending, {}, dragged);
  const raised = await page.evaluate(() => window.corvane.data.angles.beta_in.value[0]);
  assert.ok(raised > inlet + 1, `the inlet angle went from ${inlet} to ${raised}`);
  await page.click('#undo');
  await page.waitForFunction((v) => window.corvane.data.angles.beta_in.value[0] === v, {}, inlet);
  await page.waitForFunction(() => !window.corvane.inFlight && !window.corvane.pending);

  // A broken value: the layer's message beside its field, the last good blade still drawn.
  const good = await throat();
  const errors = await page.evaluate(() => window.corvane.errors);
  await page.evaluate(() => {
    const f = document.querySelector('input[type=number][data-key="angles.aft"]');
    f.value = 1.5;
    f.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await page.waitForFunction((e) => window.corvane.errors > e, {}, errors);
  const message = await page.$eval('#fields .message', (m) => m.textContent);
  assert.match(message, /angles\.aft/, message);
  assert.equal(await throat(), good, 'the last good blade is not shown');
  if (option('--shot-message')) await page.screenshot({ path: option('--shot-message') });
  // Undo takes the broken value back; the blade is rebuilt from the good design.
  await page.click('#undo');
  await page.waitForFunction(() => !document.querySelector('#fields .message'));

  // Save: the page says first what saving does; the file is the source form, the old one kept.
  await page.click('#save');
  await page.waitForSelector('#notice:not([hidden])');
  await page.click('#save-confirm');
  await page.waitForFunction(() => window.corvane.saved);
  const saved = readFileSync(design, 'utf8');
  assert.equal(readFileSync(`${design}.bak`, 'utf8'), original);
  assert.equal(saved, readFileSync(join(source, 'tests/expected/serve/axial-rotor-front-0.25.toml'), 'utf8'));
  if (option('--report')) writeFileSync(option('--report'), JSON.stringify({ median, frames }));
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await finish(browser, server, dir);
}
process.exit(failed ? 1 : 0);
