// Cutting a picture into jigsaw pieces: the grid, the random tab shapes, and
// each piece's outline as plain path data (no DOM, no three.js here).

import { createRng } from './prng.js';

export const MIN_PIECES = 12;
export const MAX_PIECES = 300;
export const DEFAULT_PIECES = 48;
/** Longer side of the board, in world units. */
export const BOARD_SIZE = 1000;
/** How far a tab may reach outside its cell, as a share of the shorter cell side. */
export const TAB_REACH = 0.3;

export function clampCount(n) {
  const v = Math.round(Number(n));
  if (!Number.isFinite(v)) return DEFAULT_PIECES;
  return Math.min(MAX_PIECES, Math.max(MIN_PIECES, v));
}

/**
 * Picks columns x rows for about `count` pieces on a picture of the given
 * aspect (width / height), keeping pieces close to square and the total
 * within MIN_PIECES..MAX_PIECES.
 */
export function chooseGrid(count, aspect) {
  const want = clampCount(count);
  const a = Number.isFinite(aspect) && aspect > 0 ? Math.min(8, Math.max(1 / 8, aspect)) : 1;
  let best = null;
  for (let cols = 2; cols <= 60; cols++) {
    for (let rows = 2; rows <= 60; rows++) {
      const n = cols * rows;
      if (n < MIN_PIECES || n > MAX_PIECES) continue;
      const pieceAspect = (a * rows) / cols;
      const score = Math.abs(Math.log(n / want)) * 3 + Math.abs(Math.log(pieceAspect));
      if (!best || score < best.score) best = { cols, rows, score };
    }
  }
  return { cols: best.cols, rows: best.rows };
}

/** Board size in world units for a picture aspect: the longer side is BOARD_SIZE. */
export function boardSize(aspect) {
  const a = Number.isFinite(aspect) && aspect > 0 ? aspect : 1;
  return a >= 1
    ? { boardW: BOARD_SIZE, boardH: BOARD_SIZE / a }
    : { boardW: BOARD_SIZE * a, boardH: BOARD_SIZE };
}

function randomEdge(rng) {
  return {
    s: rng.sign(), // which side the tab bulges to
    o: rng.range(-0.06, 0.06), // tab position along the edge
    w: rng.range(0.065, 0.085), // neck half-width
    r: rng.range(0.12, 0.14), // knob half-width
    h: rng.range(0.23, 0.27), // tab height
    j1: rng.range(-0.02, 0.02), // wobble of the flat parts
    j2: rng.range(-0.02, 0.02),
  };
}

/**
 * The cut of a puzzle. h[r][c] is the edge above row r (r >= 1) of column c,
 * v[r][c] is the edge left of column c (c >= 1) in row r; border edges are null.
 */
export function makeCut({ seed, cols, rows, boardW, boardH }) {
  const rng = createRng(seed);
  const h = [];
  const v = [];
  for (let r = 0; r < rows; r++) {
    h.push([]);
    v.push([]);
    for (let c = 0; c < cols; c++) {
      h[r].push(r > 0 ? randomEdge(rng) : null);
      v[r].push(c > 0 ? randomEdge(rng) : null);
    }
  }
  return { cols, rows, pw: boardW / cols, ph: boardH / rows, boardW, boardH, h, v };
}

/**
 * Canonical edge from (0,0) to (L,0) as a start point and segments, with the
 * tab bulging towards +v. `S` is the shorter cell side (sizes the knob).
 */
function edgeSegments(e, L, S) {
  if (!e) return [{ t: 'L', p: [L, 0] }];
  const c = L / 2 + e.o * S;
  const w = e.w * S;
  const r = e.r * S;
  const h = e.h * S;
  return [
    { t: 'C', c1: [(c - w) * 0.45, e.j1 * S], c2: [c - w - 0.012 * S, -0.075 * h], p: [c - w, 0] },
    { t: 'C', c1: [c - w + 0.04 * S, 0.25 * h], c2: [c - r, 0.35 * h], p: [c - r, 0.62 * h] },
    { t: 'C', c1: [c - r, 0.85 * h], c2: [c - 0.55 * r, h], p: [c, h] },
    { t: 'C', c1: [c + 0.55 * r, h], c2: [c + r, 0.85 * h], p: [c + r, 0.62 * h] },
    { t: 'C', c1: [c + r, 0.35 * h], c2: [c + w - 0.04 * S, 0.25 * h], p: [c + w, 0] },
    { t: 'C', c1: [c + w + 0.012 * S, -0.075 * h], c2: [L - (L - c - w) * 0.45, e.j2 * S], p: [L, 0] },
  ];
}

