// Two-dimensional views on canvases: linear axes, optionally at equal scales; and the span
// colours every view shares (and corvane's review sheet).

// One colour per span, the same in every view (and on corvane's review sheet).
export const COLOURS = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#17becf', '#8c564b',
  '#e377c2', '#bcbd22', '#7f7f7f'];
export const colour = (k) => (k < 0 ? '#b0b0b0' : COLOURS[k % COLOURS.length]);

function niceStep(span) {
  const raw = span / 5, p = 10 ** Math.floor(Math.log10(raw)), f = raw / p;
  return p * (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10);
}

export class Plot {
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
    // A range of rounding noise (a constant curve computed two ways) is no range: it is
    // padded as a constant, so that the axis steps stay above the numbers' resolution.
    const pad = (a, b) => (b - a > 1e-9 * Math.max(Math.abs(a), Math.abs(b)) ? (b - a) * 0.06
      : Math.max(Math.abs(a) * 0.05, 1e-3));
    const padX = pad(x0, x1), padY = pad(y0, y1);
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
    for (let x = Math.ceil(x0 / sx) * sx, i = 0; x <= x1 && i < 100; x += sx, ++i) {
      g.beginPath(); g.moveTo(this.X(x), top); g.lineTo(this.X(x), top + ph); g.strokeStyle = '#eee'; g.stroke();
      g.fillText(+x.toPrecision(6), this.X(x), top + ph + 12);
    }
    g.textAlign = 'right';
    for (let y = Math.ceil(y0 / sy) * sy, i = 0; y <= y1 && i < 100; y += sy, ++i) {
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

