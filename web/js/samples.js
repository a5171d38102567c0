// Built-in sample pictures, painted on a canvas at any size so the app ships
// no image files. Each painting is seeded, so a saved game gets the same
// picture back.

import { createRng } from './core/prng.js';

export const SAMPLES = [
  { id: 'sample:grove', name: 'Pomelo grove', aspect: 4 / 3, paint: paintGrove },
  { id: 'sample:citrus', name: 'Citrus table', aspect: 1, paint: paintCitrus },
  { id: 'sample:harbour', name: 'Harbour town', aspect: 3 / 2, paint: paintHarbour },
  { id: 'sample:balloons', name: 'Balloon morning', aspect: 3 / 4, paint: paintBalloons },
];

export function sampleById(id) {
  return SAMPLES.find((s) => s.id === id) || null;
}

/**
 * Paints a sample on a new canvas whose longer side is `long` pixels. The canvas is drawn on the
 * CPU (`willReadFrequently`): each one is painted once and then only read (a thumbnail's JPEG,
 * the table's texture, the picture P shows), and on a software GL a canvas drawn through the GL
 * took seconds for its first read.
 */
export function renderSample(sample, long = 1600) {
  const w = Math.round(sample.aspect >= 1 ? long : long * sample.aspect);
  const h = Math.round(sample.aspect >= 1 ? long / sample.aspect : long);
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  sample.paint(ctx, w, h, createRng(sample.id));
  return canvas;
}

function vgrad(ctx, y0, y1, stops) {
  const g = ctx.createLinearGradient(0, y0, 0, y1);
  stops.forEach(([at, c]) => g.addColorStop(at, c));
  return g;
}

function circle(ctx, x, y, r, fill) {
  ctx.beginPath();
  ctx.arc(x, y, r, 0, Math.PI * 2);
  ctx.fillStyle = fill;
  ctx.fill();
}

function hill(ctx, w, h, base, amp, waves, phase, fill) {
  ctx.beginPath();
  ctx.moveTo(0, h);
  for (let x = 0; x <= w; x += w / 80) {
    const t = x / w;
    ctx.lineTo(x, base - amp * (Math.sin(t * Math.PI * waves + phase) * 0.6 + Math.sin(t * Math.PI * waves * 2.3 + phase * 2) * 0.4));
  }
  ctx.lineTo(w, h);
  ctx.closePath();
  ctx.fillStyle = fill;
  ctx.fill();
}

function paintGrove(ctx, w, h, rng) {
  const u = w / 100;
  ctx.fillStyle = vgrad(ctx, 0, h * 0.6, [[0, '#7fb3c8'], [0.45, '#f6d59a'], [1, '#f59b63']]);
  ctx.fillRect(0, 0, w, h);
  // sun with glow
  const sx = w * 0.68;
  const sy = h * 0.36;
  const glow = ctx.createRadialGradient(sx, sy, 0, sx, sy, u * 30);
  glow.addColorStop(0, 'rgba(255,240,200,0.95)');
  glow.addColorStop(0.25, 'rgba(255,214,140,0.6)');
  glow.addColorStop(1, 'rgba(255,180,120,0)');
  ctx.fillStyle = glow;
  ctx.fillRect(0, 0, w, h);
  circle(ctx, sx, sy, u * 7, '#fff1c9');
  // soft clouds
  for (let i = 0; i < 6; i++) {
    const cx = rng.range(0, w);
    const cy = rng.range(h * 0.05, h * 0.28);
    for (let k = 0; k < 5; k++) circle(ctx, cx + (k - 2) * u * 3.2, cy + rng.range(-u, u), u * rng.range(2.2, 4), 'rgba(255,244,230,0.55)');
  }
  hill(ctx, w, h, h * 0.55, h * 0.06, 2.2, 0.4, '#9c8fb3');
  hill(ctx, w, h, h * 0.6, h * 0.05, 3.1, 1.7, '#8aa36b');
  hill(ctx, w, h, h * 0.68, h * 0.05, 2.4, 2.9, '#6f9450');
  // orchard rows, far to near
  for (let row = 0; row < 5; row++) {
    const y = h * (0.62 + row * 0.085);
    const r = u * (2 + row * 1.5);
    const step = r * 2.6;
    const shade = ['#4f7a3a', '#487536', '#3f6c2f', '#356128', '#2b5521'][row];
    for (let x = -step + rng.range(0, step); x < w + step; x += step * rng.range(0.9, 1.15)) {
      ctx.fillStyle = 'rgba(60,40,20,0.35)';
      ctx.beginPath();
      ctx.ellipse(x + r * 0.2, y + r * 0.95, r * 1.05, r * 0.28, 0, 0, Math.PI * 2);
      ctx.fill();
      ctx.fillStyle = '#6b4a2c';
      ctx.fillRect(x - r * 0.12, y, r * 0.24, r * 0.9);
      circle(ctx, x, y - r * 0.2, r, shade);
      circle(ctx, x - r * 0.3, y - r * 0.45, r * 0.6, 'rgba(150,200,110,0.35)');
      const fruits = 3 + rng.int(4);
      for (let f = 0; f < fruits; f++) {
        const a = rng.range(0, Math.PI * 2);
        const d = rng.range(0.2, 0.75) * r;
        circle(ctx, x + Math.cos(a) * d, y - r * 0.2 + Math.sin(a) * d, r * 0.16, rng.next() < 0.5 ? '#f2d64b' : '#e9b93a');
      }
    }
  }
  // path and grass in front
  ctx.fillStyle = 'rgba(222,178,120,0.85)';
  ctx.beginPath();
  ctx.moveTo(w * 0.42, h);
  ctx.quadraticCurveTo(w * 0.5, h * 0.8, w * 0.56, h * 0.66);
  ctx.quadraticCurveTo(w * 0.6, h * 0.8, w * 0.7, h);
  ctx.fill();
  ctx.strokeStyle = 'rgba(40,80,30,0.6)';
  ctx.lineWidth = u * 0.25;
  for (let i = 0; i < 260; i++) {
    const x = rng.range(0, w);
    const y = rng.range(h * 0.9, h);
    ctx.beginPath();
    ctx.moveTo(x, y);
    ctx.lineTo(x + rng.range(-u, u), y - rng.range(u, u * 3));
    ctx.stroke();
  }
}

