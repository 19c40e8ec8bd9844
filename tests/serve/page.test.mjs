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
import { spawn } from 'node:child_process';
import { finish, launch, open, serve, serveWith } from './harness.mjs';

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
  if (option('--shot-message')) {
    await page.$eval('#fields .message', (n) => n.scrollIntoView({ block: 'center' }));
    await page.screenshot({ path: option('--shot-message') });
  }
  // Undo takes the broken value back; the blade is rebuilt from the good design.
  await page.click('#undo');
  await page.waitForFunction(() => !document.querySelector('#fields .message'));

  // Save: the page shows first what saving changes in the file; only that changes, the old
  // file kept.
  await page.click('#save');
  await page.waitForSelector('#notice:not([hidden])');
  const diff = await page.$eval('#save-diff', (d) => d.textContent);
  assert.match(diff, /-front = 0\.3\n\+front = 0\.25\n/, diff);
  await page.click('#save-confirm');
  await until((m) => m.state.saved);
  const saved = readFileSync(design, 'utf8');
  assert.equal(readFileSync(`${design}.bak`, 'utf8'), original);
  assert.equal(saved, original.replace('front = 0.3\n', 'front = 0.25\n'));
  if (option('--report')) writeFileSync(option('--report'), JSON.stringify({ median, frames }));

  // A table design's page: its spans' tables as fields and handles, held to the schema too.
  const table = await serve(corvane, join(source, 'tests/data/impeller/blade.toml'));
  try {
    const other = await open(browser, table.address, (e) => { failed = true; console.error('page error:', e.message); });
    await heldToTheSchema(other);
    const handles = await other.evaluate(async () => (await import('/js/views/laws.js')).lawHandles('t').length);
    assert.ok(handles > 10, `${handles} thickness handles on the table design`);
    assert.equal(await other.$eval('#thickness', (c) => c.previousElementSibling.textContent),
      'Thickness against m′ (drag table rows)');
    assert.match(await other.$eval('#spanwise-note', (n) => n.textContent), /a table design gives its laws per span/);
    // A radial impeller is first seen from its eye: the camera on the axis, upstream.
    const eye = await other.evaluate(async () => (await import('/js/views/solid.js')).camera());
    assert.ok(eye && Math.hypot(eye.position[0], eye.position[1]) < 0.5 * (eye.target[2] - eye.position[2]),
      JSON.stringify(eye));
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

  // The faults a designer met, one case each, on a page of its own (the saved rotor above is
  // left as it is).
  const second = join(dir, 'faults.toml');
  copyFileSync(join(source, 'examples/axial-rotor/blade.toml'), second);
  const faults = await serve(corvane, second);
  try {
    const p = await open(browser, faults.address, (e) => { failed = true; console.error('page error:', e.message); });
    const m = await p.evaluateHandle(() => import('/js/model.js'));
    const get = (f, ...args) => p.evaluate(f, m, ...args);
    const wait = (f, ...args) => p.waitForFunction(f, { timeout: 10000 }, m, ...args);
    const calm = () => wait((mm) => !mm.state.inFlight && !mm.state.pending);
    const field = (key) => `input[type=number][data-key="${key}"]`;
    const cases = {
      'an empty field is refused under it and changes nothing': async () => {
        const builds = await get((mm) => mm.state.builds);
        await p.$eval(field('stacking.s'), (f) => { f.value = ''; f.dispatchEvent(new Event('change', { bubbles: true })); });
        const message = await p.$eval('#fields .message', (n) => n.textContent);
        assert.match(message, /stacking\.s: a number is needed/);
        assert.equal(await p.$eval(field('stacking.s'), (f) => f.value), '0.5');
        await new Promise((r) => setTimeout(r, 300));
        assert.equal(await get((mm) => mm.state.builds), builds);
        assert.equal(await get((mm) => mm.state.data.stacking.s), 0.5);
      },
      'Ctrl+Z inside a field is the field\'s own': async () => {
        await p.$eval(field('angles.front'), (f) => { f.value = 0.31; f.dispatchEvent(new Event('change', { bubbles: true })); });
        await calm();
        const history = await get((mm) => mm.state.history.length);
        await p.focus(field('angles.aft'));
        await p.keyboard.type('7');
        await p.keyboard.down('Control');
        await p.keyboard.press('z');
        await p.keyboard.up('Control');
        assert.equal(await get((mm) => mm.state.history.length), history);
        assert.equal(await get((mm) => mm.state.data.angles.front), 0.31);
        await p.click('#undo');
        await wait((mm) => mm.state.data.angles.front === 0.3);
        await calm();
      },
      'the hover highlight goes when the pointer leaves a view': async () => {
        const box = await p.$eval('#beta', (c) => { const r = c.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; });
        const at = await get(async (mm) => {
          const plot = (await import('/js/views/common.js')).plots.beta, l = mm.state.blade.laws[2];
          const i = l.mp.length >> 1;
          return [plot.X(l.mp[i]), plot.Y(l.beta[i])];
        });
        await p.mouse.move(box[0] + at[0], box[1] + at[1]);
        await wait((mm) => mm.state.hot >= 0);
        await p.mouse.move(box[0] + box[2] / 2, 5);  // onto the header, off every view
        await wait((mm) => mm.state.hot === -1);
      },
      'a slider\'s range follows the value typed': async () => {
        const key = 'channel.leading_edge.hub_z';
        await p.$eval(field(key), (f) => { f.value = 7; f.dispatchEvent(new Event('change', { bubbles: true })); });
        const slider = await p.$eval(`input[type=range][data-key="${key}"]`, (s) => [Number(s.min), Number(s.max), Number(s.value)]);
        assert.ok(slider[0] <= 7 && slider[1] >= 7 && slider[2] === 7, JSON.stringify(slider));
        await calm();
        await p.click('#undo');
        await calm();
      },
      'a list\'s entries have a slider': async () => {
        await p.focus(field('channel.hub.R[1]'));
        const slider = 'input[type=range][data-key="channel.hub.R[1]"]';
        assert.ok(await p.$(slider), 'no slider for the entry focused');
        // The value the slider takes (its step's nearest to 152), in the field and the design.
        const value = await p.$eval(slider, (s) => {
          s.value = 152;
          s.dispatchEvent(new Event('input', { bubbles: true }));
          return Number(s.value);
        });
        assert.ok(Math.abs(value - 152) < 1, `${value}`);
        await wait((mm, v) => mm.state.data.channel.hub.R[1] === v, value);
        assert.equal(Number(await p.$eval(field('channel.hub.R[1]'), (f) => f.value)), value);
        await calm();
        await p.click('#undo');
        await calm();
      },
      'the laws over the span are curves with handles': async () => {
        await p.select('#spanwise-law', 'angles.beta_in');
        const box = await p.$eval('#spanwise', (c) => { const r = c.getBoundingClientRect(); return [r.left, r.top]; });
        const at = await p.evaluate(async () => {
          const h = (await import('/js/views/spanwise.js')).spanwiseHandles()[1];
          const plot = (await import('/js/views/common.js')).plots.spanwise;
          return [plot.X(h.x), plot.Y(h.y)];
        });
        const before = await get((mm) => mm.state.data.angles.beta_in.value[1]);
        await p.mouse.move(box[0] + at[0], box[1] + at[1]);
        await p.mouse.down();
        for (let i = 1; i <= 5; ++i) await p.mouse.move(box[0] + at[0], box[1] + at[1] - 6 * i);
        await p.mouse.up();
        await calm();
        const after = await get((mm) => mm.state.data.angles.beta_in.value[1]);
        assert.ok(after > before + 1, `beta_in at span 0.5 went from ${before} to ${after}`);
        await p.click('#undo');
        await wait((mm, v) => mm.state.data.angles.beta_in.value[1] === v, before);
        await calm();
      },
      'the blade-to-blade view shows one span or all, zooms and pans': async () => {
        const range = () => p.evaluate(async () => {
          const q = (await import('/js/views/common.js')).plots.b2b;
          return [q.x0, q.x1, q.y0, q.y1];
        });
        const drawn = () => p.evaluate(async () => (await import('/js/views/b2b.js')).shown().map((s) => s.span));
        assert.equal((await drawn()).length, 5);
        await p.select('#b2b-span', '0.5');
        assert.deepEqual(await drawn(), [0.5]);
        const whole = await range();
        const box = await p.$eval('#b2b', (c) => { const r = c.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; });
        await p.mouse.move(box[0], box[1]);
        for (let i = 0; i < 3; ++i) await p.mouse.wheel({ deltaY: -100 });
        const zoomed = await range();
        assert.ok(zoomed[1] - zoomed[0] < 0.7 * (whole[1] - whole[0]), JSON.stringify([whole, zoomed]));
        await p.mouse.down();
        await p.mouse.move(box[0] + 40, box[1], { steps: 4 });
        await p.mouse.up();
        const panned = await range();
        assert.ok(panned[0] < zoomed[0], JSON.stringify([zoomed, panned]));
        await p.mouse.click(box[0], box[1], { clickCount: 2 });
        const back = await range();
        assert.ok(Math.abs(back[1] - back[0] - (whole[1] - whole[0])) < 1e-9 * (whole[1] - whole[0]) + 1e-12);
        await p.select('#b2b-span', 'all');
      },
      'the 3-D view shows the hub, the shroud and the axis': async () => {
        const parts = await p.evaluate(async () => (await import('/js/views/solid.js')).parts());
        for (const name of ['hub', 'shroud', 'axis']) assert.ok(parts.includes(name), JSON.stringify(parts));
      },
      'the table names each span\'s colour': async () => {
        const swatches = await p.$$eval('#table tr td:first-child', (cells) =>
          cells.map((c) => c.style.borderLeftColor).filter(Boolean));
        const want = await p.evaluate(async () => {
          const { colour } = await import('/js/plot.js');
          const probe = document.createElement('div');
          return [0, 1, 2, 3, 4].map((k) => { probe.style.color = colour(k); return probe.style.color; });
        });
        assert.deepEqual(swatches, want);
      },
      'captions offer only the handles the design has': async () => {
        const caption = await p.$eval('#thickness', (c) => c.previousElementSibling.textContent);
        assert.equal(caption, 'Thickness against m′');
      },
      'a table\'s columns say their units': async () => {
        const labels = await p.$$eval('#fields label', (all) => all.map((l) => l.textContent));
        assert.ok(labels.includes('Z [mm]') && labels.includes('R [mm]'), JSON.stringify(labels.slice(0, 30)));
      },
      'the fields come in the file\'s order': async () => {
        const groups = await p.$$eval('#fields > fieldset > legend', (all) => all.map((l) => l.textContent));
        assert.deepEqual(groups.slice(0, 4), ['blade', 'stacking', 'edges', 'channel']);
        const blade = await p.$$eval('#fields > fieldset:first-child label', (all) => all.map((l) => l.textContent));
        assert.deepEqual(blade.slice(0, 2), ['count', 'length_unit']);
      },
      'the status line leads to the refused field': async () => {
        await p.$eval(field('angles.aft'), (f) => { f.value = 1.5; f.dispatchEvent(new Event('change', { bubbles: true })); });
        await p.waitForSelector('#status.bad');
        await p.click('#status');
        assert.equal(await p.evaluate(() => document.activeElement?.dataset.key), 'angles.aft');
        await p.click('#undo');
        await p.waitForFunction(() => !document.querySelector('#fields .message'));
      },
      'nothing is cut off at 1280, 1920 and 900 wide': async () => {
        for (const [width, height] of [[1280, 800], [1920, 1080], [900, 800]]) {
          await p.setViewport({ width, height });
          await new Promise((r) => setTimeout(r, 200));
          const header = await p.$eval('header', (h) => h.getBoundingClientRect().height);
          await p.evaluate(() => { document.getElementById('status').textContent = 'x '.repeat(400); });
          assert.equal(await p.$eval('header', (h) => h.getBoundingClientRect().height), header, `${width}: the header grew`);
          const out = await p.evaluate(() => {
            const bad = [], W = innerWidth, H = innerHeight;
            const inside = (r, c) => r.left >= c.left - 0.5 && r.right <= c.right + 0.5;
            for (const e of document.querySelectorAll('header > *, header .tools > *, main, #fields, #views')) {
              const r = e.getBoundingClientRect();
              if (r.left < -0.5 || r.right > W + 0.5 || r.bottom > H + 0.5) bad.push(e.id || e.tagName);
            }
            const views = document.getElementById('views').getBoundingClientRect();
            for (const f of document.querySelectorAll('#views figure'))
              if (!inside(f.getBoundingClientRect(), views)) bad.push(f.textContent.slice(0, 20));
            return bad;
          });
          assert.deepEqual(out, [], `${width}: cut off`);
        }
        await p.setViewport({ width: 1280, height: 800 });
      },
    };
    for (const [name, run] of Object.entries(cases)) {
      try {
        await run();
        console.log(`ok: ${name}`);
      } catch (e) {
        failed = true;
        console.error(`FAILED: ${name}:`, e.message);
      }
    }
  } finally {
    faults.server.kill('SIGINT');
  }

  // A reference blade over the design: the rotor's own sections, then the rotor changed.
  const written = join(dir, 'reference');
  await new Promise((resolve, reject) => {
    const run = spawn(corvane, ['blade', second, '-o', written, '--no-metrics'], { stdio: 'ignore' });
    run.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`corvane blade: ${code}`))));
  });
  const referenced = await serveWith(corvane, second, ['--reference', join(written, 'sections.csv')]);
  try {
    const p = await open(browser, referenced.address, (e) => { failed = true; console.error('page error:', e.message); });
    const deviations = () => p.$$eval('#reference tr', (rows) => rows.slice(1).map((r) => Number(r.cells[3].textContent)));
    const own = await deviations();
    assert.equal(own.length, 5);
    assert.ok(own.every((d) => d < 1e-5), JSON.stringify(own));
    await p.evaluate(() => {
      const s = document.querySelector('input[type=range][data-key="angles.front"]');
      s.value = 0.2;
      s.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await p.waitForFunction(() => [...document.querySelectorAll('#reference tr')].slice(1)
      .some((r) => Number(r.cells[3].textContent) > 0.01), { timeout: 10000 });
    console.log('ok: a reference blade is drawn and its deviation follows the change');
  } finally {
    referenced.server.kill('SIGINT');
  }
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await finish(browser, server, dir);
}
process.exit(failed ? 1 : 0);
