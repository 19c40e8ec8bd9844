// What the browser tests share: `corvane serve` on a design, Debian's headless Chromium
// (through puppeteer-core from web/node_modules), and a page of the design loaded and ready.
import { spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

/// Starts `corvane serve DESIGN`; the server process and the page's address.
export async function serve(corvane, design) { return serveWith(corvane, design, []); }

/// The same with more of `corvane serve`'s options.
export async function serveWith(corvane, design, options) {
  const server = spawn(corvane, ['serve', design, ...options], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/is at (http:\/\/\S+)/);
      if (m) resolve(m[1]);
    });
    server.on('exit', (code) => reject(new Error(`corvane serve ended with ${code}: ${out}`)));
  });
  return { server, address };
}

/// Headless Chromium with software WebGL, 1280 x 800.
export async function launch(source) {
  const require = createRequire(join(source, 'web', 'package.json'));
  const puppeteer = require('puppeteer-core');
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
      '--window-size=1280,800'],
  });
}

/// A page of `address` at 1280 x 800, once the design page says it is ready; `onError` gets
/// every page error.
export async function open(browser, address, onError) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  page.on('pageerror', (e) => onError(e));
  await page.goto(address);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', { timeout: 20000 });
  return page;
}

/// Closes the browser, stops the server (waiting for it) and removes the test's folder.
export async function finish(browser, server, dir) {
  await browser.close();
  server.kill('SIGINT');
  await new Promise((r) => server.on('exit', r));
  rmSync(dir, { recursive: true, force: true });
}
