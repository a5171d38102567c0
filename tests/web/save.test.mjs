import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createBoard, dropGroup, homeOf, moveGroup, rotateGroup } from '../../web/js/core/board.js';
import { makeCut } from '../../web/js/core/cut.js';
import { serializeGame, parseGame, formatTime } from '../../web/js/core/save.js';
import { UndoStack, snapshot } from '../../web/js/core/undo.js';
import { createHolder, putInHolder } from '../../web/js/core/holders.js';

function played() {
  const s = createBoard({ seed: 0xfeedbeef, cols: 5, rows: 4, boardW: 1000, boardH: 800 });
  const put = (i, ox, oy) => moveGroup(s, s.pieces[i].g, homeOf(s, i).x + ox - s.pieces[i].x, homeOf(s, i).y + oy - s.pieces[i].y);
  put(0, 3, 3); dropGroup(s, s.pieces[0].g); // placed
  put(1, 2, -2); dropGroup(s, s.pieces[1].g); // joins placed
  put(7, -1500, 10); put(8, -1500, 10); dropGroup(s, s.pieces[8].g); // group in the tray
  return s;
}
const meta = { id: 'g1', photoId: 'photo:abc', photoName: 'Beach', elapsed: 61234, created: 1700000000000 };

test('a saved game restores the same cut, positions, groups and time', () => {
  const s = played();
  const r = parseGame(serializeGame(meta, s));
  assert.equal(r.ok, true, r.error);
  assert.equal(r.repaired, false);
  assert.deepEqual(r.state.cut, s.cut);
  assert.deepEqual(r.state.pieces.map((p) => [p.x, p.y, p.placed, p.z]), s.pieces.map((p) => [Math.round(p.x * 10) / 10, Math.round(p.y * 10) / 10, p.placed, p.z]));
  // group ids may differ; the partition must not
  const part = (st) => st.pieces.map((p) => st.pieces.findIndex((q) => q.g === p.g));
  assert.deepEqual(part(r.state), part(s));
  assert.equal(r.meta.elapsed, 61234);
  assert.equal(r.meta.photoId, 'photo:abc');
});

test('corrupt saves are refused with a reason', () => {
  const good = JSON.parse(serializeGame(meta, played()));
  const bad = {
    'not JSON': '{"v":1,',
    'an array': '[]',
    'future version': { ...good, v: 4 },
    'unknown cut style': { ...good, style: 'zigzag' },
    'no rotation setting': { ...good, rotate: undefined },
    'turn out of range': { ...good, pieces: good.pieces.map((p, i) => (i ? p : [p[0], p[1], p[2], p[3], p[4], 4, 0])) },
    'piece without its turn': { ...good, pieces: good.pieces.map((p, i) => (i ? p : p.slice(0, 5))) },
    'piece without its holder': { ...good, pieces: good.pieces.map((p, i) => (i ? p : p.slice(0, 6))) },
    'piece in a holder that is not there': { ...good, pieces: good.pieces.map((p, i) => (i !== 5 ? p : [...p.slice(0, 6), 9])) },
    'holders not a list': { ...good, holders: {} },
    'holder without a name': { ...good, holders: [{ id: 1 }] },
    'two holders, one id': { ...good, holders: [{ id: 1, name: 'a' }, { id: 1, name: 'b' }] },
    'grid over 1000 pieces': { ...good, cols: 40, rows: 26 },
    'no photo': { ...good, photoId: '' },
    'negative seed': { ...good, seed: -1 },
    'grid too small': { ...good, cols: 1 },
    'piece count mismatch': { ...good, pieces: good.pieces.slice(1) },
    'text position': { ...good, pieces: good.pieces.map((p, i) => (i ? p : ['a', 1, 0, 0, 1])) },
    'group out of range': { ...good, pieces: good.pieces.map((p, i) => (i ? p : [p[0], p[1], 99, 0, 1])) },
    'position far away': { ...good, pieces: good.pieces.map((p, i) => (i ? p : [1e12, 0, 0, 0, 1])) },
    'zero board': { ...good, boardW: 0 },
  };
  for (const [name, value] of Object.entries(bad)) {
    const r = parseGame(typeof value === 'string' ? value : JSON.stringify(value));
    assert.equal(r.ok, false, name);
    assert.equal(typeof r.error, 'string', name);
  }
});

