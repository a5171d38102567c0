import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createBoard, homeOf, pieceCentre } from '../../web/js/core/board.js';
import { createHolder } from '../../web/js/core/holders.js';

// The page's globals Game touches, and a table that shows nothing: screen points are world
// points, and every call is noted by name.
globalThis.window ??= new EventTarget();
globalThis.document ??= { activeElement: null };
const { Game } = await import('../../web/js/game.js');

function fakeView() {
  const calls = [];
  const host = Object.assign(new EventTarget(), {
    setAttribute() {}, setPointerCapture() {}, focus() {}, classList: { add() {}, remove() {} },
  });
  const noted = (name) => (...args) => calls.push([name, ...args]);
  const view = { host, calls, view: { scale: 1 }, inset: { top: 0, bottom: 0 }, beforeFrame: null };
  view.canvas = { getBoundingClientRect: () => ({ left: -3000, top: -3000, right: 3000, bottom: 3000, width: 6000, height: 6000 }) };
  view.screenToWorld = (x, y) => ({ x, y });
  for (const name of ['setPuzzle', 'setSelected', 'setVisible', 'syncPiece', 'syncAll', 'setLifted', 'glow', 'hint', 'setGhost', 'fit',
    'panBy', 'zoomAt', 'requestRender', 'ensureVisible', 'focusBoard']) view[name] = noted(name);
  return view;
}

/** A game of 5 × 4 pieces on a fake table, with what it said and what its hooks heard. */
function play({ rotate = false } = {}) {
  const view = fakeView();
  const said = [];
  const heard = [];
  const hook = (name) => (...args) => heard.push(name, ...args);
  const game = new Game(view, { announce: (t) => said.push(t), onSnap: hook('snap'), onComplete: hook('complete'), onChange() {}, onHolders() {} });
  const state = createBoard({ seed: 7, cols: 5, rows: 4, boardW: 1000, boardH: 800, rotate });
  game.load({ id: 'g1', photoId: 'p1', elapsed: 5000 }, state, { name: 'test' });
  return { game, view, state, said, heard };
}

const pointer = (type, x, y, more = {}) => Object.assign(new Event(type), { pointerId: 1, pointerType: 'mouse', button: 0, clientX: x, clientY: y, ...more });
const key = (k, more = {}) => Object.assign(new Event('keydown'), { key: k, ...more });

/** Drags piece i by its middle by (dx, dy) with the mouse; `up: false` keeps the button down. */
function drag(p, i, dx, dy, { up = true } = {}) {
  const from = pieceCentre(p.state, i);
  p.view.host.dispatchEvent(pointer('pointerdown', from.x, from.y, { buttons: 1 }));
  window.dispatchEvent(pointer('pointermove', from.x + dx, from.y + dy, { buttons: 1 }));
  if (up) window.dispatchEvent(pointer('pointerup', from.x + dx, from.y + dy, { buttons: 0 }));
}

const toHome = (state, i) => {
  const h = homeOf(state, i);
  return { dx: h.x - state.pieces[i].x, dy: h.y - state.pieces[i].y };
};

test('a piece dropped near its spot snaps in place as one undo step, and undo puts it back', () => {
  const p = play();
  const start = { ...p.state.pieces[6] };
  const { dx, dy } = toHome(p.state, 6);
  drag(p, 6, dx + 5, dy - 4);
  assert.equal(p.state.pieces[6].placed, true);
  assert.deepEqual([p.state.pieces[6].x, p.state.pieces[6].y], [homeOf(p.state, 6).x, homeOf(p.state, 6).y]);
  assert.equal(p.heard[0], 'snap');
  assert.ok(p.view.calls.some(([name, put]) => name === 'glow' && put.includes(6)));
  assert.equal(p.game.undoStack.size, 1);
  assert.equal(p.game.undo(), true);
  const { x, y, g, placed } = p.state.pieces[6];
  assert.deepEqual({ x, y, g, placed }, { x: start.x, y: start.y, g: start.g, placed: false });
  assert.equal(p.game.undo(), false, 'nothing more to undo');
});

test('a save during a drag or a keyboard move keeps the pieces where the move began', () => {
  const p = play();
  const saved = (i) => JSON.parse(p.game.serialize()).pieces[i].slice(0, 2);
  const start = saved(3);
  drag(p, 3, 200, 150, { up: false });
  p.view.beforeFrame(); // the frame that moves the group to the pointer
  assert.notDeepEqual([p.state.pieces[3].x, p.state.pieces[3].y].map(Math.round), start);
  assert.deepEqual(saved(3), start);
  assert.equal(p.game.undoStack.size, 0, 'a drag under way is no undo step yet');
  window.dispatchEvent(pointer('pointerup', 0, 0, { buttons: 0 }));
  assert.notDeepEqual(saved(3), start, 'the drop is saved where it landed');

  p.game.select(p.state.pieces[5].g, false);
  const before = saved(5);
  p.view.host.dispatchEvent(key('Enter'));
  p.view.host.dispatchEvent(key('ArrowDown', { shiftKey: true }));
  assert.ok(p.game.held);
  assert.deepEqual(saved(5), before);
});

