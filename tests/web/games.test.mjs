import { test } from 'node:test';
import assert from 'node:assert/strict';
import { saveNotice } from '../../web/js/games.js';

test('a failed save is told at once, again while saves keep failing a minute later, and anew after a success', () => {
  const cases = [
    // each save as [milliseconds since the start, its outcome], and which saves the player is told at
    [[[0, true], [700, true]], []],
    [[[0, false]], [0]],
    // a store that keeps failing (a full disk) is told again only once a minute has passed
    [[[0, false], [700, false], [15000, false], [59999, false], [60000, false], [61000, false]], [0, 60000]],
    [[[0, true], [700, false], [1400, false], [2100, true], [2800, false]], [700, 2800]],
    [[[0, false], [700, true], [1400, true], [2100, false], [2800, true], [3500, false], [4200, false]], [0, 2100, 3500]],
  ];
  for (const [saves, expected] of cases) {
    const told = [];
    let clock = 0;
    const saved = saveNotice(() => told.push(clock), { now: () => clock, every: 60000 });
    for (const [at, ok] of saves) {
      clock = at;
      saved(ok);
    }
    assert.deepEqual(told, expected, JSON.stringify(saves));
  }
});