test('damaged groups are split and stray placed flags cleared', () => {
  const good = JSON.parse(serializeGame(meta, played()));
  // piece 8 claims to be in piece 7's group but lies elsewhere; piece 12 claims to be placed but is not at home
  good.pieces[8][0] += 300;
  good.pieces[12][3] = 1;
  const r = parseGame(JSON.stringify(good));
  assert.equal(r.ok, true, r.error);
  assert.equal(r.repaired, true);
  assert.notEqual(r.state.pieces[8].g, r.state.pieces[7].g);
  assert.equal(r.state.pieces[12].placed, false);
  assert.equal(r.state.pieces[0].placed, true);
  assert.equal(r.state.pieces[0].g, r.state.pieces[1].g);
  assert.equal(new Set(r.state.pieces.map((p) => p.g)).size, 20 - 1);
});

test('a game saved before turns, cut styles and undo resumes exactly', () => {
  const text = readFileSync(new URL('./fixtures/game-v1.json', import.meta.url), 'utf8');
  const old = JSON.parse(text);
  const r = parseGame(text);
  assert.equal(r.ok, true, r.error);
  assert.equal(r.repaired, false);
  assert.deepEqual(r.meta, { id: 'old1', photoId: 'sample:harbour', photoName: 'Harbour', elapsed: 754321, created: 1765000000000, updated: 1765000100000 });
  assert.deepEqual(r.state.pieces.map((p) => [p.x, p.y, p.g, p.placed ? 1 : 0, p.z]), old.pieces);
  assert.ok(r.state.pieces.every((p) => p.r === 0));
  assert.equal(r.state.rotate, false);
  assert.deepEqual(r.state.cut, makeCut({ seed: old.seed, cols: 5, rows: 4, boardW: 1000, boardH: 750 }));
  assert.equal(r.state.cut.style, 'classic');
  assert.equal(r.undo.size, 0);
  // saved again, it becomes the current format and loads the same
  const again = parseGame(serializeGame(r.meta, r.state, r.undo));
  assert.equal(again.ok, true, again.error);
  assert.deepEqual(again.state.pieces, r.state.pieces);
  assert.equal(JSON.parse(serializeGame(r.meta, r.state)).v, 3);
});

test('a game saved before holders and selections resumes exactly, undo history included', () => {
  const text = readFileSync(new URL('./fixtures/game-v2.json', import.meta.url), 'utf8');
  const old = JSON.parse(text);
  const r = parseGame(text);
  assert.equal(r.ok, true, r.error);
  assert.equal(r.repaired, false);
  assert.deepEqual(r.state.pieces.map((p) => [p.x, p.y, p.g, p.placed ? 1 : 0, p.z, p.r]), old.pieces);
  assert.ok(r.state.pieces.every((p) => p.h === 0));
  assert.deepEqual(r.state.holders, []);
  assert.equal(r.selection.size, 0);
  assert.equal(r.undo.size, old.undo.length);
  while (r.undo.size) r.undo.undo(r.state);
  assert.ok(r.state.pieces.every((p) => !p.placed && p.h === 0), 'undone back to the start');
});

