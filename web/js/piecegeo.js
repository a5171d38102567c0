// The solid shape of one piece, built straight into typed arrays: a flat top
// with the photo, inset a little, and a bevel sloping out to the cut line.
// Only what a camera looking straight down can see is built (no walls, no
// underside), and corners are shared through an index, so a 1000-piece
// puzzle stays a few hundred thousand vertices and builds in well under a
// second. Coordinates are three.js's (y up), centred on the piece's cell.

import { ShapeUtils, Vector2 } from 'three';
import { piecePath, pathToPolygon, pieceRowCol } from './core/cut.js';

/** Points per curve of the outline for a puzzle of n pieces. */
export function outlineSteps(n) {
  return n > 500 ? 3 : n > 150 ? 4 : n > 60 ? 6 : 8;
}

/**
 * Moves every corner of a counter-clockwise polygon (y up) inwards by about
 * d, along the bisector of its two edges; sharp corners move at most 2.5 d.
 */
export function insetPolygon(poly, d) {
  const out = [];
  for (let k = 0; k < poly.length; k++) {
    const { a: [ax, ay], b: [bx, by], c: [cx, cy], n1, mx, my } = corner(poly, k);
    const len = Math.hypot(mx, my);
    let dir = n1;
    if (len >= 1e-9) {
      // a convex corner moves d / cos(half the turn) to keep both sides d in
      // (a miter); a concave one no more than d, so the inset of a tab's
      // narrow neck does not fold over itself
      const convex = (bx - ax) * (cy - by) - (by - ay) * (cx - bx) > 0;
      const reach = convex ? Math.min(2.5, 2 / len) : 1;
      dir = [(mx / len) * reach, (my / len) * reach];
    }
    out.push([bx - dir[0] * d, by - dir[1] * d]);
  }
  return out;
}

/**
 * Corner k of a polygon (counter-clockwise, y up): the corner b between its neighbours a and c,
 * the outward normal n1 of the side a->b, and (mx, my), the sum of both sides' outward normals,
 * which points out along the corner's bisector.
 */
function corner(poly, k) {
  const n = poly.length;
  const a = poly[(k + n - 1) % n];
  const b = poly[k];
  const c = poly[(k + 1) % n];
  const n1 = outward(a[0], a[1], b[0], b[1]);
  const n2 = outward(b[0], b[1], c[0], c[1]);
  return { a, b, c, n1, mx: n1[0] + n2[0], my: n1[1] + n2[1] };
}

/** Outward unit normal of edge a->b of a counter-clockwise polygon (y up). */
function outward(ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const len = Math.hypot(dx, dy) || 1;
  return [dy / len, -dx / len];
}

function triangulate(poly) {
  return ShapeUtils.triangulateShape(poly.map(([x, y]) => new Vector2(x, y)), []);
}

/**
 * Piece i of a cut as arrays for a BufferGeometry:
 * { position, normal, uv, index } for the solid piece and
 * { shadowPosition, shadowIndex } for its flat shadow (the cut line).
 * `T` is the piece's thickness; the top lies at z = T.
 */
