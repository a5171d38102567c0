// Where a dragged piece is drawn: ahead of the newest pointer position by as
// far as the pointer will have gone when the frame reaches the screen, so the
// piece stays under the hand while it moves and lands on it when it stops.

/** Moves older than this (ms) say nothing about where the pointer is going. */
export const TRAIL_MS = 100;
/** A pointer without a move for this long (ms) has stopped. */
export const STOPPED_MS = 60;
/** The most that is predicted: time (ms) and distance (px). */
export const MAX_AHEAD_MS = 160;
export const MAX_AHEAD_PX = 120;

/** Keeps the moves of the last TRAIL_MS before the newest; `trail` holds { x, y, t }. */
export function addMove(trail, x, y, t) {
  trail.push({ x, y, t });
  while (trail.length > 2 && trail[0].t < t - TRAIL_MS) trail.shift();
}

/**
 * The point to draw the piece at, at time `now`, for a frame expected on the
 * screen `toScreenMs` later: the newest move carried on at the trail's speed.
 * Null without moves.
 */
export function predictPointer(trail, now, toScreenMs) {
  if (!trail.length) return null;
  const last = trail[trail.length - 1];
  const age = now - last.t;
  // a stamp from another clock (or none) predicts nothing
  if (!(age >= 0) || age > STOPPED_MS) return { x: last.x, y: last.y };
  const first = trail.find((m) => m.t >= last.t - TRAIL_MS);
  const span = last.t - first.t;
  if (span < 10) return { x: last.x, y: last.y };
  const ahead = Math.min(MAX_AHEAD_MS, age + Math.max(0, toScreenMs));
  let dx = ((last.x - first.x) / span) * ahead;
  let dy = ((last.y - first.y) / span) * ahead;
  const d = Math.hypot(dx, dy);
  if (d > MAX_AHEAD_PX) {
    dx *= MAX_AHEAD_PX / d;
    dy *= MAX_AHEAD_PX / d;
  }
  return { x: last.x + dx, y: last.y + dy };
}