test('holders, the pieces they keep and the selection are saved', () => {
  const s = played();
  const undo = new UndoStack();
  const a = createHolder(s, 'Sky');
  const b = createHolder(s, '  Edges  of   it ');
  b.collapsed = true;
  const before = snapshot(s);
  assert.deepEqual(putInHolder(s, [3, 4, 7, 0], a.id), [3, 4], 'groups and placed pieces stay on the table');
  undo.record(before, s);
  const r = parseGame(serializeGame(meta, s, undo, new Set([9, 10])));
  assert.equal(r.ok, true, r.error);
  assert.equal(r.repaired, false);
  assert.deepEqual(r.state.holders, [{ id: a.id, name: 'Sky', collapsed: false, closed: false }, { id: b.id, name: 'Edges of it', collapsed: true, closed: false }]);
  assert.deepEqual(r.state.pieces.map((p) => p.h), s.pieces.map((p) => p.h));
  assert.deepEqual([...r.selection].sort((x, y) => x - y), [9, 10]);
  r.undo.undo(r.state);
  assert.ok(r.state.pieces.every((p) => p.h === 0), 'the move into the holder is undone');

  // a selection of pieces that joined others grows to whole groups; placed ones drop out
  const grown = parseGame(serializeGame(meta, s, undo, new Set([7, 0, 3])));
  assert.deepEqual([...grown.selection].sort((x, y) => x - y), [7, 8]);
  // a piece in a holder that claims a group is split off rather than refused
  const d = JSON.parse(serializeGame(meta, s, undo));
  d.pieces[8][6] = a.id;
  const split = parseGame(JSON.stringify(d));
  assert.equal(split.ok, true, split.error);
  assert.equal(split.repaired, true);
  assert.notEqual(split.state.pieces[8].g, split.state.pieces[7].g);
});

test('turns, the cut style and the undo history are saved', () => {
  const s = createBoard({ seed: 77, cols: 6, rows: 4, boardW: 1000, boardH: 666, style: 'irregular', rotate: true });
  const undo = new UndoStack();
  const before = snapshot(s);
  rotateGroup(s, s.pieces[3].g, 1);
  moveGroup(s, s.pieces[3].g, 40, -20);
  undo.record(before, s);
  const r = parseGame(serializeGame(meta, s, undo));
  assert.equal(r.ok, true, r.error);
  assert.equal(r.repaired, false);
  assert.equal(r.state.cut.style, 'irregular');
  assert.deepEqual(r.state.cut, s.cut);
  assert.equal(r.state.rotate, true);
  assert.deepEqual(r.state.pieces.map((p) => p.r), s.pieces.map((p) => p.r));
  assert.equal(r.undo.size, 1);
  r.undo.undo(r.state);
  assert.equal(r.state.pieces[3].r, before[3 * 7 + 5]);
  assert.ok(Math.abs(r.state.pieces[3].x - before[3 * 7]) < 0.06);

  // a damaged history is dropped, the game still resumes
  const d = JSON.parse(serializeGame(meta, s, undo));
  d.undo = [[['x']]];
  const damaged = parseGame(JSON.stringify(d));
  assert.equal(damaged.ok, true);
  assert.equal(damaged.repaired, true);
  assert.equal(damaged.undo.size, 0);
});

test('a turned group must keep its turned shape; a turned piece is never placed', () => {
  const s = played();
  rotateGroup(s, s.pieces[8].g, 1); // the pair 7-8 in the tray, turned
  const good = JSON.parse(serializeGame(meta, s));
  assert.equal(parseGame(JSON.stringify(good)).repaired, false);
  const split = structuredClone(good);
  split.pieces[8][5] = 0; // one of the pair lost its turn
  const r = parseGame(JSON.stringify(split));
  assert.equal(r.repaired, true);
  assert.notEqual(r.state.pieces[7].g, r.state.pieces[8].g);
  const tilted = structuredClone(good);
  tilted.pieces[0][5] = 2; // a placed pair with one piece turned
  const t = parseGame(JSON.stringify(tilted));
  assert.equal(t.repaired, true);
  assert.equal(t.state.pieces[0].placed, false);
});

test('formatTime', () => {
  for (const [ms, text] of [[0, '0:00'], [59999, '0:59'], [61000, '1:01'], [3600000 + 62000, '1:01:02'], [-5, '0:00'], [NaN, '0:00']]) {
    assert.equal(formatTime(ms), text);
  }
});
