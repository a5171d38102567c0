// Two-finger twists: the angle turned so far becomes quarter turns, each one
// taken once the fingers have gone half way to it.

export const TWIST_STEP = Math.PI / 4;

/**
 * The quarter turns that `acc` radians of twist make (positive: clockwise on
 * screen), and the twist left over, which lies within one step of zero.
 */
export function twistTurns(acc) {
  const dir = Math.sign(acc);
  let turns = 0;
  let left = acc;
  // one direction only: a twist of exactly one step, once taken, leaves minus
  // one step, which must not turn back
  while (dir * left >= TWIST_STEP && Number.isFinite(left)) {
    turns += dir;
    left -= dir * 2 * TWIST_STEP;
  }
  return { turns, left };
}
