import { test } from 'node:test';
import assert from 'node:assert/strict';

// Outside the app the page keeps its data in localStorage.
const stored = new Map();
globalThis.localStorage = {
  getItem: (k) => (stored.has(k) ? stored.get(k) : null),
  setItem: (k, v) => stored.set(k, String(v)),
  removeItem: (k) => stored.delete(k),
};
const { settings, rememberGame, forgetGames } = await import('../../web/js/settings.js');

const kept = () => JSON.parse(stored.get('pomelyn:settings')).lastGame;
const settle = () => new Promise((r) => setTimeout(r, 0));

test('removing the game the next launch reopens forgets it, and undoing the removal remembers it again', async () => {
  const cases = [
    // label, games removed, game remembered between removal and undo, lastGame after removal, after undo
    ['its game removed', ['a', 'b'], undefined, null, 'a'],
    ['other games removed', ['b'], undefined, 'a', 'a'],
    ['another game opened before the undo', ['a'], 'c', 'c', 'c'],
  ];
  for (const [label, ids, between, afterRemoval, afterUndo] of cases) {
    rememberGame('a');
    const undo = forgetGames(ids);
    if (between) rememberGame(between);
    await settle();
    assert.equal(settings.lastGame, afterRemoval, `${label}: after the removal`);
    assert.equal(kept(), afterRemoval, `${label}: stored after the removal`);
    undo();
    await settle();
    assert.equal(settings.lastGame, afterUndo, `${label}: after the undo`);
    assert.equal(kept(), afterUndo, `${label}: stored after the undo`);
  }
});
