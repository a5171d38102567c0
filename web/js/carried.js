// Many pieces carried together drawn as one. Each piece is a mesh of its own
// with a shadow or two and, when chosen, an outline: a hundred carried pieces
// are several hundred draws a frame, each with its own set-up, which software
// GL feels most. While they are carried, the pieces, their shadows and their
// outlines are merged into one mesh each, as they lie; frames then move those
// few meshes. They are merged again when the pieces no longer lie as they did
// (turned, or stacked anew); the pieces' own meshes wait on a layer no frame
// draws until they are let go.

import * as THREE from 'three';

/** How far (world units) a piece may drift from where the merged meshes have it. */
const SLACK = 1e-3;

/**
 * The triangles of `parts` ({ object, matrix }: meshes drawing a range of
 * shared buffers, or whole small ones) as one geometry, placed by their
 * matrices. Only the vertices each part's range uses are copied.
 */
export function mergeParts(parts) {
  const first = parts[0].object.geometry;
  const names = Object.keys(first.attributes);
  const pieces = parts.map(({ object, matrix }) => {
    const geo = object.geometry;
    const index = geo.index;
    const pos = geo.attributes.position;
    let start = 0;
    let count = index ? index.count : pos.count;
    if (geo.drawRange.count !== Infinity || geo.drawRange.start) {
      start = geo.drawRange.start;
      count = Math.min(count - start, geo.drawRange.count);
    }
    let lo = 0;
    let hi = pos.count - 1;
    if (index) {
      lo = Infinity;
      hi = -1;
      for (let j = start; j < start + count; j++) {
        const v = index.array[j];
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
    }
    return { geo, matrix, index, start, count, lo, hi: Math.max(hi, lo - 1) };
  });
  const verts = pieces.reduce((t, p) => t + (p.hi - p.lo + 1), 0);
  const tris = pieces.reduce((t, p) => t + p.count, 0);
  const out = Object.fromEntries(names.map((k) => [k, new Float32Array(verts * first.attributes[k].itemSize)]));
  const index = new Uint32Array(tris);
  const normalMatrix = new THREE.Matrix3();
  const v = new THREE.Vector3();
  let base = 0;
  let f = 0;
  for (const p of pieces) {
    const n = p.hi - p.lo + 1;
    const e = p.matrix.elements;
    normalMatrix.getNormalMatrix(p.matrix);
    for (const k of names) {
      const attr = p.geo.attributes[k];
      const size = attr.itemSize;
      const src = attr.array;
      const dst = out[k];
      if (k === 'position') {
        for (let j = 0; j < n; j++) {
          const s = (p.lo + j) * 3;
          const x = src[s];
          const y = src[s + 1];
          const z = src[s + 2];
          const d = (base + j) * 3;
          dst[d] = e[0] * x + e[4] * y + e[8] * z + e[12];
          dst[d + 1] = e[1] * x + e[5] * y + e[9] * z + e[13];
          dst[d + 2] = e[2] * x + e[6] * y + e[10] * z + e[14];
        }
      } else if (k === 'normal') {
        for (let j = 0; j < n; j++) {
          const s = (p.lo + j) * 3;
          v.set(src[s], src[s + 1], src[s + 2]).applyMatrix3(normalMatrix).normalize();
          const d = (base + j) * 3;
          dst[d] = v.x;
          dst[d + 1] = v.y;
          dst[d + 2] = v.z;
        }
      } else if (k === 'extrude') {
        // a direction in the piece's plane: turned with it
        for (let j = 0; j < n; j++) {
          const s = (p.lo + j) * 2;
          const d = (base + j) * 2;
          dst[d] = e[0] * src[s] + e[4] * src[s + 1];
          dst[d + 1] = e[1] * src[s] + e[5] * src[s + 1];
        }
      } else dst.set(src.subarray(p.lo * size, (p.hi + 1) * size), base * size);
    }
    if (p.index) for (let j = 0; j < p.count; j++) index[f + j] = p.index.array[p.start + j] - p.lo + base;
    else for (let j = 0; j < p.count; j++) index[f + j] = base + j;
    base += n;
    f += p.count;
  }
  const geo = new THREE.BufferGeometry();
  for (const k of names) geo.setAttribute(k, new THREE.BufferAttribute(out[k], first.attributes[k].itemSize));
  geo.setIndex(new THREE.BufferAttribute(index, 1));
  geo.computeBoundingSphere();
  return geo;
}

export class CarriedGroup {
  /**
   * @param root the group the pieces' meshes hang on
   * @param meshes the carried pieces' meshes (the first one leads)
   * @param layer the layer the merged meshes are drawn on
   * @param away the layer the pieces' own meshes wait on
   */
  constructor(root, meshes, layer, away) {
    this.root = root;
    this.meshes = meshes;
    this.layer = layer;
    this.away = away;
    this.merged = [];
    this.build();
  }

  /** Merges the pieces as they lie now. */
  build() {
    this.clear();
    const lead = this.meshes[0];
    const kinds = new Map(); // material -> parts
    const add = (object, matrix) => {
      if (!object.visible || !object.geometry) return;
      const list = kinds.get(object.material) || [];
      list.push({ object, matrix });
      kinds.set(object.material, list);
    };
    this.lie = [];
    for (const m of this.meshes) {
      m.updateMatrix();
      // the lead's look (its glow) stands for all
      add({ visible: true, geometry: m.geometry, material: lead.material }, m.matrix);
      for (const c of m.children) {
        c.updateMatrix();
        add(c, new THREE.Matrix4().multiplyMatrices(m.matrix, c.matrix));
      }
      this.lie.push(m.position.x - lead.position.x, m.position.y - lead.position.y, m.position.z, m.rotation.z, m.children.filter((c) => c.visible).length);
      m.traverse((o) => o.layers.set(this.away));
    }
    for (const [material, parts] of kinds) {
      const mesh = new THREE.Mesh(mergeParts(parts), material);
      mesh.layers.set(this.layer);
      mesh.matrixAutoUpdate = false;
      mesh.visible = lead.visible;
      // as three.js sorts see-through meshes: the shadows under the pieces
      // shadows first, then the pieces' fringes over them
      mesh.renderOrder = material.transparent && !material.map ? -1 : 0;
      this.merged.push(mesh);
      this.root.add(mesh);
    }
    this.from = lead.position.clone();
  }

  /** Moves the merged meshes with the pieces, or merges them again when the pieces lie otherwise. */
  follow() {
    const lead = this.meshes[0];
    let k = 0;
    for (const m of this.meshes) {
      const l = this.lie;
      const visible = m.children.reduce((t, c) => t + (c.visible ? 1 : 0), 0);
      if (Math.abs(m.position.x - lead.position.x - l[k]) > SLACK || Math.abs(m.position.y - lead.position.y - l[k + 1]) > SLACK ||
          m.position.z !== l[k + 2] || m.rotation.z !== l[k + 3] || visible !== l[k + 4]) {
        this.build();
        return;
      }
      k += 5;
    }
    const dx = lead.position.x - this.from.x;
    const dy = lead.position.y - this.from.y;
    for (const mesh of this.merged) {
      mesh.visible = lead.visible;
      mesh.matrix.makeTranslation(dx, dy, 0);
      mesh.matrixWorldNeedsUpdate = true;
    }
  }

  clear() {
    for (const mesh of this.merged) {
      mesh.removeFromParent();
      mesh.geometry.dispose();
    }
    this.merged = [];
  }

  /** Puts the pieces' own meshes back on `layerOf(mesh)` and drops the merged ones. */
  dispose(layerOf) {
    this.clear();
    for (const m of this.meshes) {
      const layer = layerOf(m);
      m.traverse((o) => o.layers.set(layer));
    }
  }
}