function paintCitrus(ctx, w, h, rng) {
  const u = w / 100;
  // gingham cloth
  ctx.fillStyle = '#f7efe2';
  ctx.fillRect(0, 0, w, h);
  const band = u * 5;
  ctx.fillStyle = 'rgba(196,72,58,0.32)';
  for (let x = 0; x < w; x += band * 2) ctx.fillRect(x, 0, band, h);
  for (let y = 0; y < h; y += band * 2) ctx.fillRect(0, y, w, band);
  const fruits = [
    ['#f4a259', '#fbd3a3', '#ef8b3a'],
    ['#f06b6b', '#ffd0c4', '#e34f57'],
    ['#f2d64b', '#fdf0b5', '#e7c22f'],
    ['#9dc35b', '#e4f1c4', '#7fae3e'],
    ['#f58b8b', '#ffe1d6', '#ea6b6b'],
  ];
  const spots = [];
  for (let tries = 0; tries < 400 && spots.length < 11; tries++) {
    const r = u * rng.range(9, 15);
    const x = rng.range(r * 0.6, w - r * 0.6);
    const y = rng.range(r * 0.6, h - r * 0.6);
    if (spots.every((s) => Math.hypot(s.x - x, s.y - y) > (s.r + r) * 0.92)) spots.push({ x, y, r });
  }
  for (const { x, y, r } of spots) {
    // leaf
    ctx.fillStyle = '#4d8a3c';
    ctx.beginPath();
    const a = rng.range(0, Math.PI * 2);
    ctx.ellipse(x + Math.cos(a) * r * 1.05, y + Math.sin(a) * r * 1.05, r * 0.5, r * 0.2, a, 0, Math.PI * 2);
    ctx.fill();
    ctx.fillStyle = 'rgba(80,40,20,0.25)';
    ctx.beginPath();
    ctx.ellipse(x + r * 0.08, y + r * 0.1, r * 1.02, r * 1.02, 0, 0, Math.PI * 2);
    ctx.fill();
    const [rind, pith, flesh] = fruits[rng.int(fruits.length)];
    circle(ctx, x, y, r, rind);
    circle(ctx, x, y, r * 0.9, pith);
    const segs = 9 + rng.int(4);
    const turn = rng.range(0, Math.PI);
    for (let i = 0; i < segs; i++) {
      const a0 = turn + (i / segs) * Math.PI * 2 + 0.05;
      const a1 = turn + ((i + 1) / segs) * Math.PI * 2 - 0.05;
      ctx.beginPath();
      ctx.moveTo(x + Math.cos((a0 + a1) / 2) * r * 0.1, y + Math.sin((a0 + a1) / 2) * r * 0.1);
      ctx.arc(x, y, r * 0.82, a0, a1);
      ctx.closePath();
      ctx.fillStyle = flesh;
      ctx.fill();
      // juicy highlights
      for (let k = 0; k < 3; k++) {
        const aa = rng.range(a0, a1);
        const dd = rng.range(0.35, 0.75) * r;
        circle(ctx, x + Math.cos(aa) * dd, y + Math.sin(aa) * dd, r * 0.035, 'rgba(255,255,255,0.45)');
      }
    }
    circle(ctx, x, y, r * 0.07, pith);
  }
}

