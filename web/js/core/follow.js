// Where a dragged piece is drawn: ahead of the newest pointer position by as
// far as the pointer will have gone when the frame reaches the screen, so the
// piece stays under the hand while it moves and lands on it when it stops.
//
// A hand that stops or turns does not say so: its moves just stop coming, or
// come slower, or go back. So the guess is held back wherever the moves allow
// a doubt: it goes by the speed of the newest moves only, shrinks while they
// are slower than the ones before (a hand slowing down is about to stop), is
// dropped while they turn against them, and fades out as soon as no move has
// come for longer than the pointer's own rhythm.

/** Moves older than this (ms) say nothing about where the pointer is going. */
export const TRAIL_MS = 100;
/** The newest moves: the speed the guess goes by is taken over at least this long (ms). */
export const RECENT_MS = 24;
/** A newest step slower than this share of the newest moves' speed is a hand slowing down. */
const STEP_SLOWER = 0.8;
/** A pointer without a move for this long (ms) has stopped, whatever its rhythm. */
export const STOPPED_MS = 60;
/** The most that is predicted: time (ms) and distance (px). */
export const MAX_AHEAD_MS = 160;
export const MAX_AHEAD_PX = 120;

/** Keeps the moves of the last TRAIL_MS before the newest; `trail` holds { x, y, t }. */
export function addMove(trail, x, y, t) {
  const last = trail[trail.length - 1];
  // several moves in one instant (coalesced events): the newest stands for them
  if (last && last.t === t) trail.pop();
  trail.push({ x, y, t });
  while (trail.length > 2 && trail[0].t < t - TRAIL_MS) trail.shift();
}

/** The usual time (ms) between two moves of the trail: the median gap. */
function rhythm(trail) {
  const gaps = [];
  for (let k = 1; k < trail.length; k++) gaps.push(trail[k].t - trail[k - 1].t);
  gaps.sort((a, b) => a - b);
  return gaps[gaps.length >> 1];
}

/**
 * The point to draw the piece at, at time `now`, for a frame expected on the
 * screen `toScreenMs` later: the newest move carried on at the speed of the
 * newest moves, held back where the pointer may be stopping or turning. Null
 * without moves.
 */
export function predictPointer(trail, now, toScreenMs) {
  if (!trail.length) return null;
  const last = trail[trail.length - 1];
  const here = { x: last.x, y: last.y };
  const age = now - last.t;
  // a stamp from another clock (or none) predicts nothing
  if (!(age >= 0) || age > STOPPED_MS || trail.length < 2) return here;
  if (last.t - trail[0].t < 10) return here;
  // no move for twice the usual gap: the hand has stopped; from one gap on the guess fades
  const gap = Math.max(4, rhythm(trail));
  const fade = age <= gap ? 1 : Math.max(0, 2 - age / gap);
  if (fade === 0) return here;
  // the speed of the newest moves, and of the ones before them
  let k = trail.length - 2;
  while (k > 0 && last.t - trail[k].t < RECENT_MS) k--;
  const from = trail[k];
  const span = last.t - from.t;
  if (span <= 0) return here;
  const vx = (last.x - from.x) / span;
  const vy = (last.y - from.y) / span;
  const speed = Math.hypot(vx, vy);
  // the moves before those, as far back again (or the whole trail)
  let j = k;
  while (j > 0 && from.t - trail[j].t < RECENT_MS) j--;
  const first = trail[j];
  const before = from.t - first.t;
  let slow = 1;
  let stop = Infinity;
  if (before >= 4) {
    const ux = (from.x - first.x) / before;
    const uy = (from.y - first.y) / before;
    const was = Math.hypot(ux, uy);
    // turning against the moves before: no guess until the turn is done
    if (vx * ux + vy * uy <= 0 && was > 0) return here;
    if (speed < was) {
      // slowing down: the guess shrinks with the square of the slowing, and
      // goes no further than the hand would before it stopped, slowing on as it did
      slow = (speed / was) ** 2;
      stop = (speed * speed) / (2 * ((was - speed) / ((last.t - first.t) / 2)));
    }
  }
  // the newest step alone, slower by a good deal than that: the slowing has begun
  const prev = trail[trail.length - 2];
  const step = Math.hypot(last.x - prev.x, last.y - prev.y) / Math.max(1, last.t - prev.t);
  if (step < speed * STEP_SLOWER) slow = Math.min(slow, (step / speed) ** 2);
  const ahead = Math.min(MAX_AHEAD_MS, age + Math.max(0, toScreenMs));
  const reach = Math.min(MAX_AHEAD_PX, speed * ahead * fade * slow, stop);
  if (!(reach > 0)) return here;
  return { x: last.x + (vx / speed) * reach, y: last.y + (vy / speed) * reach };
}
