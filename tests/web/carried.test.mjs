import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from 'three';
import { CarriedGroup } from '../../web/js/carried.js';

// two pieces over shared buffers, as the table makes them: a unit square each,
// the second's vertices after the first's, each drawing its own index range
function table() {
  const square = [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0];
  const position = new THREE.BufferAttribute(new Float32Array([...square, ...square.map((v, k) => (k % 3 === 2 ? v : v * 2))]), 3);
  const index = new THREE.BufferAttribute(new Uint32Array([0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7]), 1);
  const shadow = new THREE.MeshBasicMaterial({ transparent: true });
  const root = new THREE.Group();
  const meshes = [0, 1].map((k) => {
    const geo = new THREE.BufferGeometry();
    geo.setAttribute('position', position);
    geo.setIndex(index);
    geo.setDrawRange(6 * k, 6);
    const mesh = new THREE.Mesh(geo, new THREE.MeshBasicMaterial());
    const flat = geo.clone();
    flat.setDrawRange(6 * k, 6);
    const near = new THREE.Mesh(flat, shadow);
    near.position.set(0.5, -0.5, -0.1);
    mesh.add(near);
    mesh.position.set(10 * k, 5, 3 + k);
    root.add(mesh);
    return mesh;
  });
  return { root, meshes };
}

// the triangles of the meshes `pick` chooses, in world coordinates, as sorted text
function drawn(root, pick) {
  const tris = [];
  root.updateMatrixWorld(true);
  root.traverse((o) => {
    if (!o.isMesh || !o.visible || !pick(o)) return;
    const { index, attributes, drawRange } = o.geometry;
    const end = Math.min(index.count, drawRange.start + drawRange.count);
    const v = new THREE.Vector3();
    for (let j = drawRange.start; j < end; j += 3) {
      const tri = [0, 1, 2].map((t) => v.fromBufferAttribute(attributes.position, index.array[j + t]).applyMatrix4(o.matrixWorld).toArray().map((c) => c.toFixed(3)).join(','));
      tris.push(`${o.material.transparent ? 'shadow' : 'piece'} ${tri.join(' ')}`);
    }
  });
  return tris.sort();
}

test('carried pieces draw as merged meshes exactly where their own would, moved, turned and let go', () => {
  const { root, meshes } = table();
  const before = drawn(root, () => true);
  const carried = new CarriedGroup(root, meshes, 1, 2);
  const merged = (o) => carried.merged.includes(o);
  const own = (o) => !merged(o);
  const layers = (pick) => {
    const masks = new Set();
    root.traverse((o) => o.isMesh && pick(o) && masks.add(o.layers.mask));
    return [...masks];
  };
  assert.equal(carried.merged.length, 2, 'one mesh for the pieces and one for their shadows');
  assert.deepEqual(drawn(root, merged), before, 'merged where they lay');

  const cases = [
    ['moved together', () => meshes.forEach((m) => m.position.add(new THREE.Vector3(7, -2, 0))), false],
    ['one turned', () => { meshes[1].rotation.z = Math.PI / 2; }, true],
    ['one moved apart', () => { meshes[0].position.x += 1; }, true],
    ['a shadow hidden', () => { meshes[1].children[0].visible = false; }, true],
  ];
  for (const [name, change, rebuilds] of cases) {
    const first = carried.merged[0];
    change();
    carried.follow();
    assert.equal(carried.merged[0] !== first, rebuilds, `${name}: merged again`);
    assert.deepEqual(drawn(root, merged), drawn(root, own), `${name}: drawn where the pieces lie`);
    assert.deepEqual([layers(merged), layers(own)], [[1 << 1], [1 << 2]], `${name}: merged meshes drawn, the pieces own waiting`);
  }

  // left out of the table (carried over the holders), the merged meshes are too
  meshes.forEach((m) => { m.visible = false; });
  carried.follow();
  assert.deepEqual(drawn(root, merged), [], 'merged meshes drawn for pieces left out');
  meshes.forEach((m) => { m.visible = true; });
  carried.follow();
  assert.deepEqual(drawn(root, merged), drawn(root, own), 'merged meshes not back with the pieces');

  carried.dispose(() => 0);
  assert.deepEqual(carried.merged, []);
  assert.deepEqual(layers(() => true), [1 << 0], 'the pieces own meshes are not back, or merged ones are left');
});

test('a merged fringe widens the way the turned piece faces', () => {
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.BufferAttribute(new Float32Array([0, 0, 0, 1, 0, 0, 1, 1, 0]), 3));
  // each corner widens outwards along x, in the piece's own frame
  geo.setAttribute('extrude', new THREE.BufferAttribute(new Float32Array([1, 0, 1, 0, 2, 0]), 2));
  geo.setIndex(new THREE.BufferAttribute(new Uint32Array([0, 1, 2]), 1));
  const root = new THREE.Group();
  const mesh = new THREE.Mesh(geo, new THREE.MeshBasicMaterial({ transparent: true }));
  mesh.rotation.z = Math.PI / 2;
  mesh.position.set(4, 4, 1);
  root.add(mesh);
  const carried = new CarriedGroup(root, [mesh], 1, 2);
  const got = Array.from(carried.merged[0].geometry.attributes.extrude.array, (v) => Math.round(v * 1e6) / 1e6 + 0);
  assert.deepEqual(got, [0, 1, 0, 1, 0, 2], 'a quarter turn left: out along x becomes out along y');
  carried.dispose(() => 0);
});
