import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  createBoard, trayLayout, dropGroup, homeOf, moveGroup, canPick, isComplete, progress,
  tidy, findHint, groupMembers, snapTolerance, bringToFront,
} from '../../web/js/core/board.js';
import { isEdgePiece } from '../../web/js/core/cut.js';

const small = () => createBoard({ seed: 99, cols: 4, rows: 3, boardW: 1000, boardH: 750 });

/** Puts piece i at its home plus an offset, without snapping. */
function putNear(state, i, ox = 0, oy = 0) {
  const h = homeOf(state, i);
  moveGroup(state, state.pieces[i].g, h.x + ox - state.pieces[i].x, h.y + oy - state.pieces[i].y);
}

const overlaps = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

test('tray slots avoid the board and suffice for any piece count', () => {
  for (const [cols, rows, w, h] of [[4, 3, 1000, 750], [8, 6, 1000, 750], [15, 20, 750, 1000], [20, 15, 1000, 750]]) {
    const dims = { boardW: w, boardH: h, pw: w / cols, ph: h / rows };
    const { table, slots } = trayLayout(dims, cols * rows);
    assert.ok(slots.length >= cols * rows, `${cols}x${rows}: ${slots.length} slots`);
    const board = { x: 0, y: 0, w, h };
    for (const s of slots) {
      assert.ok(!overlaps({ x: s.x, y: s.y, w: dims.pw, h: dims.ph }, board), `${cols}x${rows} slot on board`);
      assert.ok(s.x >= table.x && s.y >= table.y && s.x + dims.pw <= table.x + table.w && s.y + dims.ph <= table.y + table.h);
    }
  }
});

test('a new board scatters every piece loose in the tray, the same way for the same seed', () => {
  const s = small();
  const board = { x: 0, y: 0, w: 1000, h: 750 };
  assert.equal(s.pieces.length, 12);
  assert.equal(new Set(s.pieces.map((p) => p.g)).size, 12);
  for (const p of s.pieces) {
    assert.ok(!p.placed);
    assert.ok(!overlaps({ x: p.x, y: p.y, w: s.pw, h: s.ph }, board));
  }
  assert.deepEqual(small().pieces, s.pieces);
  assert.equal(progress(s), 0);
});

test('dropping: joins within tolerance, not beyond, and places on the board', () => {
  const tol = snapTolerance(small());
  const cases = [
    // [name, setup(state) -> dropped piece, expect {joined, placed, together:[...]}]
    ['right neighbour in the tray', (s) => { putNear(s, 0, -2000, -2000); putNear(s, 1, -2000 + tol * 0.8, -2000 - tol * 0.5); return 1; }, { joined: 1, placed: false, together: [0, 1] }],
    ['neighbour just out of reach', (s) => { putNear(s, 0, -2000, -2000); putNear(s, 1, -2000 + tol * 1.2, -2000); return 1; }, { joined: 0, placed: false, together: [1] }],
    ['lower neighbour, diagonal offset', (s) => { putNear(s, 0, -2000, -2000); putNear(s, 4, -2000 - tol * 0.9, -2000 + tol * 0.9); return 4; }, { joined: 1, placed: false, together: [0, 4] }],
    ['non-neighbours never join', (s) => { putNear(s, 0, -2000, -2000); putNear(s, 5, -2000, -2000); return 5; }, { joined: 0, placed: false, together: [5] }],
    ['near home on the board', (s) => { putNear(s, 6, tol * 0.7, -tol * 0.7); return 6; }, { joined: 0, placed: true, together: [6] }],
    ['fills a gap between two pieces', (s) => {
      putNear(s, 0, -2000, -2000); putNear(s, 2, -2000, -2000); putNear(s, 1, -2000 + 3, -2000 - 2); return 1;
    }, { joined: 2, placed: false, together: [0, 1, 2] }],
  ];
  for (const [name, setup, want] of cases) {
    const s = small();
    // park everything far apart first so only the setup matters
    s.pieces.forEach((p, i) => moveGroup(s, p.g, -p.x + 5000 + i * 600, -p.y + 5000));
    const i = setup(s);
    const r = dropGroup(s, s.pieces[i].g);
    assert.equal(r.joined, want.joined, name);
    assert.equal(r.placed, want.placed, name);
    assert.deepEqual(groupMembers(s, s.pieces[i].g), want.together, name);
    // joined pieces sit at exact offsets; a placed piece sits exactly at home
    const lead = want.together[0];
    for (const j of want.together) {
      assert.ok(Math.abs(s.pieces[j].x - s.pieces[lead].x - (homeOf(s, j).x - homeOf(s, lead).x)) < 1e-9, name);
      assert.ok(Math.abs(s.pieces[j].y - s.pieces[lead].y - (homeOf(s, j).y - homeOf(s, lead).y)) < 1e-9, name);
    }
    if (want.placed) assert.deepEqual([s.pieces[i].x, s.pieces[i].y], [homeOf(s, i).x, homeOf(s, i).y], name);
  }
});