export function pieceArrays(cut, i, { T, steps, boardW, boardH }) {
  const { row, col } = pieceRowCol(cut, i);
  const { pw, ph } = cut;
  // the cut line, y up, centred on the cell; the outline runs clockwise on
  // screen, which is clockwise with y up too once flipped: walk it backwards
  const outline = pathToPolygon(piecePath(cut, i), steps)
    .map(([x, y]) => [x - pw / 2, ph / 2 - y])
    .reverse();
  const bevel = T * 0.8;
  const top = insetPolygon(outline, bevel);
  const m = outline.length;
  // where the inset runs backwards against the cut line (in the tight turns
  // of a tab's neck) the bevel would fold over; hold the inner corner still
  // there instead
  const hold = (k, k1) => {
    const ox = outline[k1][0] - outline[k][0];
    const oy = outline[k1][1] - outline[k][1];
    if ((top[k1][0] - top[k][0]) * ox + (top[k1][1] - top[k][1]) * oy < 0) top[k1] = [...top[k]];
  };
  for (let k = 0; k < m; k++) hold(k, (k + 1) % m);
  for (let k = m - 1; k >= 0; k--) hold(k, (k + m - 1) % m);
  const position = new Float32Array(m * 3 * 3);
  const normal = new Float32Array(m * 3 * 3);
  const uv = new Float32Array(m * 3 * 2);
  let v = 0;
  const put = (x, y, z, nx, ny, nz) => {
    position.set([x, y, z], v * 3);
    normal.set([nx, ny, nz], v * 3);
    uv[v * 2] = (col * pw + pw / 2 + x) / boardW;
    uv[v * 2 + 1] = 1 - (row * ph + ph / 2 - y) / boardH;
    v++;
  };
  // 0..m-1: the flat top
  for (const [x, y] of top) put(x, y, T, 0, 0, 1);
  // m..3m-1: the bevel, inner and outer ring, its normal leaning outwards
  const lean = [];
  for (let k = 0; k < m; k++) {
    const { mx: nx, my: ny } = corner(outline, k);
    const len = Math.hypot(nx, ny) || 1;
    const drop = T * 0.6;
    const s = Math.hypot(drop, bevel);
    lean.push([(nx / len) * (drop / s), (ny / len) * (drop / s), bevel / s]);
  }
  for (let k = 0; k < m; k++) put(top[k][0], top[k][1], T, ...lean[k]);
  for (let k = 0; k < m; k++) put(outline[k][0], outline[k][1], T * 0.4, ...lean[k]);
  const faces = triangulate(top);
  const index = new Uint16Array(faces.length * 3 + m * 6);
  let f = 0;
  for (const [a, b, c] of faces) {
    index[f++] = a;
    index[f++] = b;
    index[f++] = c;
  }
  const turn = (p, q, r) => {
    const [px, py] = [position[p * 3], position[p * 3 + 1]];
    return (position[q * 3] - px) * (position[r * 3 + 1] - py) - (position[q * 3 + 1] - py) * (position[r * 3] - px);
  };
  for (let k = 0; k < m; k++) {
    const a = m + k;
    const b = m + ((k + 1) % m);
    const c = 2 * m + k;
    const d = 2 * m + ((k + 1) % m);
    // counter-clockwise seen from above, split along whichever diagonal
    // keeps both halves facing up where the bevel bends sharply
    const one = Math.min(turn(c, d, b), turn(c, b, a));
    const two = Math.min(turn(c, d, a), turn(d, b, a));
    index.set(one >= two ? [c, d, b, c, b, a] : [c, d, a, d, b, a], f);
    f += 6;
  }
  // the fringe: a ring from the cut line outwards, opaque inside and clear
  // outside, that the drawing widens to a pixel or so; it smooths the cut
  // line where the frame is drawn without anti-aliasing
  const out = outline.map((_, k) => outwardAt(outline, k));
  const fringePosition = new Float32Array(m * 2 * 3);
  const fringeNormal = new Float32Array(m * 2 * 3);
  const fringeUv = new Float32Array(m * 2 * 2);
  const fringeColor = new Float32Array(m * 2 * 4).fill(1);
  const fringeExtrude = new Float32Array(m * 2 * 2);
  for (let k = 0; k < m; k++) {
    for (const [j, far] of [[k, 0], [m + k, 1]]) {
      fringePosition.set(position.subarray((2 * m + k) * 3, (2 * m + k + 1) * 3), j * 3);
      fringeNormal.set(lean[k], j * 3);
      fringeUv.set(uv.subarray((2 * m + k) * 2, (2 * m + k + 1) * 2), j * 2);
      if (far) {
        fringeColor[j * 4 + 3] = 0;
        fringeExtrude.set(out[k], j * 2);
      }
    }
  }
  const fringeIndex = ringIndex(m);
  // the shadow: the cut line filled, and a fringe round it as the piece has
  const shadowPosition = new Float32Array(m * 2 * 3);
  const shadowColor = new Float32Array(m * 2 * 4).fill(1);
  const shadowExtrude = new Float32Array(m * 2 * 2);
  outline.forEach(([x, y], k) => {
    shadowPosition.set([x, y, 0], k * 3);
    shadowPosition.set([x, y, 0], (m + k) * 3);
    shadowColor[(m + k) * 4 + 3] = 0;
    shadowExtrude.set(out[k], (m + k) * 2);
  });
  const fill = triangulate(outline).flat();
  const shadowIndex = new Uint16Array(fill.length + m * 6);
  shadowIndex.set(fill);
  shadowIndex.set(fringeIndex, fill.length);
  return {
    position, normal, uv, index,
    fringePosition, fringeNormal, fringeUv, fringeColor, fringeExtrude, fringeIndex,
    shadowPosition, shadowColor, shadowExtrude, shadowIndex,
  };
}

/**
 * Which way corner k of a counter-clockwise polygon (y up) moves to push
 * its sides out by 1: along the bisector, further at sharp corners (at most 2).
 */
function outwardAt(poly, k) {
  const { n1, mx, my } = corner(poly, k);
  const len = Math.hypot(mx, my);
  if (len < 1e-9) return n1;
  const reach = Math.min(2, 2 / len);
  return [(mx / len) * reach, (my / len) * reach];
}

/** Triangles between ring 0..m-1 and ring m..2m-1 of a closed outline, facing up. */
function ringIndex(m) {
  const index = new Uint16Array(m * 6);
  for (let k = 0; k < m; k++) {
    const a = k;
    const b = (k + 1) % m;
    index.set([a, m + a, m + b, a, m + b, b], k * 6);
  }
  return index;
}