function mapSegments(start, segs, f) {
  return {
    start: f(start),
    segs: segs.map((s) => (s.t === 'L' ? { t: 'L', p: f(s.p) } : { t: 'C', c1: f(s.c1), c2: f(s.c2), p: f(s.p) })),
  };
}

function reversePath({ start, segs }) {
  const points = [start, ...segs.map((s) => s.p)];
  const out = [];
  for (let i = segs.length - 1; i >= 0; i--) {
    const s = segs[i];
    const to = points[i];
    out.push(s.t === 'L' ? { t: 'L', p: to } : { t: 'C', c1: s.c2, c2: s.c1, p: to });
  }
  return { start: points[points.length - 1], segs: out };
}

export function pieceRowCol(cut, index) {
  return { row: Math.floor(index / cut.cols), col: index % cut.cols };
}

export function isEdgePiece(cut, index) {
  const { row, col } = pieceRowCol(cut, index);
  return row === 0 || col === 0 || row === cut.rows - 1 || col === cut.cols - 1;
}

/**
 * Outline of one piece, clockwise on screen (y down), in coordinates local to
 * the piece's cell (0,0 = the cell's top-left corner). Returns
 * { start:[x,y], segs:[{t:'L',p}|{t:'C',c1,c2,p}] } ending back at start.
 */
export function piecePath(cut, index) {
  const { row, col } = pieceRowCol(cut, index);
  const { pw, ph } = cut;
  const S = Math.min(pw, ph);
  const sides = [];
  // top: left to right, the canonical direction of a horizontal edge
  const top = cut.h[row][col];
  sides.push(mapSegments([0, 0], edgeSegments(top, pw, S), ([u, v]) => [u, (top ? top.s : 1) * v]));
  // right: top to bottom, canonical direction of a vertical edge
  const right = col < cut.cols - 1 ? cut.v[row][col + 1] : null;
  sides.push(mapSegments([0, 0], edgeSegments(right, ph, S), ([u, v]) => [pw + (right ? right.s : 1) * v, u]));
  // bottom: the lower neighbour's top edge, walked backwards
  const bottom = row < cut.rows - 1 ? cut.h[row + 1][col] : null;
  sides.push(reversePath(mapSegments([0, 0], edgeSegments(bottom, pw, S), ([u, v]) => [u, ph + (bottom ? bottom.s : 1) * v])));
  // left: this cell's own vertical edge, walked backwards
  const left = cut.v[row][col];
  sides.push(reversePath(mapSegments([0, 0], edgeSegments(left, ph, S), ([u, v]) => [(left ? left.s : 1) * v, u])));
  return { start: [0, 0], segs: sides.flatMap((s) => s.segs) };
}

function bezier(p0, c1, c2, p1, t) {
  const m = 1 - t;
  const a = m * m * m;
  const b = 3 * m * m * t;
  const c = 3 * m * t * t;
  const d = t * t * t;
  return [a * p0[0] + b * c1[0] + c * c2[0] + d * p1[0], a * p0[1] + b * c1[1] + c * c2[1] + d * p1[1]];
}

/** Flattens a path into a polygon (without repeating the first point). */
export function pathToPolygon(path, steps = 8) {
  const pts = [path.start];
  let cur = path.start;
  for (const s of path.segs) {
    if (s.t === 'L') pts.push(s.p);
    else for (let i = 1; i <= steps; i++) pts.push(bezier(cur, s.c1, s.c2, s.p, i / steps));
    cur = s.p;
  }
  const last = pts[pts.length - 1];
  if (Math.abs(last[0] - pts[0][0]) < 1e-9 && Math.abs(last[1] - pts[0][1]) < 1e-9) pts.pop();
  return pts;
}

/** Even-odd point in polygon test. */
export function pointInPolygon(poly, x, y) {
  let inside = false;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
    const [xi, yi] = poly[i];
    const [xj, yj] = poly[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

/** Signed area of a polygon (positive = clockwise on a y-down screen). */
export function polygonArea(poly) {
  let a = 0;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) a += poly[j][0] * poly[i][1] - poly[i][0] * poly[j][1];
  return a / 2;
}
