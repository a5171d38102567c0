// Cutting a picture into jigsaw pieces: the grid, the random tab shapes, and
// each piece's outline as plain path data (no DOM, no three.js here).

import { createRng } from './prng.js';

export const MIN_PIECES = 12;
export const MAX_PIECES = 1000;
export const DEFAULT_PIECES = 48;
/** The sizes offered for a new puzzle; the exact count depends on the picture's shape. */
export const PRESETS = [24, 48, 100, 150, 200, 300, 500, 750, 1000];
/** Cut styles: `classic` tabs, gentler `easy` ones, and an `irregular` grid. */
export const CUT_STYLES = ['classic', 'easy', 'irregular'];
export const DEFAULT_STYLE = 'classic';
/** Largest grid side: a 1000-piece puzzle of a very long picture. */
const MAX_SIDE = 120;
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
  for (let cols = 2; cols <= MAX_SIDE; cols++) {
    for (let rows = 2; rows <= MAX_SIDE; rows++) {
      const n = cols * rows;
      if (n < MIN_PIECES || n > MAX_PIECES) continue;
      const pieceAspect = (a * rows) / cols;
      const score = Math.abs(Math.log(n / want)) * 3 + Math.abs(Math.log(pieceAspect));
      if (!best || score < best.score) best = { cols, rows, score };
    }
  }
  return { cols: best.cols, rows: best.rows };
}

/**
 * The preset sizes for a picture: [{ target, cols, rows, count }], where
 * `count` is the exact number of pieces; presets that come out the same are
 * listed once.
 */
export function presetGrids(aspect) {
  const out = [];
  for (const target of PRESETS) {
    const { cols, rows } = chooseGrid(target, aspect);
    if (!out.some((p) => p.count === cols * rows)) out.push({ target, cols, rows, count: cols * rows });
  }
  return out;
}

/** The preset nearest to a wanted count (by ratio), e.g. an old setting of 37. */
export function nearestPreset(count) {
  const want = clampCount(count);
  return PRESETS.reduce((best, p) => (Math.abs(Math.log(p / want)) < Math.abs(Math.log(best / want)) ? p : best));
}

export function isStyle(style) {
  return CUT_STYLES.includes(style);
}

/** Board size in world units for a picture aspect: the longer side is BOARD_SIZE. */
export function boardSize(aspect) {
  const a = Number.isFinite(aspect) && aspect > 0 ? aspect : 1;
  return a >= 1
    ? { boardW: BOARD_SIZE, boardH: BOARD_SIZE / a }
    : { boardW: BOARD_SIZE * a, boardH: BOARD_SIZE };
}

