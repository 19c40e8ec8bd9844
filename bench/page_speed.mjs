// The design page's speed as a user sees it: from a slider's input event to the first frame
// the browser paints in which every view that the change alters shows it, read from the
// compositor's own frames (DevTools' screencast), not from the page's timer.
//
// usage: [taskset -c 0,1] node bench/page_speed.mjs CORVANE SOURCE_DIR [--reference]
//   (taskset pins this script, the browser and the server it starts to two cores)
// Prints, per key, the median and the slowest of 20 changes, and the first change after load.
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { inflateSync } from 'node:zlib';
import { launch, open, serveWith } from '../tests/serve/harness.mjs';

const [corvane, source, ...rest] = process.argv.slice(2);

/// A PNG's pixels (8-bit RGB or RGBA, as the screencast sends): width, height, channels, rows.
function decodePng(buffer) {
  let at = 8, width = 0, height = 0, channels = 4;
  const idat = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at), type = buffer.toString('ascii', at + 4, at + 8);
    const data = buffer.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      channels = { 2: 3, 6: 4 }[data[9]];
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat)), stride = width * channels;
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? out[y * stride + x - channels] : 0, b = y ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y ? out[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predicted = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      out[y * stride + x] = (row[x] + predicted) & 255;
    }
  }
  return { width, height, channels, pixels: out };
}

/// A view's pixels as one number, from its box in a decoded frame.
function fingerprint(frame, box) {
  let h = 0;
  for (let y = Math.max(0, box.y); y < Math.min(frame.height, box.y + box.h); y += 2)
    for (let x = Math.max(0, box.x); x < Math.min(frame.width, box.x + box.w); x += 2) {
      const i = (y * frame.width + x) * frame.channels;
      h = (h * 31 + frame.pixels[i] + 7 * frame.pixels[i + 1] + 13 * frame.pixels[i + 2]) >>> 0;
    }
  return h;
}

const dir = mkdtempSync(join(tmpdir(), 'corvane-speed-'));
const design = join(dir, 'blade.toml');
copyFileSync(join(source, 'examples/axial-rotor/blade.toml'), design);
const options = [];
if (rest.includes('--reference')) {
  spawnSync(corvane, ['blade', design, '-o', join(dir, 'ref'), '--no-metrics'], { stdio: 'ignore' });
  options.push('--reference', join(dir, 'ref', 'sections.csv'));
}
const { server, address } = await serveWith(corvane, design, options);
const browser = await launch(source);
try {
  const page = await open(browser, address, (e) => console.error('page error:', e.message));
  const views = await page.evaluate(() => ['meridional', 'beta', 'thickness', 'b2b', 'passage', 'spanwise', 'three', 'table']
    .map((id) => { const r = document.getElementById(id).getBoundingClientRect(); return { id, x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) }; }));
  const cdp = await page.createCDPSession();
  const frames = [];
  cdp.on('Page.screencastFrame', (f) => {
    frames.push({ time: f.metadata.timestamp, data: f.data });
    cdp.send('Page.screencastFrameAck', { sessionId: f.sessionId }).catch(() => {});
  });
  await cdp.send('Page.startScreencast', { format: 'png', everyNthFrame: 1 });
  // The page as loaded: a first frame to compare with (a tiny scroll makes the compositor send
  // one where nothing moves).
  while (!frames.length) {
    await page.evaluate(() => { document.getElementById('fields').scrollTop ^= 1; });
    await new Promise((r) => setTimeout(r, 50));
  }
  const settle = () => new Promise((r) => setTimeout(r, 400));
  const prints = (f) => { const d = decodePng(Buffer.from(f.data, 'base64')); return views.map((v) => fingerprint(d, v)); };
  // One change: the input event's time (epoch seconds, as the frames'), then the first frame
  // in which every view that differs once all is drawn differs from the frame before it.
  async function change(key, value) {
    await settle();
    const before = frames.length ? prints(frames.at(-1)) : null;
    const from = frames.length;
    const sent = await page.evaluate((k, v) => {
      const s = document.querySelector(`input[type=range][data-key="${k}"]`);
      s.value = v;
      const t = (performance.timeOrigin + performance.now()) / 1000;
      s.dispatchEvent(new Event('input', { bubbles: true }));
      return t;
    }, key, value);
    await settle();
    const after = prints(frames.at(-1));
    const moved = views.map((_, i) => before && before[i] !== after[i]);
    for (let i = from; i < frames.length; ++i) {
      const p = prints(frames[i]);
      if (moved.every((m, j) => !m || p[j] !== before[j])) return (frames[i].time - sent) * 1000;
    }
    return NaN;
  }
  const first = await change('angles.front', 0.31);
  console.log(`first change after load: ${first.toFixed(1)} ms`);
  for (const [key, base, step] of [['angles.front', 0.3, 0.004], ['blade.count', 24, 1], ['stacking.s', 0.5, 0.01]]) {
    const times = [];
    for (let i = 0; i < 20; ++i) times.push(await change(key, base + step * ((i % 2) ? -1 - i % 3 : 1 + i % 3)));
    times.sort((a, b) => a - b);
    console.log(`${key}: median ${times[10].toFixed(1)} ms, slowest ${times[19].toFixed(1)} ms over 20 changes`);
  }
  await cdp.send('Page.stopScreencast');
} finally {
  await browser.close();
  server.kill('SIGINT');
  rmSync(dir, { recursive: true, force: true });
}
