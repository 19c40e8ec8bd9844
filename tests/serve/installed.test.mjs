// The design page of an installed corvane in headless Chromium (Debian's, through
// puppeteer-core): served by the installed command, it loads without a page error and draws
// every view, the 3-D one included, and offers exactly the downloads its server lists.
//
// usage: node installed.test.mjs CORVANE SOURCE_DIR
import { copyFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { finish, launch, open, serve } from './harness.mjs';

const [corvane, source] = process.argv.slice(2);

const dir = mkdtempSync(join(tmpdir(), 'corvane-installed-'));
const design = join(dir, 'blade.toml');
copyFileSync(join(source, 'examples/axial-rotor/blade.toml'), design);
const { server, address } = await serve(corvane, design);
const browser = await launch(source);
let failed = false;
try {
  const page = await open(browser, address, (e) => { failed = true; console.error('page error:', e.message); });
  // Every 2-D view has drawn something other than its background, and the 3-D view has its
  // canvas (no "unavailable" note).
  const drawn = await page.evaluate(() => [...document.querySelectorAll('#views canvas')].map((c) => {
    const g = c.getContext('2d');
    if (!g) return [c.id, true];
    const { data } = g.getImageData(0, 0, c.width, c.height);
    let ink = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] < 200 || data[i + 1] < 200) ++ink;
    return [c.id, ink > 100];
  }));
  for (const [id, ok] of drawn) assert.ok(ok, `the view ${id} is blank`);
  assert.ok(drawn.length >= 5, `only ${drawn.length} views`);
  assert.ok(await page.$('#three canvas'), await page.$eval('#three', (e) => e.textContent));
  const links = await page.$$eval('#downloads a', (as) => as.map((a) => a.textContent));
  const listed = await page.evaluate(async () => (await (await fetch('api/design')).json()).files);
  assert.deepEqual(links, listed.filter((n) => n !== 'design.toml'));
  assert.ok(links.includes('sections.csv'), links.join(' '));
  console.log(`the installed page draws its ${drawn.length} views; downloads: ${links.join(' ')}`);
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await finish(browser, server, dir);
}
process.exit(failed ? 1 : 0);
