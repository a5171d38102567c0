import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createBoard, dropGroup, homeOf, moveGroup, findHint, tidy, gather, piecesBox } from '../../web/js/core/board.js';
import { isEdgePiece } from '../../web/js/core/cut.js';
import { frameBox } from '../../web/js/core/view.js';
import { UndoStack, snapshot } from '../../web/js/core/undo.js';
import {
  createHolder, putInHolder, holderPieces, takeOut, closeHolder, reopenUsed, fillHolder, openHolders, MAX_HOLDERS, MAX_NAME,
} from '../../web/js/core/holders.js';
import { dominantHue, hueFamily, pieceHues, hsv } from '../../web/js/core/colour.js';

const board = () => createBoard({ seed: 31, cols: 5, rows: 4, boardW: 1000, boardH: 800 });
const putNear = (s, i, ox = 0, oy = 0) => {
  const h = homeOf(s, i);
  moveGroup(s, s.pieces[i].g, h.x + ox - s.pieces[i].x, h.y + oy - s.pieces[i].y);
};

test('holders are named, numbered and capped; names are cleaned', () => {
  const s = board();
  const a = createHolder(s, '');
  const b = createHolder(s, `  Blue\n\tsky ${'x'.repeat(80)}`);
  assert.equal(a.name, 'Holder 1');
  assert.equal(b.name.length, MAX_NAME);
  assert.ok(b.name.startsWith('Blue sky x'));
  assert.notEqual(a.id, b.id);
  closeHolder(s, a.id);
  assert.deepEqual(openHolders(s).map((h) => h.id), [b.id]);
  while (s.holders.length < MAX_HOLDERS) createHolder(s, 'more');
  const reused = createHolder(s, 'again');
  assert.equal(reused?.id, a.id, 'a closed, empty holder is reused once the cap is reached');
  assert.equal(createHolder(s, 'one too many'), null);
});

test('a holder keeps single loose pieces apart: no snapping, tidying, gathering or framing', () => {
  const s = board();
  const h = createHolder(s, 'Sky');
  putNear(s, 0, 2, 2);
  dropGroup(s, s.pieces[0].g); // placed
  putNear(s, 6, -3000, 0);
  putNear(s, 7, -3000, 0);
  dropGroup(s, s.pieces[7].g); // a pair in the tray
  assert.deepEqual(putInHolder(s, [0, 6, 1, 2, 19], h.id), [1, 2, 19]);
  assert.deepEqual(holderPieces(s, h.id), [1, 2, 19]);
  // piece 1 lies in the holder right by its spot, beside placed piece 0: piece 2
  // dropped where it fits piece 1 joins nothing
  putNear(s, 1, 0, 0);
  putNear(s, 2, 0, 0);
  s.pieces[2].h = 0;
  assert.equal(dropGroup(s, s.pieces[2].g).joined, 0);
  s.pieces[2].h = h.id;
  // taken out where it lies, piece 1 snaps as usual
  takeOut(s, 1, s.pieces[1].x, s.pieces[1].y);
  dropGroup(s, s.pieces[1].g);
  assert.equal(s.pieces[1].placed, true);
  putInHolder(s, [1], h.id);
  assert.deepEqual(holderPieces(s, h.id), [2, 19], 'a placed piece stays out');
  const kept = holderPieces(s, h.id).map((i) => ({ ...s.pieces[i] }));
  s.pieces[2].x = 1e5; // somewhere far: a kept piece's place is of no account
  tidy(s);
  gather(s);
  assert.deepEqual(holderPieces(s, h.id).map((i) => s.pieces[i]), kept.map((p, k) => (k === 0 ? { ...p, x: 1e5 } : p)), 'tidy and gather leave them');
  const box = frameBox(s);
  assert.ok(box.x + box.w < 1e4, 'framing ignores kept pieces');
  // a hint prefers pieces on the table
  assert.equal(s.pieces[findHint(s).piece].h, 0);
});

