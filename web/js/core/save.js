// Saved game format. A saved game is JSON text kept under "game:<id>":
// { v:3, id, photoId, photoName, seed, cols, rows, boardW, boardH, style,
//   rotate, elapsed, created, updated,
//   pieces:[[x, y, group, placed(0|1), z, r, holder], ...], undo:[step, ...],
//   holders:[{ id, name, collapsed, closed }, ...], selection:[piece, ...] }
// The cut is rebuilt from the seed and the style, so only positions, groups,
// turns and holders are stored; `undo` holds the newest undo steps (see
// undo.js), `selection` the pieces chosen together.
// Version 2, written before holders and selections, has six fields per piece
// and no holders. Version 1, written before turns, cut styles and undo
// existed, had no style, rotate or undo and five fields per piece; it still
// loads as a classic cut with every piece upright.

import { createBoard, homeOf, groupMembers, expectedAt } from './board.js';
import { MAX_PIECES, isStyle } from './cut.js';
import { UndoStack } from './undo.js';
import { holdersToJSON, holdersFromJSON } from './holders.js';
import { normalise } from './selection.js';

export const SAVE_VERSION = 3;
const round = (v) => Math.round(v * 10) / 10;

/** The game as saved text; `undo` (an UndoStack) and `selection` (a Set of pieces) are optional. */
export function serializeGame(meta, state, undo = null, selection = null) {
  return JSON.stringify({
    v: SAVE_VERSION,
    id: meta.id,
    photoId: meta.photoId,
    photoName: meta.photoName || '',
    seed: state.seed >>> 0,
    cols: state.cols,
    rows: state.rows,
    boardW: state.boardW,
    boardH: state.boardH,
    style: state.cut.style,
    rotate: !!state.rotate,
    elapsed: Math.max(0, Math.round(meta.elapsed || 0)),
    created: meta.created || Date.now(),
    updated: Date.now(),
    pieces: state.pieces.map((p) => [round(p.x), round(p.y), p.g, p.placed ? 1 : 0, p.z, p.r || 0, p.h || 0]),
    undo: undo ? undo.toJSON() : [],
    holders: holdersToJSON(state),
    selection: selection ? [...selection] : [],
  });
}

const isInt = (v, lo, hi) => Number.isInteger(v) && v >= lo && v <= hi;
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

/**
 * Reads a saved game of either version. Returns
 * { ok:true, meta, state, undo, repaired } or { ok:false, error }. Broken
 * groups (pieces that no longer line up) are split up rather than rejected,
 * so a damaged save still resumes; its undo history is then dropped, as it is
 * when the history itself is damaged.
 */
export function parseGame(text) {
  const read = parseObject(text);
  if (!read.ok) return read;
  const d = read.value;
  if (d.v !== 1 && d.v !== 2 && d.v !== SAVE_VERSION) return { ok: false, error: `unknown version ${d.v}` };
  const v1 = d.v === 1;
  const fields = v1 ? 0 : d.v === 2 ? 6 : 7;
  if (typeof d.id !== 'string' || !d.id) return { ok: false, error: 'missing id' };
  if (typeof d.photoId !== 'string' || !d.photoId) return { ok: false, error: 'missing photo' };
  if (!isInt(d.seed, 0, 0xffffffff)) return { ok: false, error: 'bad seed' };
  if (!isInt(d.cols, 2, 200) || !isInt(d.rows, 2, 200) || d.cols * d.rows > MAX_PIECES) return { ok: false, error: 'bad grid' };
  if (!isNum(d.boardW) || !isNum(d.boardH) || d.boardW <= 0 || d.boardH <= 0 || d.boardW > 1e5 || d.boardH > 1e5) {
    return { ok: false, error: 'bad board size' };
  }
  if (!v1 && !isStyle(d.style)) return { ok: false, error: 'bad cut style' };
  if (!v1 && typeof d.rotate !== 'boolean') return { ok: false, error: 'bad rotation setting' };
  const n = d.cols * d.rows;
  if (!Array.isArray(d.pieces) || d.pieces.length !== n) return { ok: false, error: 'wrong piece count' };
  const holders = fields === 7 ? holdersFromJSON(d.holders) : [];
  if (!holders) return { ok: false, error: 'bad holders' };
  const holderIds = new Set(holders.map((h) => h.id));
  const far = 50 * Math.max(d.boardW, d.boardH);
  for (const p of d.pieces) {
    if (!Array.isArray(p) || p.length < 4 || (fields && p.length !== fields)) return { ok: false, error: 'bad piece' };
    const [x, y, g, placed] = p;
    if (!isNum(x) || !isNum(y) || Math.abs(x) > far || Math.abs(y) > far) return { ok: false, error: 'bad piece position' };
    if (!isInt(g, 0, n - 1) || (placed !== 0 && placed !== 1)) return { ok: false, error: 'bad piece group' };
    if (!v1 && (!isNum(p[4]) || !isInt(p[5], 0, 3))) return { ok: false, error: 'bad piece turn' };
    if (fields === 7 && p[6] !== 0 && !holderIds.has(p[6])) return { ok: false, error: 'bad piece holder' };
  }

  const state = createBoard({
    seed: d.seed, cols: d.cols, rows: d.rows, boardW: d.boardW, boardH: d.boardH,
    style: v1 ? 'classic' : d.style, rotate: v1 ? false : d.rotate,
  });
  state.holders = holders;
  d.pieces.forEach(([x, y, g, placed, z, r, h = 0], i) => {
    Object.assign(state.pieces[i], { x, y, g, placed: placed === 1, z: isNum(z) ? z : i + 1, r: v1 ? 0 : r, h });
  });
  let repaired = repairGroups(state);
  let undo = repaired ? null : UndoStack.fromJSON(v1 ? undefined : d.undo, n, 100, (id) => holderIds.has(id));
  if (!undo) {
    undo = new UndoStack();
    repaired = true;
  }
  // a damaged selection is only forgotten
  const picked = Array.isArray(d.selection) ? d.selection.filter((i) => isInt(i, 0, n - 1)) : [];
  const selection = normalise(state, new Set(picked));
  const meta = {
    id: d.id,
    photoId: d.photoId,
    photoName: typeof d.photoName === 'string' ? d.photoName : '',
    elapsed: isNum(d.elapsed) && d.elapsed >= 0 ? d.elapsed : 0,
    created: isNum(d.created) ? d.created : Date.now(),
    updated: isNum(d.updated) ? d.updated : Date.now(),
  };
  return { ok: true, meta, state, undo, repaired, selection };
}

