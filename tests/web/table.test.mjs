import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  createBoard, dropGroup, homeOf, moveGroup, progress, tidy, clampGroupMove, piecesBox, groupMembers, rotateGroup,
} from '../../web/js/core/board.js';
import { isEdgePiece, piecePath, pathToPolygon } from '../../web/js/core/cut.js';
import { frameBox, fitView, visibleBox, startView, zoomView, edgePush, clampView, READABLE_PX } from '../../web/js/core/view.js';
import { chooseGrid, boardSize } from '../../web/js/core/cut.js';
import { pickPiece } from '../../web/js/core/pick.js';

const board = (cols = 4, rows = 3) => createBoard({ seed: 99, cols, rows, boardW: 1000, boardH: 750 });
const putNear = (s, i, ox = 0, oy = 0) => {
  const h = homeOf(s, i);
  moveGroup(s, s.pieces[i].g, h.x + ox - s.pieces[i].x, h.y + oy - s.pieces[i].y);
};
const inside = (inner, outer) =>
  inner.x >= outer.x - 1e-6 && inner.y >= outer.y - 1e-6 && inner.x + inner.w <= outer.x + outer.w + 1e-6 && inner.y + inner.h <= outer.y + outer.h + 1e-6;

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
    const s = board();
    play(s);
    assert.ok(Math.abs(progress(s) - want) < 1e-9, `${name}: ${progress(s)}`);
  }
});

test('tidying with inner pieces hidden leaves no piece under another (edges, tidy, edges)', () => {
  const s = board(6, 4);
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
  const s = board();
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

test('fit shows the whole table and any piece hanging over it, between the bars', () => {
  const screens = [
    { width: 1320, height: 860, inset: { top: 64, bottom: 8 } },
    { width: 1920, height: 1080, inset: { top: 64, bottom: 8 } },
    { width: 820, height: 560, inset: { top: 64, bottom: 8 } },
  ];
  const s = board();
  // pieces from an older save, half off the table at two corners
  s.pieces[3].x = s.table.x - s.pw / 2;
  s.pieces[3].y = s.table.y - s.ph / 2;
  s.pieces[7].x = s.table.x + s.table.w - s.pw / 2;
  s.pieces[7].y = s.table.y + s.table.h;
  for (const screen of screens) {
    const seen = visibleBox(fitView(frameBox(s), screen), screen);
    assert.ok(inside(s.table, seen), `${screen.width}x${screen.height}: table`);
    assert.ok(inside(piecesBox(s, s.pieces.map((_, i) => i)), seen), `${screen.width}x${screen.height}: pieces`);
  }
});

test('the first view shows pieces big enough to tell apart, the board corner and tray pieces in sight', () => {
  const screen = { width: 1320, height: 860, inset: { top: 64, bottom: 8 } };
  for (const count of [24, 300, 1000]) {
    const { cols, rows } = chooseGrid(count, 3 / 2);
    const s = createBoard({ seed: 5, cols, rows, ...boardSize(3 / 2) });
    const v = startView(s, frameBox(s), screen);
    const px = Math.min(s.pw, s.ph) / v.scale;
    assert.ok(px >= READABLE_PX, `${count}: pieces ${px.toFixed(1)} px`);
    const seen = visibleBox(v, screen);
    if (count === 24) assert.ok(inside(s.table, seen), 'a small puzzle shows whole');
    else {
      assert.ok(px < READABLE_PX * 1.5, `${count}: no closer than needed`);
      assert.ok(seen.x < 0 && seen.x + seen.w > 0 && seen.y < 0 && seen.y + seen.h > 0, `${count}: the board's corner`);
      const inSight = s.pieces.filter((p) => p.x > seen.x && p.y > seen.y && p.x + s.pw < seen.x + seen.w && p.y + s.ph < seen.y + seen.h);
      assert.ok(inSight.length >= 10, `${count}: ${inSight.length} pieces in sight`);
    }
  }
});

test('zooming keeps the point under the pointer still, within the scale limits', () => {
  const screen = { width: 1000, height: 700 };
  const v = { cx: 120, cy: -40, scale: 2 };
  const world = (view, px, py) => [view.cx + (px - screen.width / 2) * view.scale, view.cy + (py - screen.height / 2) * view.scale];
  for (const [px, py, factor] of [[10, 10, 1.5], [990, 600, 0.5], [500, 350, 3], [200, 650, 1e6]]) {
    const z = zoomView(v, screen, px, py, factor, 0.1, 8);
    const [ax, ay] = world(v, px, py);
    const [bx, by] = world(z, px, py);
    assert.ok(Math.abs(ax - bx) < 1e-9 && Math.abs(ay - by) < 1e-9, `${px},${py} x${factor}`);
    assert.ok(z.scale >= 0.1 && z.scale <= 8);
  }
  // a zoom near the table's side is not pulled back while the table stays in sight
  const box = { x: 0, y: 0, w: 1000, h: 800 };
  const out = zoomView({ cx: 990, cy: 400, scale: 1 }, screen, 900, 350, 0.8, 0.1, 8);
  assert.deepEqual(clampView(out, box, screen), out);
  const lost = clampView({ cx: 1e5, cy: -1e5, scale: 1 }, box, screen);
  const seen = visibleBox(lost, screen);
  assert.ok(seen.x < box.x + box.w - 100 && seen.y + seen.h > box.y + 100, 'a lost view comes back to the table');
});

test('dragging near the window edge pans that way, faster closer to it', () => {
  const rect = { left: 0, top: 64, right: 1320, bottom: 860 };
  const cases = [
    ['middle', 660, 400, 0, 0],
    ['near the left', 10, 400, '+', 0],
    ['at the right', 1320, 400, '-', 0],
    ['beyond the bottom', 600, 900, 0, '-'],
    ['top-left corner', 5, 70, '+', '+'],
  ];
  const sign = (v) => (v > 0 ? '+' : v < 0 ? '-' : 0);
  for (const [name, x, y, sx, sy] of cases) {
    const d = edgePush(x, y, rect);
    assert.deepEqual([sign(d.dx), sign(d.dy)], [sx, sy], name);
  }
  assert.ok(edgePush(2, 400, rect).dx > edgePush(20, 400, rect).dx);
});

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
