import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TWIST_STEP, twistTurns } from '../../web/js/core/twist.js';

test('a twist turns a quarter once half way there, and never back and forth', () => {
  const cases = [
    // acc, turns, left
    [0, 0, 0],
    [TWIST_STEP * 0.99, 0, TWIST_STEP * 0.99],
    [TWIST_STEP, 1, -TWIST_STEP], // exactly one step used to turn back and forth for ever
    [-TWIST_STEP, -1, TWIST_STEP],
    [3 * TWIST_STEP, 2, -TWIST_STEP],
    [-2 * TWIST_STEP, -1, 0],
    [NaN, 0, NaN],
    [Infinity, 0, Infinity],
  ];
  for (const [acc, turns, left] of cases) {
    const got = twistTurns(acc);
    assert.equal(got.turns, turns, `turns for ${acc}`);
    assert.ok(Object.is(got.left, left) || Math.abs(got.left - left) < 1e-12, `left for ${acc}: ${got.left}`);
  }
});
