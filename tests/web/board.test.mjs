import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  createBoard, trayLayout, dropGroup, homeOf, moveGroup, canPick, isComplete, progress,
  tidy, findHint, groupMembers, snapTolerance, bringToFront, turn, rotateGroup, expectedAt, pieceCentre, gather, clampGroupMove, piecesBox,
} from '../../web/js/core/board.js';
import { isEdgePiece } from '../../web/js/core/cut.js';

const small = () => createBoard({ seed: 99, cols: 4, rows: 3, boardW: 1000, boardH: 750 });

/** Puts piece i at its home plus an offset, without snapping. */
function putNear(state, i, ox = 0, oy = 0) {
  const h = homeOf(state, i);
  moveGroup(state, state.pieces[i].g, h.x + ox - state.pieces[i].x, h.y + oy - state.pieces[i].y);
}

const inside = (inner, outer) =>
  inner.x >= outer.x - 1e-6 && inner.y >= outer.y - 1e-6 && inner.x + inner.w <= outer.x + outer.w + 1e-6 && inner.y + inner.h <= outer.y + outer.h + 1e-6;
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

test('tidy lays out the loose pieces off the board only, edge pieces first', () => {
  const s = createBoard({ seed: 3, cols: 6, rows: 4, boardW: 1000, boardH: 666 });
  putNear(s, 0, 2, 2);
  dropGroup(s, s.pieces[0].g); // placed
  putNear(s, 8, -2000, 0);
  putNear(s, 9, -2000, 0);
  dropGroup(s, s.pieces[9].g); // a group in the tray
  putNear(s, 14, 150, 90); // loose, dropped on the board by the player
  putNear(s, 5, 60, 0); // loose, hanging over the board's right side
  const staying = [0, 8, 9, 14, 5];
  const before = staying.map((i) => ({ ...s.pieces[i] }));
  const laid = tidy(s);
  assert.equal(laid.length, 19);
  assert.deepEqual(staying.map((i) => s.pieces[i]), before);
  for (const i of laid) {
    for (const j of [5, 14]) {
      const p = s.pieces[i];
      const q = s.pieces[j];
      assert.ok(!overlaps({ x: p.x, y: p.y, w: s.pw, h: s.ph }, { x: q.x, y: q.y, w: s.pw, h: s.ph }), `piece ${i} laid on piece ${j}`);
    }
  }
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

test('turning: quarter turns about a pivot, four make a full circle', () => {
  for (const [dx, dy, r, want] of [[1, 0, 1, [0, 1]], [1, 0, 2, [-1, 0]], [1, 0, 3, [0, -1]], [1, 0, -1, [0, -1]], [2, 3, 4, [2, 3]], [2, 3, 0, [2, 3]]]) {
    assert.deepEqual(turn(dx, dy, r).map((v) => v + 0), want, `turn(${dx}, ${dy}, ${r})`);
  }
  const s = small();
  putNear(s, 0, -2000, -2000);
  putNear(s, 1, -2000, -2000);
  dropGroup(s, s.pieces[1].g);
  const g = s.pieces[0].g;
  const start = s.pieces.map((p) => ({ ...p }));
  rotateGroup(s, g, 1);
  // the pair keeps its picture offset, turned: piece 1 now lies below piece 0
  assert.equal(s.pieces[0].r, 1);
  assert.equal(s.pieces[1].r, 1);
  const at = expectedAt(s, 0, 1);
  assert.ok(Math.abs(s.pieces[1].x - at.x) < 1e-9 && Math.abs(s.pieces[1].y - at.y) < 1e-9);
  assert.ok(Math.abs(pieceCentre(s, 1).y - pieceCentre(s, 0).y - s.pw) < 1e-9);
  rotateGroup(s, g, 1);
  rotateGroup(s, g, -1);
  rotateGroup(s, g, 3);
  rotateGroup(s, g, 1, { x: 123, y: -45 });
  rotateGroup(s, g, -1, { x: 123, y: -45 });
  for (const i of [0, 1]) {
    assert.equal(s.pieces[i].r, 0);
    assert.ok(Math.abs(s.pieces[i].x - start[i].x) < 1e-6 && Math.abs(s.pieces[i].y - start[i].y) < 1e-6, `piece ${i} back where it was`);
  }
  // a placed group does not turn
  putNear(s, 5, 1, 1);
  dropGroup(s, s.pieces[5].g);
  assert.equal(rotateGroup(s, s.pieces[5].g, 1), false);
  assert.equal(s.pieces[5].r, 0);
});

test('only upright pieces snap', () => {
  const cases = [
    // [name, turns of the dropped piece 1, turns of its neighbour 0, joined, placed]
    ['both upright', 0, 0, 1, false],
    ['dropped piece turned', 1, 0, 0, false],
    ['neighbour turned', 0, 2, 0, false],
    ['both turned alike', 3, 3, 0, false],
  ];
  for (const [name, r1, r0, joined] of cases) {
    const s = small();
    s.pieces.forEach((p, i) => moveGroup(s, p.g, -p.x + 5000 + i * 600, -p.y + 5000));
    putNear(s, 0, -2000, -2000);
    putNear(s, 1, -2000 + 3, -2000 - 2);
    s.pieces[0].r = r0;
    s.pieces[1].r = r1;
    const r = dropGroup(s, s.pieces[1].g);
    assert.equal(r.joined, joined, name);
    assert.equal(s.pieces[0].g === s.pieces[1].g, joined === 1, name);
  }
  // a turned piece right at home stays loose until it is turned upright
  const s = small();
  putNear(s, 6, 0, 0);
  rotateGroup(s, s.pieces[6].g, 1);
  assert.equal(dropGroup(s, s.pieces[6].g).placed, false);
  rotateGroup(s, s.pieces[6].g, -1);
  assert.equal(dropGroup(s, s.pieces[6].g).placed, true);
  assert.deepEqual([s.pieces[6].x, s.pieces[6].y], [homeOf(s, 6).x, homeOf(s, 6).y]);
});

test('a board with turns turns pieces by the seed and scatters them as without', () => {
  const args = { seed: 41, cols: 6, rows: 5, boardW: 1000, boardH: 800 };
  const plain = createBoard(args);
  const turned = createBoard({ ...args, rotate: true });
  assert.ok(plain.pieces.every((p) => p.r === 0));
  assert.deepEqual(turned.pieces.map((p) => [p.x, p.y, p.z]), plain.pieces.map((p) => [p.x, p.y, p.z]));
  const counts = [0, 1, 2, 3].map((r) => turned.pieces.filter((p) => p.r === r).length);
  assert.ok(counts.every((c) => c > 0), `turns ${counts}`);
  assert.deepEqual(createBoard({ ...args, rotate: true }).pieces, turned.pieces);
});

test('gather brings pieces off the tray back into free tray slots and leaves the rest', () => {
  const s = createBoard({ seed: 8, cols: 6, rows: 4, boardW: 1000, boardH: 666 });
  putNear(s, 0, 1, 1);
  dropGroup(s, s.pieces[0].g); // placed
  putNear(s, 8, 0, 0);
  putNear(s, 9, 0, 0);
  moveGroup(s, s.pieces[8].g, 300, 40);
  moveGroup(s, s.pieces[9].g, 300, 40);
  dropGroup(s, s.pieces[9].g); // a group lying on the board
  putNear(s, 14, 150, 90); // loose on the board
  moveGroup(s, s.pieces[20].g, 90000, 0); // far off the table
  const before = s.pieces.map((p) => ({ ...p }));
  const moved = gather(s);
  assert.deepEqual(moved.sort((a, b) => a - b), [14, 20]);
  s.pieces.forEach((p, i) => {
    if (!moved.includes(i)) assert.deepEqual(p, before[i], `piece ${i} stays`);
  });
  const board = { x: 0, y: 0, w: 1000, h: 666 };
  for (const i of moved) {
    const p = s.pieces[i];
    assert.ok(!overlaps({ x: p.x, y: p.y, w: s.pw, h: s.ph }, board), `piece ${i} off the board`);
    const t = s.table;
    assert.ok(p.x >= t.x && p.y >= t.y && p.x + s.pw <= t.x + t.w && p.y + s.ph <= t.y + t.h, `piece ${i} on the table`);
    for (let j = 0; j < s.pieces.length; j++) {
      if (j === i || s.pieces[j].placed) continue;
      const q = s.pieces[j];
      assert.ok(Math.abs(q.x - p.x) > s.pw * 0.5 || Math.abs(q.y - p.y) > s.ph * 0.5, `piece ${i} lands on piece ${j}`);
    }
  }
  assert.deepEqual(gather(s), [], 'nothing left to gather');
});

test('gather leaves pieces the player set at or near their own spot, turned or not', () => {
  const s = createBoard({ seed: 8, cols: 6, rows: 4, boardW: 1000, boardH: 666, rotate: true });
  for (const p of s.pieces) p.r = 0;
  const tol = snapTolerance(s);
  const cases = [
    // piece, offset from its spot, turn, gathered?
    [7, [0, 0], 2, false], // a turned piece right on its spot
    [9, [tol * 0.9, -tol * 0.9], 0, false], // within snapping distance
    [14, [tol * 0.5, 0], 1, false], // turned and nearly there
    [15, [tol * 1.3, 0], 0, true], // just outside
    [20, [0, -s.ph * 2], 0, true], // on another piece's spot
  ];
  for (const [i, [ox, oy], r] of cases) {
    putNear(s, i, ox, oy);
    s.pieces[i].r = r;
  }
  const moved = gather(s);
  for (const [i, , , want] of cases) assert.equal(moved.includes(i), want, `piece ${i}`);
});

test('placed pieces sit exactly at home even when the cell size is not a whole number', () => {
  const s = createBoard({ seed: 12, cols: 6, rows: 7, boardW: 1000, boardH: 1000 });
  // a pair joined in the tray at odd positions, then dropped near home as one
  putNear(s, 0, -1234.5678, 987.654321);
  putNear(s, 1, -1234.5678 + 3.3, 987.654321 - 2.9);
  dropGroup(s, s.pieces[1].g);
  moveGroup(s, s.pieces[0].g, homeOf(s, 0).x + 4.123 - s.pieces[0].x, homeOf(s, 0).y - 3.71 - s.pieces[0].y);
  dropGroup(s, s.pieces[0].g);
  // and more pieces joined to it
  for (const i of [2, 7, 8]) {
    putNear(s, i, 5.123, -3.77);
    dropGroup(s, s.pieces[i].g);
  }
  for (const i of [0, 1, 2, 7, 8]) {
    assert.ok(s.pieces[i].placed, `piece ${i} placed`);
    assert.deepEqual([s.pieces[i].x, s.pieces[i].y], [homeOf(s, i).x, homeOf(s, i).y], `piece ${i} exactly at home`);
  }
});

test('progress counts joins and placements alike, from 0 to 1', () => {
  const cases = [
    ['nothing done', () => {}, 0],
    ['one piece on the board', (s) => { putNear(s, 5, 2, 2); dropGroup(s, s.pieces[5].g); }, 1 / 12],
    ['two pieces joined in the tray', (s) => { putNear(s, 0, -3000, 0); putNear(s, 1, -3000, 0); dropGroup(s, s.pieces[1].g); }, 1 / 12],
    ['two separate pieces on the board', (s) => {
      putNear(s, 0, 1, 1); dropGroup(s, s.pieces[0].g); putNear(s, 11, 1, 1); dropGroup(s, s.pieces[11].g);
    }, 2 / 12],
    ['solved', (s) => { for (let i = 0; i < 12; i++) { putNear(s, i, 1, 1); dropGroup(s, s.pieces[i].g); } }, 1],
  ];
  for (const [name, play, want] of cases) {
    const s = small();
    play(s);
    assert.ok(Math.abs(progress(s) - want) < 1e-9, `${name}: ${progress(s)}`);
  }
});

test('tidying with inner pieces hidden leaves no piece under another (edges, tidy, edges)', () => {
  const s = createBoard({ seed: 99, cols: 6, rows: 4, boardW: 1000, boardH: 750 });
  // an earlier tidy put everything in slot order
  tidy(s);
  // a group in the tray stays, and nothing may be laid under it
  putNear(s, 8, -1400, 200);
  putNear(s, 9, -1400, 200);
  dropGroup(s, s.pieces[9].g);
  const groupBox = piecesBox(s, [8, 9]);
  const laid = tidy(s, (i) => isEdgePiece(s, i));
  const loose = laid.length;
  assert.equal(loose, 22);
  // shown (edge) pieces take the first slots, hidden ones the rest
  const firstHidden = laid.findIndex((i) => !isEdgePiece(s, i));
  assert.ok(laid.slice(firstHidden).every((i) => !isEdgePiece(s, i)));
  const cells = laid.map((i) => ({ x: s.pieces[i].x, y: s.pieces[i].y, w: s.pw, h: s.ph }));
  const overlap = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  for (let a = 0; a < cells.length; a++) {
    assert.ok(!overlap(cells[a], groupBox), `piece ${laid[a]} under the group`);
    for (let b = a + 1; b < cells.length; b++) assert.ok(!overlap(cells[a], cells[b]), `pieces ${laid[a]} and ${laid[b]} overlap`);
  }
});

test('a dragged group stays whole on the table and can always come back', () => {
  const s = small();
  const t = s.table;
  const members = groupMembers(s, s.pieces[0].g);
  const cases = [
    ['far left', -1e5, 0],
    ['far down', 0, 1e5],
    ['far up and right', 1e5, -1e5],
  ];
  for (const [name, dx, dy] of cases) {
    const d = clampGroupMove(s, members, dx, dy);
    moveGroup(s, s.pieces[0].g, d.dx, d.dy);
    assert.ok(inside(piecesBox(s, members), t), name);
  }
  // a piece already hanging out (an older save) moves back in, never further out
  moveGroup(s, s.pieces[0].g, t.x - 2 * s.pw - s.pieces[0].x, 0);
  assert.equal(clampGroupMove(s, members, -10, 0).dx, 0);
  assert.equal(clampGroupMove(s, members, 25, 0).dx, 25);
  // turned pieces of a non-square cut keep their own extent
  const w = createBoard({ seed: 5, cols: 3, rows: 4, boardW: 1000, boardH: 500 });
  rotateGroup(w, w.pieces[0].g, 1);
  const m0 = groupMembers(w, w.pieces[0].g);
  const d = clampGroupMove(w, m0, 0, -1e5);
  moveGroup(w, w.pieces[0].g, d.dx, d.dy);
  assert.ok(inside(piecesBox(w, m0), w.table));
});
