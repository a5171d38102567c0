import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createBoard, dropGroup, homeOf, moveGroup } from '../../web/js/core/board.js';
import { serializeGame, parseGame, formatTime } from '../../web/js/core/save.js';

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
    'future version': { ...good, v: 2 },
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

test('formatTime', () => {
  for (const [ms, text] of [[0, '0:00'], [59999, '0:59'], [61000, '1:01'], [3600000 + 62000, '1:01:02'], [-5, '0:00'], [NaN, '0:00']]) {
    assert.equal(formatTime(ms), text);
  }
});
