// Marks drawn over the pieces: the outline of chosen pieces (a light band
// inside a dark one, so it shows on every table colour and every picture)
// and the hint's arrow from a piece to where it goes.

import * as THREE from 'three';

const LIGHT = new THREE.Color(0xffffff);
const DARK = new THREE.Color(0x111111);
const HINT = 0xffcc00;
const HINT_EDGE = 0x1a1206;

/**
 * Vertices of a band along a closed polygon ([[x, y], ...], y down),
 * between offsets `from` and `to` outward, as triangle positions (three.js
 * y up) relative to (cx, cy).
 */
function band(poly, from, to, cx, cy, z, out) {
  const n = poly.length;
  let area = 0;
  for (let i = 0, j = n - 1; i < n; j = i++) area += poly[j][0] * poly[i][1] - poly[i][0] * poly[j][1];
  // outward normals point away from the inside whichever way the polygon runs
  const sign = area > 0 ? -1 : 1;
  const offset = (i, d) => {
    const [px, py] = poly[(i - 1 + n) % n];
    const [x, y] = poly[i];
    const [nx, ny] = poly[(i + 1) % n];
    const n1 = normal(x - px, y - py);
    const n2 = normal(nx - x, ny - y);
    let mx = n1[0] + n2[0];
    let my = n1[1] + n2[1];
    const len = Math.hypot(mx, my) || 1;
    mx /= len;
    my /= len;
    // a miter, kept short at sharp corners
    const k = d / Math.max(0.5, mx * n1[0] + my * n1[1]);
    return [x + sign * mx * k - cx, -(y + sign * my * k - cy)];
  };
  for (let i = 0; i < n; i++) {
    const j = (i + 1) % n;
    const a0 = offset(i, from);
    const a1 = offset(i, to);
    const b0 = offset(j, from);
    const b1 = offset(j, to);
    out.push(...a0, z, ...a1, z, ...b1, z, ...a0, z, ...b1, z, ...b0, z);
  }
}

function normal(dx, dy) {
  const len = Math.hypot(dx, dy) || 1;
  return [dy / len, -dx / len];
}

let outlineMaterial = null;

/**
 * The outline of a chosen piece, to hang on its mesh (whose origin is the
 * middle of its cell): `poly` is the piece's outline relative to its cell
 * corner, `cell` = { pw, ph }, `width` each band's width in world units and
 * `z` the height of the piece's top.
 */
export function outlineMesh(poly, { pw, ph }, width, z) {
  const pos = [];
  const cols = [];
  const colour = (list, c, count) => {
    for (let k = 0; k < count; k++) list.push(c.r, c.g, c.b);
  };
  let before = 0;
  band(poly, 0, width, pw / 2, ph / 2, z, pos);
  colour(cols, LIGHT, (pos.length - before) / 3);
  before = pos.length;
  band(poly, width, width * 2.2, pw / 2, ph / 2, z, pos);
  colour(cols, DARK, (pos.length - before) / 3);
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.Float32BufferAttribute(pos, 3));
  geo.setAttribute('color', new THREE.Float32BufferAttribute(cols, 3));
  outlineMaterial = outlineMaterial || new THREE.MeshBasicMaterial({ vertexColors: true, side: THREE.DoubleSide });
  const mesh = new THREE.Mesh(geo, outlineMaterial);
  mesh.userData.outline = true;
  return mesh;
}

/** A flat ring (three.js coordinates) of radius r and width w about (x, y). */
function ring(x, y, r, w, colour, z) {
  const mesh = new THREE.Mesh(new THREE.RingGeometry(r, r + w, 48), new THREE.MeshBasicMaterial({ color: colour, transparent: true, depthTest: false }));
  mesh.position.set(x, y, z);
  return mesh;
}

/** An arrow from (x0, y0) to (x1, y1) in three.js coordinates, stopping `gap` short, shaft `w` wide. */
function arrow(x0, y0, x1, y1, w, gap, colour, z) {
  const len = Math.hypot(x1 - x0, y1 - y0);
  const shape = new THREE.Shape();
  const head = w * 3;
  const end = Math.max(head, len - gap);
  const start = Math.min(gap, end - head);
  shape.moveTo(start, -w / 2);
  shape.lineTo(end - head, -w / 2);
  shape.lineTo(end - head, -head * 0.6);
  shape.lineTo(end, 0);
  shape.lineTo(end - head, head * 0.6);
  shape.lineTo(end - head, w / 2);
  shape.lineTo(start, w / 2);
  const mesh = new THREE.Mesh(new THREE.ShapeGeometry(shape), new THREE.MeshBasicMaterial({ color: colour, transparent: true, depthTest: false }));
  mesh.position.set(x0, y0, z);
  mesh.rotation.z = Math.atan2(y1 - y0, x1 - x0);
  return mesh;
}

/**
 * The hint's marks, in world units with y down: rings about the piece (at
 * `from`) and the spot it goes to (`to`), joined by an arrow; `px` is one
 * screen pixel in world units, so they show at any zoom. Returns a group
 * whose `fade(opacity)` sets how strongly it shows.
 */
export function hintMarks(from, to, radius, px, z) {
  const group = new THREE.Group();
  const w = Math.max(px * 5, radius * 0.08);
  const edge = w * 0.45;
  const parts = [];
  for (const c of [from, to]) {
    parts.push(ring(c.x, -c.y, radius - edge, w + 2 * edge, HINT_EDGE, z), ring(c.x, -c.y, radius, w, HINT, z + 0.1));
  }
  if (Math.hypot(to.x - from.x, to.y - from.y) > radius * 2.2) {
    parts.push(
      arrow(from.x, -from.y, to.x, -to.y, w + 2 * edge, radius + w, HINT_EDGE, z),
      arrow(from.x, -from.y, to.x, -to.y, w, radius + w + edge, HINT, z + 0.1),
    );
  }
  parts.forEach((m, k) => {
    m.renderOrder = 20 + k;
    group.add(m);
  });
  group.userData.fade = (opacity) => parts.forEach((m) => {
    m.material.opacity = opacity;
  });
  group.userData.dispose = () => parts.forEach((m) => {
    m.geometry.dispose();
    m.material.dispose();
  });
  return group;
}
