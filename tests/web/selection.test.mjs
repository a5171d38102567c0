import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createBoard, dropGroup, homeOf, moveGroup, groupMembers, pieceCentre, expectedAt } from '../../web/js/core/board.js';
import { lasso, toggleGroup, normalise, selectedGroups, moveGroups, rotateGroups, selectionCentre } from '../../web/js/core/selection.js';
import { createHolder, putInHolder } from '../../web/js/core/holders.js';
import { UndoStack, snapshot } from '../../web/js/core/undo.js';

const board = () => createBoard({ seed: 77, cols: 6, rows: 5, boardW: 1200, boardH: 1000, rotate: true });
const sorted = (set) => [...set].sort((a, b) => a - b);
/** Lays pieces in a row from (x, y), one cell and a half apart. */
function lay(s, list, x, y) {
  list.forEach((i, k) => moveGroup(s, s.pieces[i].g, x + k * s.pw * 1.5 - s.pieces[i].x, y - s.pieces[i].y));
}

test('a lasso takes the whole groups of the loose pieces whose middles it holds', () => {
  const s = board();
  for (const p of s.pieces) p.r = 0;
  lay(s, [0, 1, 2, 3], -3000, -3000);
  // 7 joins 8 far away: lassoing 8 takes 7 too
  moveGroup(s, s.pieces[8].g, -3000 - s.pieces[8].x, -2000 - s.pieces[8].y);
  const at = expectedAt(s, 8, 7);
  moveGroup(s, s.pieces[7].g, at.x - s.pieces[7].x, at.y - s.pieces[7].y);
  dropGroup(s, s.pieces[7].g);
  const h = createHolder(s, 'H');
  putInHolder(s, [2], h.id);
  const c = (i) => pieceCentre(s, i);
  const cases = [
    ['around two pieces', [c(0).x - 10, c(0).y - 10, c(1).x + 10, c(1).y + 10], [0, 1]],
    ['drawn backwards', [c(1).x + 10, c(1).y + 10, c(0).x - 10, c(0).y - 10], [0, 1]],
    ['a kept piece is not taken', [c(0).x - 10, c(0).y - 10, c(3).x + 10, c(3).y + 10], [0, 1, 3]],
    ['part of a group takes it whole', [c(8).x - 5, c(8).y - 5, c(8).x + 5, c(8).y + 5], [7, 8]],
    ['empty table', [-9000, -9000, -8000, -8000], []],
  ];
  for (const [name, box, want] of cases) assert.deepEqual(sorted(lasso(s, ...box)), want, name);
  assert.deepEqual(sorted(lasso(s, c(0).x - 10, c(0).y - 10, c(3).x + 10, c(3).y + 10, (i) => i !== 1)), [0, 3], 'hidden pieces are not taken');
});

test('shift-click adds and removes whole groups; the selection follows joins, placing and holders', () => {
  const s = board();
  for (const p of s.pieces) p.r = 0;
  let sel = toggleGroup(s, new Set(), 4);
  sel = toggleGroup(s, sel, 10);
  assert.deepEqual(sorted(sel), [4, 10]);
  sel = toggleGroup(s, sel, 4);
  assert.deepEqual(sorted(sel), [10]);
  // 11 joins 10: the whole pair is selected
  const at = expectedAt(s, 10, 11);
  moveGroup(s, s.pieces[11].g, at.x - s.pieces[11].x, at.y - s.pieces[11].y);
  dropGroup(s, s.pieces[11].g);
  sel = normalise(s, sel);
  assert.deepEqual(sorted(sel), [10, 11]);
  assert.deepEqual(selectedGroups(s, sel).length, 1);
  sel = toggleGroup(s, sel, 20);
  putInHolder(s, [20], createHolder(s, 'H').id);
  assert.deepEqual(sorted(normalise(s, sel)), [10, 11], 'a piece put in a holder leaves the selection');
  // placed: out of the selection, and it cannot be added
  s.pieces[0].r = 0;
  moveGroup(s, s.pieces[0].g, homeOf(s, 0).x - s.pieces[0].x, homeOf(s, 0).y - s.pieces[0].y);
  dropGroup(s, s.pieces[0].g);
  assert.deepEqual(sorted(toggleGroup(s, new Set(), 0)), []);
});

test('a selection moves and turns as one and is undone in one step', () => {
  const s = board();
  lay(s, [3, 9, 14], s.table.x + s.pw * 2, s.table.y + s.ph * 2);
  for (const i of [3, 9, 14]) s.pieces[i].r = 0;
  const sel = new Set([3, 9, 14]);
  const groups = selectedGroups(s, sel);
  const members = sorted(sel);
  const undo = new UndoStack();
  const start = s.pieces.map((p) => ({ ...p }));
  const before = snapshot(s);
  const centre = selectionCentre(s, sel);
  moveGroups(s, groups, members, 100, 50);
  assert.ok(rotateGroups(s, groups, 1));
  undo.record(before, s);
  // turned about the middle of them all: the row became a column, still centred
  const after = selectionCentre(s, sel);
  assert.ok(Math.abs(after.x - centre.x - 100) < 1e-6 && Math.abs(after.y - centre.y - 50) < 1e-6);
  assert.ok(members.every((i) => s.pieces[i].r === 1));
  const xs = members.map((i) => pieceCentre(s, i).x);
  assert.ok(Math.max(...xs) - Math.min(...xs) < 1e-6, 'lined up down');
  // the table stops the selection as a whole
  const far = moveGroups(s, groups, members, -1e6, 0);
  assert.ok(far.dx > -1e6 && far.dx < 0);
  const kept = members.map((i) => s.pieces[i].y);
  assert.deepEqual(kept, members.map((i) => s.pieces[i].y));
  undo.record(before, s);
  undo.undo(s);
  assert.deepEqual(s.pieces.map(({ x, y, r }) => [x, y, r]), start.map(({ x, y, r }) => [x, y, r]));
  assert.equal(groupMembers(s, s.pieces[3].g).length, 1);
});
