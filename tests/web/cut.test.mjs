import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRng } from '../../web/js/core/prng.js';
import {
  chooseGrid, clampCount, makeCut, piecePath, pathToPolygon, pointInPolygon, polygonArea,
  isEdgePiece, boardSize, presetGrids, nearestPreset, TAB_REACH, CORNER_SHIFT, CUT_STYLES, PRESETS,
  MIN_PIECES, MAX_PIECES,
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
  assert.equal(clampCount(5000), MAX_PIECES);
  assert.equal(clampCount('abc'), 48);
});

function homePolygons(cut) {
  return Array.from({ length: cut.cols * cut.rows }, (_, i) => {
    const col = i % cut.cols;
    const row = Math.floor(i / cut.cols);
    return pathToPolygon(piecePath(cut, i), 12).map(([x, y]) => [x + col * cut.pw, y + row * cut.ph]);
  });
}

test('presets show exact counts from 24 to 1000 for any picture shape', () => {
  for (const aspect of [4 / 3, 3 / 2, 16 / 9, 1, 3 / 4, 9 / 16, 3, 8]) {
    const grids = presetGrids(aspect);
    for (const [k, g] of grids.entries()) {
      assert.equal(g.count, g.cols * g.rows);
      assert.ok(g.count >= MIN_PIECES && g.count <= MAX_PIECES, `aspect ${aspect}: ${g.count}`);
      assert.ok(Math.abs(g.count - g.target) <= g.target * 0.1, `aspect ${aspect}: ${g.target} gives ${g.count}`);
      if (k) assert.ok(g.count > grids[k - 1].count, `aspect ${aspect}: presets grow`);
      const pieceAspect = (aspect * g.rows) / g.cols;
      if (aspect >= 0.5 && aspect <= 2) assert.ok(pieceAspect > 0.7 && pieceAspect < 1.45, `aspect ${aspect}, ${g.count} pieces: piece aspect ${pieceAspect}`);
    }
    assert.ok(grids.at(-1).count >= 950, `aspect ${aspect}: the largest preset has ${grids.at(-1).count}`);
  }
  for (const [asked, preset] of [[12, 24], [37, 48], [48, 48], [65, 48], [75, 100], [294, 300], [5000, 1000], ['x', 48]]) {
    assert.equal(nearestPreset(asked), preset, `nearest preset to ${asked}`);
  }
  assert.deepEqual(PRESETS, [...PRESETS].sort((a, b) => a - b));
});

test('pieces tile the board in every cut style: every point belongs to exactly one piece', () => {
  for (const [seed, style] of [[1, 'classic'], [2024, 'classic'], [0xdeadbeef, 'classic'], [5, 'easy'], [6, 'irregular'], [0xfeed, 'irregular']]) {
    const { boardW, boardH } = boardSize(4 / 3);
    const cut = makeCut({ seed, cols: 5, rows: 4, boardW, boardH, style });
    const polys = homePolygons(cut);
    const rng = createRng(seed + 1);
    for (let k = 0; k < 3000; k++) {
      const x = rng.range(0.01, boardW - 0.01);
      const y = rng.range(0.01, boardH - 0.01);
      const owners = polys.filter((p) => pointInPolygon(p, x, y)).length;
      assert.equal(owners, 1, `${style} ${seed}: (${x.toFixed(2)}, ${y.toFixed(2)}) is in ${owners} pieces`);
    }
    // tabs and blanks cancel out, so the areas add up to the board
    const area = polys.reduce((s, p) => s + polygonArea(p), 0);
    assert.ok(Math.abs(area - boardW * boardH) < boardW * boardH * 1e-3, `area ${area}`);
  }
});

test('outlines are clockwise, stay near their cell and have straight borders', () => {
  for (const style of CUT_STYLES) {
    const cut = makeCut({ seed: 7, cols: 6, rows: 4, boardW: 1000, boardH: 750, style });
    const S = Math.min(cut.pw, cut.ph);
    const reach = TAB_REACH * S + (style === 'irregular' ? CORNER_SHIFT * Math.max(cut.pw, cut.ph) : 0);
    for (let i = 0; i < 24; i++) {
      const poly = pathToPolygon(piecePath(cut, i));
      assert.ok(polygonArea(poly) > 0, `${style} piece ${i} winds clockwise`);
      const xs = poly.map((p) => p[0]);
      const ys = poly.map((p) => p[1]);
      const col = i % 6;
      const row = Math.floor(i / 6);
      assert.ok(Math.min(...xs) >= -reach && Math.max(...xs) <= cut.pw + reach, `${style} piece ${i} width`);
      assert.ok(Math.min(...ys) >= -reach && Math.max(...ys) <= cut.ph + reach, `${style} piece ${i} height`);
      if (col === 0) assert.equal(Math.min(...xs), 0, `${style} piece ${i} left border`);
      if (row === 0) assert.equal(Math.min(...ys), 0, `${style} piece ${i} top border`);
      if (col === 5) assert.ok(Math.abs(Math.max(...xs) - cut.pw) < 1e-9, `${style} piece ${i} right border`);
      if (row === 3) assert.ok(Math.abs(Math.max(...ys) - cut.ph) < 1e-9, `${style} piece ${i} bottom border`);
    }
    const edges = Array.from({ length: 24 }, (_, i) => isEdgePiece(cut, i)).filter(Boolean).length;
    assert.equal(edges, 2 * (6 + 4) - 4);
  }
});

test('the styles differ: easy tabs are shallower, irregular corners leave the grid', () => {
  const args = { seed: 11, cols: 6, rows: 5, boardW: 1000, boardH: 800 };
  const depth = (style) => {
    const cut = makeCut({ ...args, style });
    return Math.max(...cut.h.flat().filter(Boolean).map((e) => e.h));
  };
  assert.ok(depth('easy') < depth('classic'));
  const irregular = makeCut({ ...args, style: 'irregular' });
  const moved = irregular.corners.flat().filter(([dx, dy]) => Math.abs(dx) > 1 || Math.abs(dy) > 1).length;
  assert.ok(moved > 20, `${moved} corners moved`);
  assert.equal(makeCut({ ...args, style: 'nonsense' }).style, 'classic');
});

test('a classic cut is the one saved games were made with', () => {
  // sum over the outlines of a seed's 5 x 4 classic cut, taken when saved games were first written
  const cut = makeCut({ seed: 0xc0ffee, cols: 5, rows: 4, boardW: 1000, boardH: 750 });
  let sum = 0;
  for (let i = 0; i < 20; i++) {
    for (const s of piecePath(cut, i).segs) for (const k of ['c1', 'c2', 'p']) if (s[k]) sum += s[k][0] * 1.5 + s[k][1];
  }
  assert.ok(Math.abs(sum - 273883.38355643424) < 1e-6, `outline sum ${sum}`);
});

test('the cut depends on the seed and style only', () => {
  const args = { cols: 4, rows: 3, boardW: 1000, boardH: 750 };
  for (const style of CUT_STYLES) {
    assert.deepEqual(makeCut({ seed: 5, style, ...args }), makeCut({ seed: 5, style, ...args }));
    assert.notDeepEqual(makeCut({ seed: 5, style, ...args }).h, makeCut({ seed: 6, style, ...args }).h);
  }
});
