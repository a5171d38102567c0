// Colours of pieces, for sorting them: the dominant hue of the part of the
// picture a piece shows, and the families of hues a player names.

/** Colour families, in the order of the colour wheel; `neutral` has no clear hue. */
export const HUE_FAMILIES = [
  { key: 'red', name: 'Reds', from: 345, to: 15 },
  { key: 'orange', name: 'Oranges and browns', from: 15, to: 45 },
  { key: 'yellow', name: 'Yellows', from: 45, to: 70 },
  { key: 'green', name: 'Greens', from: 70, to: 165 },
  { key: 'cyan', name: 'Cyans', from: 165, to: 200 },
  { key: 'blue', name: 'Blues', from: 200, to: 260 },
  { key: 'purple', name: 'Purples and pinks', from: 260, to: 345 },
];
export const NEUTRAL = { key: 'neutral', name: 'Greys, whites and blacks' };

/** Saturation (0..1) below which a pixel counts as grey. */
const GREY_SAT = 0.22;
/** Brightness (0..1) below which a pixel counts as black. */
const DARK = 0.16;
/** Mean colourfulness (saturation x value, 0..1) a part needs to have a hue at all. */
const MIN_COLOURFUL = 0.08;
const BINS = 36;

/** Hue in degrees (0..360), saturation and value (0..1) of an RGB colour (0..255). */
export function hsv(r, g, b) {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const d = max - min;
  let h = 0;
  if (d > 0) {
    if (max === r) h = ((g - b) / d) % 6;
    else if (max === g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h *= 60;
    if (h < 0) h += 360;
  }
  return { h, s: max ? d / max : 0, v: max / 255 };
}

/**
 * The dominant hue (degrees) of the RGBA pixels `data` (a typed array), or
 * null when they are mostly greys, whites and blacks. Pixels weigh by how
 * colourful they are; the busiest hue bin wins, refined by the mean of it
 * and its two neighbours.
 */
export function dominantHue(data) {
  const bins = new Float64Array(BINS);
  const sums = new Float64Array(BINS);
  let weight = 0;
  let all = 0;
  for (let k = 0; k + 3 < data.length; k += 4) {
    if (data[k + 3] < 128) continue;
    all++;
    const { h, s, v } = hsv(data[k], data[k + 1], data[k + 2]);
    if (s < GREY_SAT || v < DARK) continue;
    const w = s * v;
    const b = Math.floor(h / (360 / BINS)) % BINS;
    bins[b] += w;
    sums[b] += w * h;
    weight += w;
  }
  if (!all || weight < all * MIN_COLOURFUL) return null;
  let best = 0;
  for (let b = 1; b < BINS; b++) if (bins[b] > bins[best]) best = b;
  // mean over the best bin and its neighbours, unwrapped around the best bin
  const centre = (best + 0.5) * (360 / BINS);
  let w = 0;
  let sum = 0;
  for (const b of [best - 1, best, best + 1]) {
    const k = (b + BINS) % BINS;
    if (!bins[k]) continue;
    let mean = sums[k] / bins[k];
    if (mean - centre > 180) mean -= 360;
    if (centre - mean > 180) mean += 360;
    w += bins[k];
    sum += bins[k] * mean;
  }
  return (sum / w + 360) % 360;
}

/** The family key of a hue (null: `neutral`). */
export function hueFamily(hue) {
  if (hue == null || !Number.isFinite(hue)) return NEUTRAL.key;
  const h = ((hue % 360) + 360) % 360;
  for (const f of HUE_FAMILIES) {
    if (f.from > f.to ? h >= f.from || h < f.to : h >= f.from && h < f.to) return f.key;
  }
  return NEUTRAL.key;
}

/** Every family, the neutral one last: [{ key, name }]. */
export function colourRules() {
  return [...HUE_FAMILIES.map(({ key, name }) => ({ key, name })), NEUTRAL];
}

/**
 * The dominant hue of every piece, from the RGBA pixels of the whole picture
 * scaled to `width` x `height`: piece i takes its cell of the cols x rows grid.
 */
export function pieceHues(data, width, height, cols, rows) {
  const out = [];
  for (let row = 0; row < rows; row++) {
    for (let col = 0; col < cols; col++) {
      const x0 = Math.floor((col * width) / cols);
      const x1 = Math.max(x0 + 1, Math.floor(((col + 1) * width) / cols));
      const y0 = Math.floor((row * height) / rows);
      const y1 = Math.max(y0 + 1, Math.floor(((row + 1) * height) / rows));
      const cell = new Uint8ClampedArray((x1 - x0) * (y1 - y0) * 4);
      let k = 0;
      for (let y = y0; y < y1; y++) {
        const from = (y * width + x0) * 4;
        cell.set(data.subarray(from, from + (x1 - x0) * 4), k);
        k += (x1 - x0) * 4;
      }
      out.push(dominantHue(cell));
    }
  }
  return out;
}
