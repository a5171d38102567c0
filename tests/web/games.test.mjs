import { test } from 'node:test';
import assert from 'node:assert/strict';
import { saveNotice } from '../../web/js/games.js';

test('a failed save is told once, and again only after a save has succeeded in between', () => {
  const cases = [
    // each save's outcome, and after which ones the player is told
    [[true, true], []],
    [[false], [0]],
    [[false, false, false], [0]], // a store that keeps failing (a full disk) says it once
    [[true, false, false, true, false], [1, 4]],
    [[false, true, true, false, true, false, false], [0, 3, 5]],
  ];
  for (const [outcomes, expected] of cases) {
    const told = [];
    let at = -1;
    const saved = saveNotice(() => told.push(at));
    for (const ok of outcomes) {
      at += 1;
      saved(ok);
    }
    assert.deepEqual(told, expected, JSON.stringify(outcomes));
  }
});