function classicEdge(rng) {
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

/** A rounder, shallower tab with a wide neck: easy to read at a glance. */
function easyEdge(rng) {
  return {
    s: rng.sign(),
    o: rng.range(-0.03, 0.03),
    w: rng.range(0.1, 0.11),
    r: rng.range(0.15, 0.16),
    h: rng.range(0.19, 0.21),
    j1: 0,
    j2: 0,
  };
}

/** Share of a cell by which the corners of an irregular grid may move. */
export const CORNER_SHIFT = 0.16;

/**
 * The cut of a puzzle. h[r][c] is the edge above row r (r >= 1) of column c,
 * v[r][c] is the edge left of column c (c >= 1) in row r; border edges are null.
 * An irregular cut also has `corners`: for each grid corner (rows+1 by cols+1),
 * how far it moved from the regular grid, [dx, dy]; the board's border stays
 * straight. The classic cut of a seed never changes: saved games rebuild it.
 */
export function makeCut({ seed, cols, rows, boardW, boardH, style = DEFAULT_STYLE }) {
  const kind = isStyle(style) ? style : DEFAULT_STYLE;
  const rng = createRng(seed);
  const edge = kind === 'easy' ? easyEdge : classicEdge;
  const h = [];
  const v = [];
  for (let r = 0; r < rows; r++) {
    h.push([]);
    v.push([]);
    for (let c = 0; c < cols; c++) {
      h[r].push(r > 0 ? edge(rng) : null);
      v[r].push(c > 0 ? edge(rng) : null);
    }
  }
  const cut = { style: kind, cols, rows, pw: boardW / cols, ph: boardH / rows, boardW, boardH, h, v };
  if (kind === 'irregular') {
    const mx = cut.pw * CORNER_SHIFT;
    const my = cut.ph * CORNER_SHIFT;
    cut.corners = [];
    for (let r = 0; r <= rows; r++) {
      const line = [];
      for (let c = 0; c <= cols; c++) {
        // corners on the border slide along it only
        const dx = c > 0 && c < cols ? rng.range(-mx, mx) : 0;
        const dy = r > 0 && r < rows ? rng.range(-my, my) : 0;
        line.push([dx, dy]);
      }
      cut.corners.push(line);
    }
  }
  return cut;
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
 * Where grid corner (r, c) lies relative to the top-left corner of cell
 * (row, col). Written so that a regular grid gives exact multiples of the
 * cell size.
 */
function cornerAt(cut, row, col, r, c) {
  const d = cut.corners ? cut.corners[r][c] : null;
  return [(c - col) * cut.pw + (d ? d[0] : 0), (r - row) * cut.ph + (d ? d[1] : 0)];
}

/**
 * One side of a piece from corner a to corner b. The tab bulges to +n for
 * sign +1, with n = (-d.y, d.x) on horizontal sides (downwards) and
 * (d.y, -d.x) on vertical ones (rightwards), d the unit direction a to b.
 */
function side(e, a, b, S, vertical) {
  const L = Math.hypot(b[0] - a[0], b[1] - a[1]);
  const dx = (b[0] - a[0]) / L;
  const dy = (b[1] - a[1]) / L;
  const nx = vertical ? dy : -dy;
  const ny = vertical ? -dx : dx;
  const s = e ? e.s : 1;
  return mapSegments([0, 0], edgeSegments(e, L, S), ([u, v]) => [a[0] + u * dx + s * v * nx, a[1] + u * dy + s * v * ny]);
}

/**
 * Outline of one piece, clockwise on screen (y down), in coordinates local to
 * the piece's cell (0,0 = the cell's top-left corner). Returns
 * { start:[x,y], segs:[{t:'L',p}|{t:'C',c1,c2,p}] } ending back at start.
 */
export function piecePath(cut, index) {
  const { row, col } = pieceRowCol(cut, index);
  const S = Math.min(cut.pw, cut.ph);
  const tl = cornerAt(cut, row, col, row, col);
  const tr = cornerAt(cut, row, col, row, col + 1);
  const br = cornerAt(cut, row, col, row + 1, col + 1);
  const bl = cornerAt(cut, row, col, row + 1, col);
  const top = cut.h[row][col];
  const right = col < cut.cols - 1 ? cut.v[row][col + 1] : null;
  const bottom = row < cut.rows - 1 ? cut.h[row + 1][col] : null;
  const left = cut.v[row][col];
  // each shared edge is walked in its canonical direction (left to right, top
  // to bottom) by both of its pieces, so neighbours fit exactly
  const sides = [
    side(top, tl, tr, S, false),
    side(right, tr, br, S, true),
    reversePath(side(bottom, bl, br, S, false)),
    reversePath(side(left, tl, bl, S, true)),
  ];
  return { start: tl, segs: sides.flatMap((p) => p.segs) };
}

/** Bounding box of a piece's outline in its cell's coordinates: { x0, y0, x1, y1 }. */
export function pieceBounds(cut, index, steps = 6) {
  const poly = pathToPolygon(piecePath(cut, index), steps);
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const [x, y] of poly) {
    x0 = Math.min(x0, x);
    y0 = Math.min(y0, y);
    x1 = Math.max(x1, x);
    y1 = Math.max(y1, y);
  }
  return { x0, y0, x1, y1 };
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
