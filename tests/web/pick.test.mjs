import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createBoard } from '../../web/js/core/board.js';
import { piecePath, pathToPolygon } from '../../web/js/core/cut.js';
import { pickPiece } from '../../web/js/core/pick.js';

const board = () => createBoard({ seed: 99, cols: 4, rows: 3, boardW: 1000, boardH: 750 });

test('a press takes the piece under it, else the nearest one within reach', () => {
  const s = board();
  const polys = s.pieces.map((_, i) => pathToPolygon(piecePath(s.cut, i), 6));
  // two pieces side by side with a narrow gap between them
  const a = s.pieces[5];
  const b = s.pieces[6];
  Object.assign(a, { x: -2000, y: -2000, z: 1 });
  Object.assign(b, { x: -2000 + s.pw * 1.4, y: -2000, z: 2 });
  const midY = -2000 + s.ph / 2;
  const cases = [
    ['on the middle of a piece', a.x + s.pw / 2, midY, 0, 5],
    ['in the gap, nearer the left one', a.x + s.pw * 1.15, midY + s.ph * 0.3, s.pw * 0.4, 5],
    ['in the gap, nearer the right one', a.x + s.pw * 1.38, midY + s.ph * 0.3, s.pw * 0.4, 6],
    ['in the gap without reach', a.x + s.pw * 1.2, midY + s.ph * 0.3, 0, -1],
    ['far from any piece', a.x - s.pw * 3, midY, s.pw * 0.4, -1],
  ];
  for (const [name, x, y, reach, want] of cases) assert.equal(pickPiece(s, polys, x, y, { reach }), want, name);
  // hidden pieces are never taken, not even as the nearest
  assert.equal(pickPiece(s, polys, a.x + s.pw * 1.15, midY + s.ph * 0.3, { reach: s.pw * 0.4, visible: (i) => i !== 5 }), 6);
  // a turned piece is found where it lies, not where it would lie unturned
  const w = createBoard({ seed: 5, cols: 3, rows: 4, boardW: 1000, boardH: 500 });
  const wp = w.pieces.map((_, i) => pathToPolygon(piecePath(w.cut, i), 6));
  Object.assign(w.pieces[0], { x: 3000, y: 3000, r: 1, z: 50 });
  const c = { x: 3000 + w.pw / 2, y: 3000 + w.ph / 2 };
  assert.equal(pickPiece(w, wp, c.x, c.y + w.pw * 0.45), 0, 'inside the turned piece');
  assert.equal(pickPiece(w, wp, c.x + w.pw * 0.45, c.y), -1, 'where only the unturned piece would be');
});
