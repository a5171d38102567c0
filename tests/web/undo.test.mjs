import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createBoard, dropGroup, homeOf, moveGroup, rotateGroup, tidy, gather, bringToFront } from '../../web/js/core/board.js';
import { UndoStack, snapshot } from '../../web/js/core/undo.js';

const board = () => createBoard({ seed: 1234, cols: 5, rows: 4, boardW: 1000, boardH: 800 });
const put = (s, i, ox, oy) => moveGroup(s, s.pieces[i].g, homeOf(s, i).x + ox - s.pieces[i].x, homeOf(s, i).y + oy - s.pieces[i].y);
const view = (s) => s.pieces.map((p) => [p.x, p.y, p.g, p.placed, p.r]);
const zRanks = (s) => s.pieces.map((p) => p.z).sort((a, b) => a - b);

/** Plays a sequence of moves through the stack; returns the state after each. */
function play(s, undo, moves) {
  const seen = [view(s)];
  for (const move of moves) {
    const before = snapshot(s);
    move(s);
    undo.record(before, s);
    seen.push(view(s));
  }
  return seen;
}

const moves = [
  (s) => { put(s, 0, -2000, -2000); bringToFront(s, s.pieces[0].g); }, // a plain move
  (s) => { put(s, 1, -2000 + 4, -2000 - 3); dropGroup(s, s.pieces[1].g); }, // a join
  (s) => rotateGroup(s, s.pieces[0].g, 1), // turning the pair
  (s) => rotateGroup(s, s.pieces[0].g, -1),
  (s) => { put(s, 0, 3, 2); dropGroup(s, s.pieces[0].g); }, // the pair lands on the board
  (s) => { put(s, 12, 30, 30); gather(s); },
  (s) => { put(s, 7, 0, 0); put(s, 9, 250, 0); tidy(s); }, // tidy moves many at once
];

test('undo walks back through moves, joins, turns, placing, tidy and gather, one step each', () => {
  const s = board();
  const undo = new UndoStack();
  const seen = play(s, undo, moves);
  assert.equal(undo.size, moves.length);
  for (let k = moves.length - 1; k >= 0; k--) {
    assert.ok(undo.undo(s), `step ${k}`);
    assert.deepEqual(view(s), seen[k], `after undoing step ${k}`);
    assert.deepEqual(zRanks(s), [...Array(20).keys()].map((i) => i + 1), 'z stays a ranking');
  }
  assert.equal(undo.undo(s), null, 'nothing left');
});

test('a pick-up without a move is no step; the stack keeps only the newest steps', () => {
  const s = board();
  const undo = new UndoStack(3);
  const before = snapshot(s);
  bringToFront(s, s.pieces[4].g);
  assert.equal(undo.record(before, s), false);
  for (let i = 0; i < 6; i++) play(s, undo, [(t) => moveGroup(t, t.pieces[i].g, 10, 0)]);
  assert.equal(undo.size, 3);
  const xs = s.pieces.map((p) => p.x);
  while (undo.undo(s));
  // the moves of pieces 0..2 fell off the stack and stay
  s.pieces.forEach((p, i) => assert.equal(p.x, i >= 3 && i <= 5 ? xs[i] - 10 : xs[i], `piece ${i}`));
});

test('the history survives saving; damaged histories are refused', () => {
  const s = board();
  const undo = new UndoStack();
  const seen = play(s, undo, moves.slice(0, 3));
  const back = UndoStack.fromJSON(JSON.parse(JSON.stringify(undo.toJSON())), 20);
  assert.equal(back.size, 3);
  back.undo(s);
  back.undo(s);
  const round = (v) => v.map(([x, y, ...rest]) => [Math.round(x * 10) / 10, Math.round(y * 10) / 10, ...rest]);
  assert.deepEqual(round(view(s)), round(seen[1]));
  // the newest steps are kept within the entry budget
  assert.deepEqual(undo.toJSON(1).length, 0);
  assert.equal(undo.toJSON(2).length, 1);
  const good = undo.toJSON();
  const bad = {
    'not a list': 'x',
    'empty step': [[]],
    'piece out of range': [[[20, 0, 0, 0, 0, 1, 0]]],
    'short entry': [[[1, 0, 0, 0, 0, 1]]],
    'bad turn': [[[1, 0, 0, 0, 0, 1, 4]]],
    'bad placed': [[[1, 0, 0, 0, 2, 1, 0]]],
    'text position': [[[1, 'a', 0, 0, 0, 1, 0]]],
    'one bad step among good': [...good, [[1, 0, 0, 25, 0, 1, 0]]],
  };
  for (const [name, list] of Object.entries(bad)) assert.equal(UndoStack.fromJSON(list, 20), null, name);
  assert.equal(UndoStack.fromJSON(undefined, 20).size, 0);
});