function paintHarbour(ctx, w, h, rng) {
  const u = w / 100;
  ctx.fillStyle = vgrad(ctx, 0, h * 0.5, [[0, '#8cc3dc'], [1, '#f3e2c0']]);
  ctx.fillRect(0, 0, w, h);
  hill(ctx, w, h, h * 0.4, h * 0.06, 1.6, 0.8, '#95ab8a');
  const colours = ['#e76f51', '#f4a261', '#e9c46a', '#2a9d8f', '#8ab17d', '#d97d9c', '#6d8fd1', '#f1dca7'];
  const waterline = h * 0.66;
  let x = -u * 2;
  const houses = [];
  while (x < w) {
    const hw = u * rng.range(7, 11);
    const hh = h * rng.range(0.16, 0.27);
    houses.push({ x, hw, hh, c: colours[rng.int(colours.length)], roof: rng.next() < 0.6 });
    x += hw;
  }
  const drawHouses = (flip) => {
    for (const s of houses) {
      const top = waterline - s.hh;
      ctx.save();
      if (flip) {
        ctx.translate(0, waterline * 2);
        ctx.scale(1, -1);
      }
      ctx.fillStyle = s.c;
      ctx.fillRect(s.x, top, s.hw, s.hh);
      ctx.fillStyle = '#a0523d';
      ctx.beginPath();
      if (s.roof) {
        ctx.moveTo(s.x - u * 0.4, top);
        ctx.lineTo(s.x + s.hw / 2, top - s.hw * 0.45);
        ctx.lineTo(s.x + s.hw + u * 0.4, top);
      } else {
        ctx.rect(s.x - u * 0.3, top - u * 1.2, s.hw + u * 0.6, u * 1.2);
      }
      ctx.fill();
      const cols = Math.max(2, Math.floor(s.hw / (u * 3)));
      const rows = Math.max(2, Math.floor(s.hh / (u * 4.2)));
      for (let i = 0; i < cols; i++) {
        for (let j = 0; j < rows - 1; j++) {
          const wx = s.x + (s.hw / cols) * (i + 0.3);
          const wy = top + u * 1.5 + j * u * 4.2;
          ctx.fillStyle = '#fdf6e3';
          ctx.fillRect(wx - u * 0.2, wy - u * 0.2, (s.hw / cols) * 0.4 + u * 0.4, u * 2.6);
          ctx.fillStyle = '#35506b';
          ctx.fillRect(wx, wy, (s.hw / cols) * 0.4, u * 2.2);
        }
      }
      ctx.fillStyle = '#5a3a2a';
      ctx.fillRect(s.x + s.hw * 0.4, waterline - u * 3.4, s.hw * 0.2, u * 3.4);
      ctx.restore();
    }
  };
  drawHouses(false);
  // water with the town mirrored in it
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, waterline, w, h - waterline);
  ctx.clip();
  ctx.fillStyle = '#3f7f9b';
  ctx.fillRect(0, waterline, w, h - waterline);
  ctx.globalAlpha = 0.4;
  drawHouses(true);
  ctx.globalAlpha = 1;
  ctx.fillStyle = 'rgba(40,100,130,0.35)';
  ctx.fillRect(0, waterline, w, h - waterline);
  ctx.strokeStyle = 'rgba(255,255,255,0.35)';
  ctx.lineWidth = u * 0.3;
  for (let i = 0; i < 140; i++) {
    const wx = rng.range(0, w);
    const wy = rng.range(waterline + u, h);
    ctx.beginPath();
    ctx.moveTo(wx, wy);
    ctx.lineTo(wx + rng.range(u, u * 5), wy);
    ctx.stroke();
  }
  ctx.restore();
  ctx.fillStyle = '#6b4b34';
  ctx.fillRect(0, waterline - u * 0.6, w, u * 1.2);
  // boats
  for (let i = 0; i < 4; i++) {
    const bx = rng.range(u * 8, w - u * 8);
    const by = rng.range(waterline + u * 6, h - u * 4);
    const bw = u * rng.range(7, 11);
    ctx.fillStyle = colours[rng.int(colours.length)];
    ctx.beginPath();
    ctx.moveTo(bx - bw / 2, by);
    ctx.lineTo(bx + bw / 2, by);
    ctx.lineTo(bx + bw * 0.35, by + u * 2.2);
    ctx.lineTo(bx - bw * 0.35, by + u * 2.2);
    ctx.fill();
    ctx.fillStyle = '#fdf6e3';
    ctx.beginPath();
    ctx.moveTo(bx, by - u * 0.3);
    ctx.lineTo(bx, by - bw * 0.8);
    ctx.lineTo(bx + bw * 0.4, by - u * 0.6);
    ctx.fill();
  }
}

