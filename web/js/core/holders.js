// Holders: named places beside the table where the player keeps pieces apart
// from it, to sort them. The list lives in state.holders as
// { id, name, collapsed, closed }; a piece kept in one has p.h = id (see
// board.js). A holder keeps single pieces only: a group stays on the table.
// A closed holder is kept (empty) so that undoing a move into it opens it
// again.

import { groupMembers, layInTray, bringToFront } from './board.js';
import { isEdgePiece } from './cut.js';
import { hueFamily } from './colour.js';

/** Most holders a game keeps, closed ones included. */
export const MAX_HOLDERS = 40;
/** Longest holder name, in characters. */
export const MAX_NAME = 40;

export function holderList(state) {
  if (!state.holders) state.holders = [];
  return state.holders;
}

export function findHolder(state, id) {
  return holderList(state).find((h) => h.id === id) || null;
}

/** The holders shown: open ones, in the order they were made. */
export function openHolders(state) {
  return holderList(state).filter((h) => !h.closed);
}

/** A trimmed, non-empty name of at most MAX_NAME characters. */
export function cleanName(name, fallback) {
  const text = String(name ?? '').replace(/\s+/g, ' ').trim();
  return [...(text || fallback)].slice(0, MAX_NAME).join('');
}

/**
 * Makes a holder; reuses a closed, empty one once MAX_HOLDERS are kept.
 * Returns it, or null when every kept holder is open or holds pieces.
 */
export function createHolder(state, name) {
  const list = holderList(state);
  const fallback = `Holder ${openHolders(state).length + 1}`;
  if (list.length >= MAX_HOLDERS) {
    const spare = list.find((h) => h.closed && !holderPieces(state, h.id).length);
    if (!spare) return null;
    Object.assign(spare, { name: cleanName(name, fallback), collapsed: false, closed: false });
    list.splice(list.indexOf(spare), 1);
    list.push(spare);
    return spare;
  }
  const id = list.reduce((m, h) => Math.max(m, h.id), 0) + 1;
  const h = { id, name: cleanName(name, fallback), collapsed: false, closed: false };
  list.push(h);
  return h;
}

/** The pieces kept in holder `id`, in index order. */
export function holderPieces(state, id) {
  const out = [];
  state.pieces.forEach((p, i) => {
    if (p.h === id) out.push(i);
  });
  return out;
}

/** Whether piece i may go into a holder: a loose single piece. */
export function canKeep(state, i) {
  const p = state.pieces[i];
  return !p.placed && groupMembers(state, p.g).length === 1;
}

/**
 * Puts the listed pieces that may be kept into holder `id` (opening it).
 * Returns the pieces that went in; the others stay where they are.
 */
export function putInHolder(state, indices, id) {
  const h = findHolder(state, id);
  if (!h) return [];
  const moved = indices.filter((i) => canKeep(state, i) && state.pieces[i].h !== id);
  for (const i of moved) state.pieces[i].h = id;
  if (moved.length) h.closed = false;
  return moved;
}

/** Takes piece i out of its holder onto the table with its cell corner at (x, y), on top. */
export function takeOut(state, i, x, y) {
  const p = state.pieces[i];
  Object.assign(p, { h: 0, x, y });
  bringToFront(state, p.g);
}

/**
 * Closes a holder: its pieces go back to free tray slots on the table.
 * Returns the pieces that came out.
 */
export function closeHolder(state, id) {
  const h = findHolder(state, id);
  if (!h) return [];
  const list = holderPieces(state, id);
  for (const i of list) state.pieces[i].h = 0;
  layInTray(state, list);
  h.closed = true;
  return list;
}

/** Opens holders that pieces lie in (after an undo); returns whether any opened. */
export function reopenUsed(state) {
  let opened = false;
  for (const p of state.pieces) {
    const h = p.h && findHolder(state, p.h);
    if (h?.closed) {
      h.closed = false;
      opened = true;
    }
  }
  return opened;
}

/**
 * Rules a holder can be filled by. `edge`: edge pieces; a colour family key
 * (colour.js HUE_FAMILIES): pieces whose picture is mostly of that colour.
 */
export function ruleMatches(state, i, rule, hues) {
  if (rule === 'edge') return isEdgePiece(state, i);
  if (!hues) return false;
  return hueFamily(hues[i]) === rule;
}

/**
 * Fills holder `id` with the loose single pieces on the table that match a
 * rule (`visible` leaves out pieces the player does not see). `hues` holds
 * each piece's dominant hue (null: no clear colour). Returns the pieces moved.
 */
export function fillHolder(state, id, rule, { hues = null, visible = () => true } = {}) {
  const list = state.pieces
    .map((_, i) => i)
    .filter((i) => !state.pieces[i].h && visible(i) && ruleMatches(state, i, rule, hues));
  return putInHolder(state, list, id);
}

/** Holders in saved form: [{ id, name, collapsed, closed }]. */
export function holdersToJSON(state) {
  return holderList(state).map(({ id, name, collapsed, closed }) => ({ id, name, collapsed: !!collapsed, closed: !!closed }));
}

/** Holders from a saved game; null when they do not make sense. */
export function holdersFromJSON(list) {
  if (list === undefined) return [];
  if (!Array.isArray(list) || list.length > MAX_HOLDERS) return null;
  const seen = new Set();
  const out = [];
  for (const h of list) {
    if (!h || typeof h !== 'object' || !Number.isInteger(h.id) || h.id < 1 || h.id > 1e6 || seen.has(h.id)) return null;
    if (typeof h.name !== 'string') return null;
    seen.add(h.id);
    out.push({ id: h.id, name: cleanName(h.name, `Holder ${out.length + 1}`), collapsed: h.collapsed === true, closed: h.closed === true });
  }
  return out;
}
