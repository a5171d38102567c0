// The camera over the table as plain numbers: a view is { cx, cy, scale },
// the world point at the centre of the canvas and world units per CSS pixel.
// A screen is { width, height, inset: { top, bottom } }, the insets being
// the CSS pixels that bars cover.

import { piecesBox } from './board.js';

const MARGIN_PX = 12;

export function unionBox(a, b) {
  if (!a) return b;
  if (!b) return a;
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, w: Math.max(a.x + a.w, b.x + b.w) - x, h: Math.max(a.y + a.h, b.y + b.h) - y };
}

/** What "fit" must show: the table, and any piece that hangs over its sides. */
export function frameBox(state) {
  return unionBox(state.table, piecesBox(state, state.pieces.map((_, i) => i)));
}

/** The view that shows `box` whole in the part of the screen the bars leave free. */
export function fitView(box, { width, height, inset = { top: 0, bottom: 0 } }) {
  const usableW = Math.max(50, width - 2 * MARGIN_PX);
  const usableH = Math.max(50, height - inset.top - inset.bottom - MARGIN_PX);
  const scale = Math.max(box.w / usableW, box.h / usableH) * 1.02;
  return {
    cx: box.x + box.w / 2,
    // shift so the box is centred between the bars
    cy: box.y + box.h / 2 - ((inset.top - inset.bottom) / 2) * scale,
    scale,
  };
}

/** The world rectangle visible between the bars. */
export function visibleBox(view, { width, height, inset = { top: 0, bottom: 0 } }) {
  const { cx, cy, scale } = view;
  return {
    x: cx - (width / 2) * scale,
    y: cy + (inset.top - height / 2) * scale,
    w: width * scale,
    h: (height - inset.top - inset.bottom) * scale,
  };
}

/** Keeps the centre of the view over the box, so the table cannot be lost. */
export function clampView(view, box) {
  return {
    ...view,
    cx: Math.min(box.x + box.w, Math.max(box.x, view.cx)),
    cy: Math.min(box.y + box.h, Math.max(box.y, view.cy)),
  };
}
