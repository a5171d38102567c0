// A gentle confetti shower over the table when a puzzle is finished.

import { reducedMotion } from './desktop.js';

const COLOURS = ['#ffcf70', '#ff9f68', '#f7e1b5', '#9fd39b', '#f28f8f', '#ffe08a'];

export function confetti(host, ms = 4200) {
  if (reducedMotion()) return Promise.resolve();
  const canvas = document.createElement('canvas');
  canvas.className = 'confetti';
  host.appendChild(canvas);
  const dpr = Math.min(window.devicePixelRatio || 1, 2);
  const w = host.clientWidth;
  const h = host.clientHeight;
  canvas.width = Math.round(w * dpr);
  canvas.height = Math.round(h * dpr);
  const ctx = canvas.getContext('2d');
  ctx.scale(dpr, dpr);
  const bits = Array.from({ length: Math.round(Math.min(160, w / 7)) }, () => ({
    x: Math.random() * w,
    y: -h * 0.35 + Math.random() * h * 0.75,
    vx: (Math.random() - 0.5) * 40,
    vy: 90 + Math.random() * 110,
    r: Math.random() * Math.PI,
    vr: (Math.random() - 0.5) * 6,
    s: 5 + Math.random() * 6,
    c: COLOURS[Math.floor(Math.random() * COLOURS.length)],
  }));
  const start = performance.now();
  let last = start;
  return new Promise((resolve) => {
    const step = (now) => {
      const dt = Math.min(0.05, (now - last) / 1000);
      last = now;
      const t = (now - start) / ms;
      ctx.clearRect(0, 0, w, h);
      ctx.globalAlpha = t > 0.75 ? Math.max(0, (1 - t) / 0.25) : 1;
      for (const b of bits) {
        b.x += (b.vx + Math.sin(now / 400 + b.r) * 20) * dt;
        b.y += b.vy * dt;
        b.r += b.vr * dt;
        ctx.save();
        ctx.translate(b.x, b.y);
        ctx.rotate(b.r);
        ctx.fillStyle = b.c;
        ctx.fillRect(-b.s / 2, -b.s / 4, b.s, b.s / 2);
        ctx.restore();
      }
      if (t < 1 && canvas.isConnected) requestAnimationFrame(step);
      else {
        canvas.remove();
        resolve();
      }
    };
    requestAnimationFrame(step);
  });
}
