import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addMove, predictPointer, TRAIL_MS, STOPPED_MS, MAX_AHEAD_PX } from '../../web/js/core/follow.js';

/** Moves along x at `speed` px/ms, one every `every` ms, the last at time `until`. */
function sweep(speed, every, until) {
  const trail = [];
  for (let t = 0; t <= until; t += every) addMove(trail, speed * t, 50, t);
  return trail;
}

test('a moving pointer is met where it will be when the frame shows', () => {
  const cases = [
    // what, trail, now, to screen, expected x, y
    ['steady at 0.4 px/ms, fresh move, a 50 ms frame', sweep(0.4, 8, 400), 400, 50, 0.4 * 450, 50],
    ['the move is 20 ms old: 20 ms more ahead', sweep(0.4, 8, 400), 420, 50, 0.4 * 470, 50],
    ['stopped: the last move itself', sweep(0.4, 8, 400), 400 + STOPPED_MS + 1, 50, 160, 50],
    ['a clock the stamps do not share: no guess', sweep(0.4, 8, 400), 300, 50, 160, 50],
    ['far ahead of a fast hand: capped', sweep(3, 8, 400), 400, 100, 1200 + MAX_AHEAD_PX, 50],
    ['one move: nothing to go by', sweep(0.4, 8, 0), 0, 50, 0, 50],
  ];
  for (const [what, trail, now, toScreen, x, y] of cases) {
    const got = predictPointer(trail, now, toScreen);
    assert.ok(Math.abs(got.x - x) < 1e-9 && Math.abs(got.y - y) < 1e-9, `${what}: ${JSON.stringify(got)}`);
  }
  assert.equal(predictPointer([], 0, 50), null);
});

test('the speed comes from the recent moves only, so a turn is followed at once', () => {
  const trail = sweep(0.4, 8, 400);
  // back the other way for the last 120 ms
  for (let t = 408; t <= 520; t += 8) addMove(trail, 160 - 0.4 * (t - 400), 50, t);
  assert.ok(trail[0].t >= 520 - TRAIL_MS - 8, 'old moves are dropped');
  const got = predictPointer(trail, 520, 40);
  assert.ok(Math.abs(got.x - (160 - 0.4 * 160)) < 1e-9, JSON.stringify(got));
});
