import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addMove, predictPointer, TRAIL_MS, STOPPED_MS, MAX_AHEAD_PX } from '../../web/js/core/follow.js';

/** Moves along x at `speed` px/ms, one every `every` ms, the last at time `until`. */
function sweep(speed, every, until) {
  const trail = [];
  for (let t = 0; t <= until; t += every) addMove(trail, speed * t, 50, t);
  return trail;
}

/**
 * A hand's moves as a mouse reports them: every `every` ms (give or take a
 * little), whole pixels, at x = path(t); the trail as it stood at each move.
 */
function hand(path, until, every = 8) {
  const trail = [];
  const seen = [];
  for (let t = 0, k = 0; t <= until; k++, t = k * every + ((k * 7) % 5) - 2) {
    const x = Math.round(path(t));
    // a mouse that has not moved reports nothing
    if (trail.length && trail[trail.length - 1].x === x) continue;
    addMove(trail, x, 50, t);
    seen.push({ t, trail: trail.map((m) => ({ ...m })) });
  }
  return seen;
}

/** Frames drawn every ms from `since` to `until`, each with the trail as it stood then. */
function* frames(seen, since, until) {
  for (let now = since; now <= until; now++) {
    const trail = seen.filter((s) => s.t <= now).pop()?.trail;
    if (trail) yield { now, trail };
  }
}

test('a moving pointer is met where it will be when the frame shows', () => {
  const cases = [
    // what, trail, now, to screen, expected x, y
    ['steady at 0.4 px/ms, fresh move, a 50 ms frame', sweep(0.4, 8, 400), 400, 50, 0.4 * 450, 50],
    ['the move is 6 ms old: 6 ms more ahead', sweep(0.4, 8, 400), 406, 50, 0.4 * 456, 50],
    ['no move for two of its gaps: stopped, the last move itself', sweep(0.4, 8, 400), 416, 50, 160, 50],
    ['stopped for good', sweep(0.4, 8, 400), 400 + STOPPED_MS + 1, 50, 160, 50],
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

test('mid-sweep, a mouse in whole pixels and uneven stamps is still led by most of the way', () => {
  for (const toScreen of [40, 80]) {
    const seen = hand((t) => 0.4 * t, 600);
    let least = Infinity;
    for (const { now, trail } of frames(seen, 300, 600)) {
      const last = trail[trail.length - 1];
      // only frames within one gap of a move: the others may be a stop
      if (now - last.t > 6) continue;
      least = Math.min(least, (predictPointer(trail, now, toScreen).x - last.x) / (0.4 * (now - last.t + toScreen)));
    }
    assert.ok(least > 0.7, `${toScreen} ms to the screen: led by only ${least.toFixed(2)} of the way`);
  }
});

test('a hand that slows to a stop or turns back is not overshot once its moves show it', () => {
  // where each hand goes (x at t ms; until 300 ms steadily at `speed` px/ms), the furthest it
  // gets, the frames' way to the screen (ms) and how far past the furthest point a frame may
  // draw the piece once a move has shown the hand leaving its steady pace
  const cases = [
    ['slowing to a stop from 400 px/s in 80 ms', 0.4, (t) => 0.4 * t - 0.0025 * Math.max(0, t - 300) ** 2, 136, [40], 4],
    ['slowing to a stop from 800 px/s in 100 ms', 0.8, (t) => 0.8 * t - 0.004 * Math.max(0, t - 300) ** 2, 280, [40], 4],
    ['turning back at once at 800 px/s', 0.8, (t) => (t < 300 ? 0.8 * t : 240 - 0.8 * (t - 300)), 240, [40, 100], 0],
    ['turning back at once at 400 px/s', 0.4, (t) => (t < 300 ? 0.4 * t : 120 - 0.4 * (t - 300)), 120, [40, 100], 0],
  ];
  for (const [what, speed, route, furthest, latencies, past] of cases) {
    const seen = hand((t) => (route(t) > furthest || t > 300 + speed / 0.001 ? furthest : route(t)), 700);
    const from = seen.find((s) => s.t >= 300 && s.trail[s.trail.length - 1].x < speed * s.t - 1.5).t;
    for (const toScreen of latencies) {
      for (const { now, trail } of frames(seen, from, 700)) {
        const got = predictPointer(trail, now, toScreen).x;
        assert.ok(got <= furthest + past, `${what}, ${toScreen} ms to the screen: drawn at ${got.toFixed(1)} at ${now} ms`);
      }
    }
  }
});

test('after a sudden stop the guess lasts no longer than two of the pointer’s gaps', () => {
  for (const speed of [0.4, 0.8, 2]) {
    const seen = hand((t) => speed * Math.min(t, 300), 700);
    const end = Math.round(speed * 300);
    const last = seen.filter((s) => s.t <= 300).pop().t;
    for (const { now, trail } of frames(seen, last + 1, 700)) {
      const got = predictPointer(trail, now, 60).x;
      // within two gaps (8 ms, give or take 4) the page cannot yet tell a stop from a late move
      const allowed = now - last < 30 ? speed * (now - last + 60) : 0;
      assert.ok(got - end <= allowed + 1, `${speed} px/ms, ${now - last} ms after the last move: ${(got - end).toFixed(1)} px past`);
    }
  }
});

test('the speed comes from the recent moves only, so a turn is followed once it is done', () => {
  const trail = sweep(0.4, 8, 400);
  // back the other way for the last 120 ms
  for (let t = 408; t <= 520; t += 8) addMove(trail, 160 - 0.4 * (t - 400), 50, t);
  assert.ok(trail[0].t >= 520 - TRAIL_MS - 8, 'old moves are dropped');
  const got = predictPointer(trail, 520, 40);
  assert.ok(Math.abs(got.x - (160 - 0.4 * 160)) < 1e-9, JSON.stringify(got));
});
