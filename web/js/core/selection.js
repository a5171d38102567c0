// Several pieces chosen at once: a selection is a set of piece indices that
// always holds whole groups of loose pieces on the table. It is chosen with a
// rubber band (lasso) or by adding and removing groups one by one, and moved
// and turned as one.

import { groupMembers, pieceCentre, rotateGroup, clampGroupMove, moveGroup } from './board.js';

/** Whether a piece can be part of a selection: loose and on the table. */
export function selectable(state, i) {
  const p = state.pieces[i];
  return !p.placed && !p.h;
}

/**
 * The selection made whole again after groups joined, were placed or went
 * into holders: every group that still has a selected, selectable piece,
 * whole. Returns a new Set.
 */
export function normalise(state, sel) {
  const groups = new Set();
  for (const i of sel) if (state.pieces[i] && selectable(state, i)) groups.add(state.pieces[i].g);
  const out = new Set();
  state.pieces.forEach((p, i) => {
    if (groups.has(p.g) && selectable(state, i)) out.add(i);
  });
  return out;
}

/** The groups a selection holds. */
export function selectedGroups(state, sel) {
  return [...new Set([...sel].map((i) => state.pieces[i].g))];
}

/** Adds piece i's group to the selection, or takes it out if it is in. Returns a new Set. */
export function toggleGroup(state, sel, i) {
  const out = new Set(sel);
  if (!selectable(state, i)) return out;
  const members = groupMembers(state, state.pieces[i].g);
  const on = !sel.has(i);
  for (const k of members) {
    if (on) out.add(k);
    else out.delete(k);
  }
  return out;
}

/**
 * The pieces a rubber band from (x0, y0) to (x1, y1) in world units takes:
 * every group with a visible, selectable piece whose middle lies inside.
 */
export function lasso(state, x0, y0, x1, y1, visible = () => true) {
  const lx = Math.min(x0, x1);
  const hx = Math.max(x0, x1);
  const ly = Math.min(y0, y1);
  const hy = Math.max(y0, y1);
  const hit = new Set();
  state.pieces.forEach((p, i) => {
    if (!selectable(state, i) || !visible(i)) return;
    const c = pieceCentre(state, i);
    if (c.x >= lx && c.x <= hx && c.y >= ly && c.y <= hy) hit.add(i);
  });
  return normalise(state, hit);
}

/** The middle of the selected pieces' cells. */
export function selectionCentre(state, sel) {
  let x = 0;
  let y = 0;
  for (const i of sel) {
    const c = pieceCentre(state, i);
    x += c.x;
    y += c.y;
  }
  return { x: x / sel.size, y: y / sel.size };
}

/** Moves every listed group by (dx, dy), together and as far as the table allows. */
export function moveGroups(state, groups, members, dx, dy) {
  const d = clampGroupMove(state, members, dx, dy);
  if (!d.dx && !d.dy) return d;
  for (const g of groups) moveGroup(state, g, d.dx, d.dy);
  return d;
}

/**
 * Turns every listed group by `turns` quarter turns about one pivot (default:
 * the middle of them all), so the selection turns as one.
 */
export function rotateGroups(state, groups, turns, pivot = null) {
  const members = groups.flatMap((g) => groupMembers(state, g));
  if (!members.length) return false;
  const c = pivot || selectionCentre(state, new Set(members));
  let turned = false;
  for (const g of groups) turned = rotateGroup(state, g, turns, c) || turned;
  return turned;
}
