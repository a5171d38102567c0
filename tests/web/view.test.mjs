import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createBoard, piecesBox } from '../../web/js/core/board.js';
import { chooseGrid, boardSize } from '../../web/js/core/cut.js';
import { frameBox, fitView, visibleBox, startView, zoomView, edgePush, clampView, READABLE_PX } from '../../web/js/core/view.js';

const board = () => createBoard({ seed: 99, cols: 4, rows: 3, boardW: 1000, boardH: 750 });
const inside = (inner, outer) =>
  inner.x >= outer.x - 1e-6 && inner.y >= outer.y - 1e-6 && inner.x + inner.w <= outer.x + outer.w + 1e-6 && inner.y + inner.h <= outer.y + outer.h + 1e-6;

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
