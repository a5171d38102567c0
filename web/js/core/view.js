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

/** What "fit" must show: the table, and any piece on it that hangs over its sides. */
export function frameBox(state) {
  const onTable = [];
  state.pieces.forEach((p, i) => {
    if (!p.h) onTable.push(i);
  });
  return unionBox(state.table, piecesBox(state, onTable));
}

/** Pieces narrower than this (CSS pixels) are hard to tell apart. */
export const READABLE_PX = 40;

/**
 * The first view of a puzzle: the whole table when its pieces show at least
 * `minPx` wide that way; else pieces `minPx` wide (a little over), with the
 * board's top-left corner and the tray beside it in sight and the rest of
 * the table left for panning.
 */
export function startView(state, box, screen, minPx = READABLE_PX) {
  const fit = fitView(box, screen);
  const cell = Math.min(state.pw, state.ph);
  if (cell / fit.scale >= minPx) return fit;
  const scale = cell / (minPx * 1.1);
  const { width, height, inset = { top: 0, bottom: 0 } } = screen;
  const usableH = height - inset.top - inset.bottom;
  // the board's corner a third of the way in, so tray pieces show left of and above it
  const view = {
    cx: (width / 2 - width * 0.34) * scale,
    cy: (usableH / 2 - usableH * 0.3) * scale - ((inset.top - inset.bottom) / 2) * scale,
    scale,
  };
  return clampView(view, box, screen);
}

/**
 * The view zoomed by `factor` (above 1: closer) about the screen point
 * (px, py), measured from the canvas's top-left corner: the world point
 * under it stays under it. The scale stays within [minScale, maxScale].
 */
export function zoomView(view, screen, px, py, factor, minScale, maxScale) {
  const scale = Math.min(maxScale, Math.max(minScale, view.scale / factor));
  const ox = px - screen.width / 2;
  const oy = py - screen.height / 2;
  const wx = view.cx + ox * view.scale;
  const wy = view.cy + oy * view.scale;
  return { ...view, cx: wx - ox * scale, cy: wy - oy * scale, scale };
}

/**
 * How fast (CSS pixels per frame, as a pan offset) the view pans while a
 * piece is dragged at (x, y) near the edge of `rect` ({ left, top, right,
 * bottom }): nothing further in than `margin`, up to `speed` at the edge.
 * Positive dx shows more of the left, as `panBy` does.
 */
export function edgePush(x, y, rect, margin = 32, speed = 18) {
  const push = (d) => (d >= margin ? 0 : (speed * (margin - Math.max(0, d))) / margin);
  return {
    dx: push(x - rect.left) - push(rect.right - x),
    dy: push(y - rect.top) - push(rect.bottom - y),
  };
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

/** Screen pixels of the table that always stay in sight. */
const KEEP_PX = 120;

/**
 * Keeps the table in sight: with a screen, at least KEEP_PX of the box stay
 * on it each way (or the whole box, if smaller); without one, the centre of
 * the view stays over the box.
 */
export function clampView(view, box, screen = null) {
  let rx = 0;
  let ry = 0;
  if (screen) {
    rx = Math.max(0, screen.width / 2 - KEEP_PX) * view.scale;
    ry = Math.max(0, screen.height / 2 - KEEP_PX) * view.scale;
  }
  return {
    ...view,
    cx: Math.min(box.x + box.w + rx, Math.max(box.x - rx, view.cx)),
    cy: Math.min(box.y + box.h + ry, Math.max(box.y - ry, view.cy)),
  };
}