test('taking out, closing, and undo of moves into holders, reopening a closed one', () => {
  const s = board();
  const undo = new UndoStack();
  const h = createHolder(s, 'A');
  let before = snapshot(s);
  putInHolder(s, [3, 4, 8], h.id);
  undo.record(before, s);
  before = snapshot(s);
  takeOut(s, 4, -500, -400);
  undo.record(before, s);
  assert.deepEqual([s.pieces[4].x, s.pieces[4].y, s.pieces[4].h], [-500, -400, 0]);
  assert.equal(Math.max(...s.pieces.map((p) => p.z)), s.pieces[4].z, 'taken out on top');
  before = snapshot(s);
  const out = closeHolder(s, h.id);
  undo.record(before, s);
  assert.deepEqual(out, [3, 8]);
  const board0 = { x: 0, y: 0, w: s.boardW, h: s.boardH };
  for (const i of out) {
    const b = piecesBox(s, [i]);
    assert.ok(b.x + b.w <= board0.x || b.x >= board0.w || b.y + b.h <= 0 || b.y >= board0.h, `piece ${i} back in the tray`);
  }
  assert.equal(openHolders(s).length, 0);
  undo.undo(s);
  assert.equal(reopenUsed(s), true);
  assert.deepEqual(holderPieces(s, h.id), [3, 8]);
  assert.equal(openHolders(s).length, 1);
  undo.undo(s);
  undo.undo(s);
  assert.ok(s.pieces.every((p) => p.h === 0));
});

test('filling a holder by rule: edge pieces, or pieces of one colour', () => {
  const s = board();
  putNear(s, 0, 1, 1);
  dropGroup(s, s.pieces[0].g);
  const edges = createHolder(s, 'Edges');
  const moved = fillHolder(s, edges.id, 'edge');
  const want = s.pieces.map((_, i) => i).filter((i) => i !== 0 && isEdgePiece(s, i));
  assert.deepEqual(moved, want);
  // hues: a red piece, a greenish piece, a grey one...
  const hues = s.pieces.map((_, i) => [5, 120, null, 350, 200][i % 5]);
  const reds = createHolder(s, 'Reds');
  const hidden = new Set([13]);
  const red = fillHolder(s, reds.id, 'red', { hues, visible: (i) => !hidden.has(i) });
  // only inner pieces are left on the table (edges went first); 358 and 5 degrees are both red
  assert.deepEqual(red, s.pieces.map((_, i) => i).filter((i) => !isEdgePiece(s, i) && !hidden.has(i) && (i % 5 === 0 || i % 5 === 3)));
  assert.deepEqual(fillHolder(s, reds.id, 'neutral', { hues }), [7, 12]);
});

test('colour: the dominant hue of a part of the picture, and its family', () => {
  const pixels = (list) => {
    const out = new Uint8ClampedArray(list.length * 4);
    list.forEach(([r, g, b, a = 255], k) => out.set([r, g, b, a], k * 4));
    return out;
  };
  const many = (n, c) => Array.from({ length: n }, () => c);
  const cases = [
    ['all red', many(20, [220, 30, 30]), 'red'],
    ['red across 0 degrees', [...many(10, [220, 20, 50]), ...many(10, [220, 50, 20])], 'red'],
    ['sky blue over some grey', [...many(12, [60, 120, 220]), ...many(20, [128, 128, 128])], 'blue'],
    ['mostly green with orange', [...many(14, [40, 170, 60]), ...many(6, [230, 140, 30])], 'green'],
    ['grey, white and black', [...many(10, [128, 128, 130]), ...many(10, [250, 250, 250]), ...many(10, [5, 5, 5])], 'neutral'],
    ['dark, barely coloured', many(10, [30, 20, 20]), 'neutral'],
    ['transparent red is not seen', [...many(10, [255, 0, 0, 0]), ...many(10, [0, 200, 0])], 'green'],
  ];
  for (const [name, list, family] of cases) assert.equal(hueFamily(dominantHue(pixels(list))), family, name);
  assert.equal(Math.round(hsv(0, 0, 255).h), 240);
  assert.equal(hueFamily(359.9), 'red');
  assert.equal(hueFamily(undefined), 'neutral');
  // a picture 4 x 2 cells, each cell 3 x 2 pixels of one colour
  const colours = [[255, 0, 0], [0, 255, 0], [0, 0, 255], [128, 128, 128], [255, 255, 0], [0, 255, 255], [255, 0, 255], [250, 120, 0]];
  const w = 12;
  const h = 4;
  const data = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) data.set([...colours[Math.floor(y / 2) * 4 + Math.floor(x / 3)], 255], (y * w + x) * 4);
  assert.deepEqual(pieceHues(data, w, h, 4, 2).map(hueFamily), ['red', 'green', 'blue', 'neutral', 'yellow', 'cyan', 'purple', 'orange']);
});
