import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRng } from '../../web/js/core/prng.js';
import {
  chooseGrid, clampCount, makeCut, piecePath, pathToPolygon, pointInPolygon, polygonArea,
  isEdgePiece, boardSize, TAB_REACH, MIN_PIECES, MAX_PIECES,
} from '../../web/js/core/cut.js';

test('prng: same seed gives the same stream, other seeds differ, values in [0,1)', () => {
  const a = createRng(42);
  const b = createRng(42);
  const c = createRng(43);
  const sa = Array.from({ length: 200 }, () => a.next());
  assert.deepEqual(sa, Array.from({ length: 200 }, () => b.next()));
  assert.notDeepEqual(sa.slice(0, 5), Array.from({ length: 5 }, () => c.next()));
  assert.ok(sa.every((v) => v >= 0 && v < 1));
  assert.deepEqual(createRng('photo-7').next(), createRng('photo-7').next());
});

test('chooseGrid keeps the count in range and pieces near square', () => {
  const cases = [
    // [asked, aspect, exact grid or null]
    [12, 4 / 3, [4, 3]],
    [48, 4 / 3, [8, 6]],
    [100, 1, [10, 10]],
    [5, 1, null],
    [1000, 16 / 9, null],
    [300, 3 / 4, null],
    [48, 0.2, null],
    [NaN, 1.5, null],
  ];
  for (const [asked, aspect, exact] of cases) {
    const { cols, rows } = chooseGrid(asked, aspect);
    const n = cols * rows;
    assert.ok(n >= MIN_PIECES && n <= MAX_PIECES, `${asked}@${aspect} -> ${cols}x${rows}`);
    if (exact) assert.deepEqual([cols, rows], exact);
    const pieceAspect = (aspect * rows) / cols;
    if (aspect >= 0.5 && aspect <= 2) assert.ok(pieceAspect > 0.7 && pieceAspect < 1.45, `${asked}@${aspect} piece aspect ${pieceAspect}`);
  }
  assert.equal(clampCount(3), MIN_PIECES);
  assert.equal(clampCount(999), MAX_PIECES);
  assert.equal(clampCount('abc'), 48);
});

function homePolygons(cut) {
  return Array.from({ length: cut.cols * cut.rows }, (_, i) => {
    const col = i % cut.cols;
    const row = Math.floor(i / cut.cols);
    return pathToPolygon(piecePath(cut, i), 12).map(([x, y]) => [x + col * cut.pw, y + row * cut.ph]);
  });
}

test('pieces tile the board: every point belongs to exactly one piece', () => {
  for (const seed of [1, 2024, 0xdeadbeef]) {
    const { boardW, boardH } = boardSize(4 / 3);
    const cut = makeCut({ seed, cols: 5, rows: 4, boardW, boardH });
    const polys = homePolygons(cut);
    const rng = createRng(seed + 1);
    for (let k = 0; k < 3000; k++) {
      const x = rng.range(0.01, boardW - 0.01);
      const y = rng.range(0.01, boardH - 0.01);
      const owners = polys.filter((p) => pointInPolygon(p, x, y)).length;
      assert.equal(owners, 1, `seed ${seed}: (${x.toFixed(2)}, ${y.toFixed(2)}) is in ${owners} pieces`);
    }
    // tabs and blanks cancel out, so the areas add up to the board
    const area = polys.reduce((s, p) => s + polygonArea(p), 0);
    assert.ok(Math.abs(area - boardW * boardH) < boardW * boardH * 1e-3, `area ${area}`);
  }
});

test('outlines are clockwise, stay near their cell and have straight borders', () => {
  const cut = makeCut({ seed: 7, cols: 6, rows: 4, boardW: 1000, boardH: 750 });
  const S = Math.min(cut.pw, cut.ph);
  for (let i = 0; i < 24; i++) {
    const poly = pathToPolygon(piecePath(cut, i));
    assert.ok(polygonArea(poly) > 0, `piece ${i} winds clockwise`);
    const xs = poly.map((p) => p[0]);
    const ys = poly.map((p) => p[1]);
    const col = i % 6;
    const row = Math.floor(i / 6);
    assert.ok(Math.min(...xs) >= -TAB_REACH * S && Math.max(...xs) <= cut.pw + TAB_REACH * S);
    assert.ok(Math.min(...ys) >= -TAB_REACH * S && Math.max(...ys) <= cut.ph + TAB_REACH * S);
    if (col === 0) assert.equal(Math.min(...xs), 0, `piece ${i} left border`);
    if (row === 0) assert.equal(Math.min(...ys), 0, `piece ${i} top border`);
    if (col === 5) assert.ok(Math.abs(Math.max(...xs) - cut.pw) < 1e-9, `piece ${i} right border`);
    if (row === 3) assert.ok(Math.abs(Math.max(...ys) - cut.ph) < 1e-9, `piece ${i} bottom border`);
  }
  const edges = Array.from({ length: 24 }, (_, i) => isEdgePiece(cut, i)).filter(Boolean).length;
  assert.equal(edges, 2 * (6 + 4) - 4);
});

test('the cut depends on the seed only', () => {
  const args = { cols: 4, rows: 3, boardW: 1000, boardH: 750 };
  assert.deepEqual(makeCut({ seed: 5, ...args }), makeCut({ seed: 5, ...args }));
  assert.notDeepEqual(makeCut({ seed: 5, ...args }).h, makeCut({ seed: 6, ...args }).h);
});