/**
 * Makes groups trustworthy: a piece in a holder is a loose group of its own;
 * members must share the turn of the group's first
 * piece and sit at their exact (turned) offsets from it, and a placed group
 * must sit upright at home. Pieces that break this get a group of their own.
 * Returns true if anything changed.
 */
export function repairGroups(state, eps = 0.5) {
  let changed = false;
  // a holder keeps single loose pieces only
  const sizes = new Map();
  for (const p of state.pieces) sizes.set(p.g, (sizes.get(p.g) || 0) + 1);
  for (const p of state.pieces) {
    if (!p.h || (sizes.get(p.g) === 1 && !p.placed)) continue;
    sizes.set(p.g, sizes.get(p.g) - 1);
    p.g = freeGroupId(state);
    sizes.set(p.g, 1);
    p.placed = false;
    changed = true;
  }
  const seen = new Set();
  for (let i = 0; i < state.pieces.length; i++) {
    const g = state.pieces[i].g;
    if (seen.has(g)) continue;
    seen.add(g);
    const members = groupMembers(state, g);
    const lead = members[0];
    const a = state.pieces[lead];
    const ha = homeOf(state, lead);
    const keep = [lead];
    for (const j of members.slice(1)) {
      const p = state.pieces[j];
      const at = expectedAt(state, lead, j);
      if ((p.r || 0) !== (a.r || 0) || Math.abs(p.x - at.x) > eps || Math.abs(p.y - at.y) > eps) {
        p.g = freeGroupId(state);
        p.placed = false;
        changed = true;
      } else keep.push(j);
    }
    // a group with the lead id that is not the lead's own index is fine; ids only need to be distinct
    const atHome = !a.r && Math.abs(a.x - ha.x) <= eps && Math.abs(a.y - ha.y) <= eps;
    const placed = keep.some((k) => state.pieces[k].placed);
    for (const k of keep) {
      const want = placed && atHome;
      if (state.pieces[k].placed !== want) changed = true;
      state.pieces[k].placed = want;
    }
  }
  return changed;
}

function freeGroupId(state) {
  const used = new Set(state.pieces.map((p) => p.g));
  for (let i = 0; ; i++) if (!used.has(i)) return i;
}

/** "m:ss" or "h:mm:ss" for an elapsed time in milliseconds. */
export function formatTime(ms) {
  const total = Math.max(0, Math.floor((Number(ms) || 0) / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const ss = String(s).padStart(2, '0');
  return h ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

/** Reads JSON text that must hold an object: { ok: true, value } or { ok: false, error }. */
export function parseObject(text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return { ok: false, error: 'not JSON' };
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return { ok: false, error: 'not an object' };
  return { ok: true, value };
}