test('keyboard play: Tab chooses, Enter picks up, arrows move a quarter or a whole piece, Enter drops, all said aloud', () => {
  const p = play();
  p.view.host.dispatchEvent(new Event('focus'));
  assert.match(p.said.at(-1), /^Puzzle board: 20 pieces, 0 in place, 20 loose pieces or groups\. Tab or the arrow keys/);
  p.view.host.dispatchEvent(key('Tab'));
  assert.match(p.said.at(-1), /^(Corner piece|Edge piece|Piece), in the tray .* the board\. 1 of 20\.$/);
  const g = p.game.selected;
  const i = p.state.pieces.findIndex((q) => q.g === g);
  p.view.host.dispatchEvent(key('Enter'));
  assert.match(p.said.at(-1), /^Picked up\./);
  const x0 = p.state.pieces[i].x;
  p.view.host.dispatchEvent(key('ArrowRight'));
  assert.ok(Math.abs(p.state.pieces[i].x - x0 - Math.min(p.state.pw, p.state.ph) / 4) < 1e-9);
  p.view.host.dispatchEvent(key('Escape'));
  assert.equal(p.said.at(-1), 'Put back.');
  assert.equal(p.state.pieces[i].x, x0);
  assert.equal(p.game.undoStack.size, 0, 'putting back is no move');
  // carried home and dropped: in place
  p.view.host.dispatchEvent(key('Enter'));
  const q = p.state.pieces[i];
  const { dx, dy } = toHome(p.state, i);
  p.game.keys.moveHeld(dx, dy);
  p.view.host.dispatchEvent(key('Enter'));
  assert.equal(q.placed, true);
  assert.equal(p.said.at(-1), 'In place. 1 of 20 pieces placed.');
});

test('pause stops the clock and all input until the game carries on', async () => {
  const p = play();
  assert.ok(p.game.elapsed() >= 5000);
  drag(p, 2, 100, 100, { up: false });
  assert.ok(p.game.drag);
  assert.equal(p.game.pause(), true);
  assert.equal(p.game.drag, null, 'the drag ends at the pause');
  const t = p.game.elapsed();
  await new Promise((r) => setTimeout(r, 30));
  assert.equal(p.game.elapsed(), t);
  assert.equal(p.game.pause(), false, 'already paused');
  drag(p, 4, 50, 0, { up: false });
  assert.equal(p.game.drag, null, 'a paused board takes no press');
  p.view.host.dispatchEvent(key('Tab'));
  assert.equal(p.game.selected, -1, 'nor keys');
  assert.equal(p.game.resume(), true);
  await new Promise((r) => setTimeout(r, 30));
  assert.ok(p.game.elapsed() > t);
});

test('menu actions: edges only leaves inner pieces out of reach, tidy and gather are undo steps, a hint shows a piece', () => {
  const p = play();
  const inner = 6; // row 1, column 1 of 5 × 4
  const at = pieceCentre(p.state, inner);
  assert.equal(p.game.hitTest(at.x, at.y), inner);
  assert.equal(p.game.toggleEdges(), true);
  assert.equal(p.game.hitTest(at.x, at.y), -1);
  assert.equal(p.game.toggleEdges(), false);
  // a piece left on the board, away from its spot, goes back to the tray; undo brings it back
  const stray = p.state.pieces[9];
  Object.assign(stray, { x: p.state.boardW * 0.1, y: p.state.boardH * 0.45 });
  assert.equal(p.game.gather(), 1);
  assert.ok(stray.x < 0 || stray.y < 0 || stray.x > p.state.boardW || stray.y > p.state.boardH);
  assert.equal(p.game.undoStack.size, 1);
  p.game.undo();
  assert.deepEqual([stray.x, stray.y], [p.state.boardW * 0.1, p.state.boardH * 0.45]);
  const moved = p.game.tidy();
  assert.ok(moved > 0);
  assert.equal(p.game.undoStack.size, 1);
  const h = p.game.hint();
  assert.ok(p.view.calls.some(([name, i]) => name === 'hint' && i === h.piece));
  assert.equal(p.game.toggleGhost(), true);
  assert.deepEqual(p.view.calls.filter(([name]) => name === 'setGhost'), [['setGhost', true]]);
});

test('right-click turns a piece a quarter; turned upright by its spot it snaps', () => {
  const p = play({ rotate: true });
  const i = p.state.pieces.findIndex((q) => q.r === 1);
  const { dx, dy } = toHome(p.state, i);
  // moved by its spot still turned: it lies there loose
  p.game.select(p.state.pieces[i].g, false);
  p.view.host.dispatchEvent(key('Enter'));
  p.game.keys.moveHeld(dx + 3, dy + 3);
  p.view.host.dispatchEvent(key('Enter'));
  assert.equal(p.state.pieces[i].placed, false);
  const c = pieceCentre(p.state, i);
  for (const r of [2, 3]) {
    p.view.host.dispatchEvent(pointer('pointerdown', c.x, c.y, { button: 2, buttons: 2 }));
    assert.equal(p.state.pieces[i].r, r);
  }
  p.view.host.dispatchEvent(pointer('pointerdown', c.x, c.y, { button: 2, buttons: 2 }));
  assert.equal(p.state.pieces[i].r, 0);
  assert.equal(p.state.pieces[i].placed, true);
});

test('the holder keys keep the selection as one undo step; a drop over a holder keeps the piece', () => {
  const p = play();
  const holder = createHolder(p.state, '');
  p.game.setSelection(new Set([1, 2]));
  assert.equal(p.game.keepInNth(2), -1, 'no second holder');
  assert.equal(p.game.keepInNth(1), 2);
  assert.equal(p.said.at(-1), '2 pieces put in Holder 1.');
  assert.ok(p.state.pieces[1].h && p.state.pieces[2].h);
  assert.equal(p.game.sel.size, 0, 'kept pieces leave the selection');
  assert.equal(p.game.visible(1), false);
  p.game.undo();
  assert.ok(!p.state.pieces[1].h && !p.state.pieces[2].h);
  // let go over the holder panel
  p.game.hooks.holderAt = () => holder.id;
  drag(p, 8, 10, 10);
  assert.equal(p.state.pieces[8].h, holder.id);
  assert.equal(p.game.undoStack.size, 1, 'the undone keep is gone, the drop is one step');
});
