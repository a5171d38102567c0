import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pieceArrays, insetPolygon, outlineSteps } from '../../web/js/piecegeo.js';
import { makeCut, CUT_STYLES, pointInPolygon, polygonArea } from '../../web/js/core/cut.js';

const area = (poly) => polygonArea(poly); // y up and counter-clockwise: positive

test('an inset outline lies inside the cut line, a bevel width in', () => {
  const square = [[0, 0], [10, 0], [10, 10], [0, 10]];
  assert.deepEqual(insetPolygon(square, 1).map((p) => p.map((v) => Math.round(v * 1e9) / 1e9)), [[1, 1], [9, 1], [9, 9], [1, 9]]);
  // a needle-sharp corner moves no further than 2.5 widths
  const spike = [[0, 0], [100, 1], [0, 2]];
  const moved = insetPolygon(spike, 1)[1];
  assert.ok(Math.hypot(moved[0] - 100, moved[1] - 1) <= 2.5 + 1e-9);
});

test('every piece is a top with the photo over a bevel down to its cut line, in every style', () => {
  for (const style of CUT_STYLES) {
    const cut = makeCut({ seed: 21, cols: 5, rows: 4, boardW: 1000, boardH: 800, style });
    const T = Math.min(cut.pw, cut.ph) * 0.06;
    for (let i = 0; i < 20; i++) {
      const a = pieceArrays(cut, i, { T, steps: outlineSteps(20), boardW: 1000, boardH: 800 });
      const verts = a.position.length / 3;
      const m = verts / 3;
      assert.equal(a.shadowPosition.length / 3, 2 * m, `${style} ${i}: the shadow follows the cut line, with its fringe`);
      // the index stays in range and every triangle faces up
      const P = (k) => [a.position[k * 3], a.position[k * 3 + 1], a.position[k * 3 + 2]];
      let top = 0;
      for (let f = 0; f < a.index.length; f += 3) {
        const [p, q, r] = [P(a.index[f]), P(a.index[f + 1]), P(a.index[f + 2])];
        assert.ok([a.index[f], a.index[f + 1], a.index[f + 2]].every((k) => k < verts));
        const up = (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
        assert.ok(up >= -1e-6, `${style} piece ${i}: triangle ${f / 3} faces down`);
        if (p[2] === T && q[2] === T && r[2] === T) top += up / 2;
      }
      // normals point up or out, never down
      for (let k = 0; k < verts; k++) assert.ok(a.normal[k * 3 + 2] > 0.5, `${style} ${i}: normal ${k}`);
      // the top covers the piece less its bevel, and lies inside the cut line
      const outline = Array.from({ length: m }, (_, k) => [a.shadowPosition[k * 3], a.shadowPosition[k * 3 + 1]]);
      const whole = area(outline);
      assert.ok(top < whole && top > whole * 0.6, `${style} ${i}: top ${top} of ${whole}`);
      for (let k = 0; k < m; k++) assert.ok(pointInPolygon(outline, a.position[k * 3], a.position[k * 3 + 1]), `${style} ${i}: top corner ${k} outside`);
      // the photo maps by place on the board: the cell's middle shows the cell's middle
      const col = i % 5;
      const row = Math.floor(i / 5);
      const u0 = (col + 0.5) / 5;
      const v0 = 1 - (row + 0.5) / 4;
      for (let k = 0; k < 3; k++) {
        const [x, y] = P(k);
        assert.ok(Math.abs(a.uv[k * 2] - (u0 + x / 1000)) < 1e-6 && Math.abs(a.uv[k * 2 + 1] - (v0 + y / 800)) < 1e-6);
      }
    }
  }
});