test('joining a placed group places the newcomer and locks it', () => {
  const s = small();
  putNear(s, 0, 5, 5);
  assert.equal(dropGroup(s, s.pieces[0].g).placed, true);
  assert.equal(canPick(s, 0), false);
  // piece 1 dropped next to placed piece 0, far from exact
  putNear(s, 1, 8, -6);
  const r = dropGroup(s, s.pieces[1].g);
  assert.equal(r.joined, 1);
  assert.equal(s.pieces[1].placed, true);
  assert.deepEqual([s.pieces[1].x, s.pieces[1].y], [homeOf(s, 1).x, homeOf(s, 1).y]);
  assert.equal(canPick(s, 1), false);
});

test('solving piece by piece completes the puzzle; a whole group off the board lands on it', () => {
  const s = small();
  let last;
  for (let i = 0; i < 12; i++) {
    assert.equal(isComplete(s), false);
    putNear(s, i, 4, 3);
    last = dropGroup(s, s.pieces[i].g);
  }
  assert.equal(last.complete, true);
  assert.equal(progress(s), 1);
  assert.ok(s.pieces.every((p) => p.placed));

  // assembled entirely in the tray: the final join moves it onto the board
  const t = small();
  for (let i = 0; i < 12; i++) putNear(t, i, -3000, 0);
  moveGroup(t, t.pieces[11].g, 10, 10);
  const r = dropGroup(t, t.pieces[11].g);
  assert.equal(r.complete, true);
  assert.ok(t.pieces.every((p, i) => p.placed && p.x === homeOf(t, i).x && p.y === homeOf(t, i).y));
});

test('bringToFront keeps z compact with the group on top', () => {
  const s = small();
  putNear(s, 3, -3000, 0);
  putNear(s, 7, -3000, 0);
  dropGroup(s, s.pieces[3].g);
  bringToFront(s, s.pieces[3].g);
  const zs = s.pieces.map((p) => p.z).sort((a, b) => a - b);
  assert.deepEqual(zs, [...Array(12).keys()].map((k) => k + 1));
  assert.deepEqual([s.pieces[3].z, s.pieces[7].z].sort(), [11, 12]);
});

test('tidy lays out loose pieces only, edge pieces first', () => {
  const s = createBoard({ seed: 3, cols: 6, rows: 4, boardW: 1000, boardH: 666 });
  putNear(s, 0, 2, 2);
  dropGroup(s, s.pieces[0].g); // placed
  putNear(s, 8, -2000, 0);
  putNear(s, 9, -2000, 0);
  dropGroup(s, s.pieces[9].g); // a group in the tray
  const before = [0, 8, 9].map((i) => ({ ...s.pieces[i] }));
  const laid = tidy(s);
  assert.equal(laid.length, 21);
  assert.deepEqual([0, 8, 9].map((i) => s.pieces[i]), before);
  const firstInner = laid.findIndex((i) => !isEdgePiece(s, i));
  assert.ok(laid.slice(0, firstInner).every((i) => isEdgePiece(s, i)));
  assert.ok(laid.slice(firstInner).every((i) => !isEdgePiece(s, i)));
  const spots = new Set(laid.map((i) => `${s.pieces[i].x},${s.pieces[i].y}`));
  assert.equal(spots.size, laid.length, 'no two pieces share a slot');
});

test('hints point at a piece next to progress, and run out when solved', () => {
  const s = small();
  const first = findHint(s);
  assert.deepEqual({ x: first.x, y: first.y }, homeOf(s, first.piece));
  putNear(s, 5, 0, 0);
  dropGroup(s, s.pieces[5].g);
  const h = findHint(s);
  assert.ok([1, 4, 6, 9].includes(h.piece), `hint ${h.piece} neighbours the placed piece`);
  assert.deepEqual({ x: h.x, y: h.y }, homeOf(s, h.piece));
  for (let i = 0; i < 12; i++) { putNear(s, i, 0, 0); dropGroup(s, s.pieces[i].g); }
  assert.equal(findHint(s), null);
});
