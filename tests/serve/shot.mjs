// A screenshot of the design page on a design, for looking at it: node shot.mjs CORVANE
// SOURCE_DIR DESIGN OUT.png [WIDTH HEIGHT]
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { finish, launch, open, serve } from './harness.mjs';

const [corvane, source, design, out, width = '1280', height = '800'] = process.argv.slice(2);
const { server, address } = await serve(corvane, design);
const browser = await launch(source);
try {
  const page = await open(browser, address, (e) => console.error('page error:', e.message));
  await page.setViewport({ width: Number(width), height: Number(height) });
  await new Promise((r) => setTimeout(r, 300));
  await page.screenshot({ path: out });
} finally {
  await finish(browser, server, mkdtempSync(join(tmpdir(), 'corvane-shot-')));
}