function paintBalloons(ctx, w, h, rng) {
  const u = w / 100;
  ctx.fillStyle = vgrad(ctx, 0, h, [[0, '#5f8fc4'], [0.55, '#f7c99b'], [0.8, '#f3a774'], [1, '#b7734f']]);
  ctx.fillRect(0, 0, w, h);
  for (let i = 0; i < 9; i++) {
    const cx = rng.range(0, w);
    const cy = rng.range(h * 0.05, h * 0.6);
    for (let k = 0; k < 6; k++) circle(ctx, cx + (k - 2.5) * u * 4, cy + rng.range(-u * 1.5, u * 1.5), u * rng.range(3, 6), 'rgba(255,246,236,0.35)');
  }
  hill(ctx, w, h, h * 0.86, h * 0.03, 2.4, 0.3, '#7c6a8a');
  hill(ctx, w, h, h * 0.92, h * 0.025, 3.3, 1.4, '#4e5d3c');
  const palettes = [
    ['#e63946', '#f1faee'], ['#f4a261', '#2a9d8f'], ['#ffb703', '#fb8500'],
    ['#8338ec', '#ffbe0b'], ['#06d6a0', '#118ab2'], ['#ef476f', '#ffd166'],
  ];
  const balloons = [];
  for (let i = 0; i < 7; i++) balloons.push({ x: rng.range(u * 12, w - u * 12), y: rng.range(h * 0.12, h * 0.75), r: u * rng.range(6, 16) });
  balloons.sort((a, b) => a.r - b.r);
  for (const b of balloons) {
    const [c1, c2] = palettes[rng.int(palettes.length)];
    const body = () => {
      ctx.beginPath();
      ctx.moveTo(b.x, b.y + b.r * 1.25);
      ctx.bezierCurveTo(b.x - b.r * 0.6, b.y + b.r * 0.9, b.x - b.r * 1.1, b.y + b.r * 0.3, b.x - b.r, b.y - b.r * 0.2);
      ctx.bezierCurveTo(b.x - b.r * 0.9, b.y - b.r * 1.25, b.x + b.r * 0.9, b.y - b.r * 1.25, b.x + b.r, b.y - b.r * 0.2);
      ctx.bezierCurveTo(b.x + b.r * 1.1, b.y + b.r * 0.3, b.x + b.r * 0.6, b.y + b.r * 0.9, b.x, b.y + b.r * 1.25);
      ctx.closePath();
    };
    ctx.save();
    body();
    ctx.fillStyle = c1;
    ctx.fill();
    ctx.clip();
    ctx.fillStyle = c2;
    for (let k = -3; k <= 3; k += 2) {
      ctx.beginPath();
      ctx.ellipse(b.x, b.y, Math.abs(k) * b.r * 0.28 + b.r * 0.14, b.r * 1.4, 0, 0, Math.PI * 2);
      ctx.ellipse(b.x, b.y, Math.max(1, Math.abs(k) * b.r * 0.28 - b.r * 0.14), b.r * 1.4, 0, 0, Math.PI * 2, true);
      ctx.fill();
    }
    const shade = ctx.createRadialGradient(b.x - b.r * 0.4, b.y - b.r * 0.5, b.r * 0.1, b.x, b.y, b.r * 1.4);
    shade.addColorStop(0, 'rgba(255,255,255,0.35)');
    shade.addColorStop(1, 'rgba(40,20,10,0.3)');
    ctx.fillStyle = shade;
    ctx.fillRect(b.x - b.r * 2, b.y - b.r * 2, b.r * 4, b.r * 4);
    ctx.restore();
    ctx.strokeStyle = 'rgba(60,40,30,0.8)';
    ctx.lineWidth = Math.max(1, b.r * 0.03);
    ctx.beginPath();
    ctx.moveTo(b.x - b.r * 0.25, b.y + b.r * 1.18);
    ctx.lineTo(b.x - b.r * 0.16, b.y + b.r * 1.55);
    ctx.moveTo(b.x + b.r * 0.25, b.y + b.r * 1.18);
    ctx.lineTo(b.x + b.r * 0.16, b.y + b.r * 1.55);
    ctx.stroke();
    ctx.fillStyle = '#8a5a35';
    ctx.fillRect(b.x - b.r * 0.18, b.y + b.r * 1.55, b.r * 0.36, b.r * 0.28);
  }
}
