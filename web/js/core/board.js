// Puzzle state on the table: where each piece lies, which pieces are joined,
// snapping, the tray around the board, hints and completion.
// World units, y pointing down; the board covers [0,boardW] x [0,boardH].
// A piece is { x, y, g, placed, z, r, h }: (x, y) is where the top-left corner
// of its cell would be, g its group, z its stacking rank (1..n), r how many
// quarter turns clockwise it is turned, about the centre of its cell, and h
// the holder it is kept in (0: on the table; see holders.js). The members of
// a group share r and keep their picture offsets turned by r. A piece in a
// holder is off the table: it neither snaps nor is tidied, gathered or framed.

import { createRng } from './prng.js';
import { makeCut, isEdgePiece, pieceRowCol, TAB_REACH, CORNER_SHIFT } from './cut.js';

/** Distance (share of the shorter cell side) within which pieces snap. */
export const SNAP_SHARE = 0.22;
/** Slot pitch in the tray, in cells. */
const PITCH = 1.4;

/**
 * The table: the board with a tray around it, big enough for `n` loose
 * pieces. Returns { table:{x,y,w,h}, slots:[{x,y}] } where a slot is the top-left
 * corner a piece's cell would take.
 */
export function trayLayout({ boardW, boardH, pw, ph }, n) {
  const sx = pw * PITCH;
  const sy = ph * PITCH;
  const gap = Math.min(pw, ph) * 0.6;
  for (let m = 1; ; m++) {
    // trays grow sideways twice as fast as above/below: windows are wide
    const mx = gap + sx * Math.ceil(m * 1.0);
    const my = gap + sy * Math.ceil(m * 0.5);
    const table = { x: -mx, y: -my, w: boardW + 2 * mx, h: boardH + 2 * my };
    const slots = [];
    const nx = Math.floor(table.w / sx);
    const ny = Math.floor(table.h / sy);
    const ox = table.x + (table.w - nx * sx) / 2;
    const oy = table.y + (table.h - ny * sy) / 2;
    for (let j = 0; j < ny; j++) {
      for (let i = 0; i < nx; i++) {
        const x = ox + i * sx;
        const y = oy + j * sy;
        // the slot must keep clear of the board and its gap
        const clear = x + sx <= -gap * 0.5 || x >= boardW + gap * 0.5 || y + sy <= -gap * 0.5 || y >= boardH + gap * 0.5;
        if (clear) slots.push({ x: x + (sx - pw) / 2, y: y + (sy - ph) / 2 });
      }
    }
    if (slots.length >= n || m > 40) return { table, slots };
  }
}

/**
 * A new puzzle with every piece scattered in the tray; with `rotate` each
 * piece starts turned by a random number of quarter turns.
 */
export function createBoard({ seed, cols, rows, boardW, boardH, style, rotate = false }) {
  const cut = makeCut({ seed, cols, rows, boardW, boardH, style });
  const n = cols * rows;
  const { table, slots } = trayLayout(cut, n);
  const rng = createRng((seed ^ 0x9e3779b9) >>> 0);
  const order = rng.shuffle(slots.map((_, i) => i)).slice(0, n);
  const jx = cut.pw * 0.12;
  const jy = cut.ph * 0.12;
  const zs = rng.shuffle([...Array(n).keys()]);
  const pieces = [];
  for (let i = 0; i < n; i++) {
    const s = slots[order[i]];
    pieces.push({ x: s.x + rng.range(-jx, jx), y: s.y + rng.range(-jy, jy), g: i, placed: false, z: zs[i] + 1, r: 0, h: 0 });
  }
  if (rotate) {
    // a stream of its own, so the scatter of a seed stays the same
    const turns = createRng((seed ^ 0x5bd1e995) >>> 0);
    for (const p of pieces) p.r = turns.int(4);
  }
  return { seed, cols, rows, boardW, boardH, pw: cut.pw, ph: cut.ph, cut, style: cut.style, rotate: !!rotate, table, pieces };
}

/** (dx, dy) turned by r quarter turns clockwise on a y-down screen. */
export function turn(dx, dy, r) {
  switch (((r % 4) + 4) % 4) {
    case 1:
      return [-dy, dx];
    case 2:
      return [-dx, -dy];
    case 3:
      return [dy, -dx];
    default:
      return [dx, dy];
  }
}

/** Centre of piece i's cell where it lies now (the point it turns about). */
export function pieceCentre(state, i) {
  const p = state.pieces[i];
  return { x: p.x + state.pw / 2, y: p.y + state.ph / 2 };
}

/** Where piece j must lie to sit joined to piece i, given i's place and turn. */
export function expectedAt(state, i, j) {
  const hi = homeOf(state, i);
  const hj = homeOf(state, j);
  const [dx, dy] = turn(hj.x - hi.x, hj.y - hi.y, state.pieces[i].r || 0);
  return { x: state.pieces[i].x + dx, y: state.pieces[i].y + dy };
}

/**
 * Turns a loose group by `turns` quarter turns clockwise (negative: the other
 * way) about `pivot` (default: the middle of the group). Placed groups stay.
 */
export function rotateGroup(state, g, turns = 1, pivot = null) {
  const members = groupMembers(state, g);
  if (!members.length || state.pieces[members[0]].placed) return false;
  let c = pivot;
  if (!c) {
    c = { x: 0, y: 0 };
    for (const i of members) {
      const m = pieceCentre(state, i);
      c.x += m.x / members.length;
      c.y += m.y / members.length;
    }
  }
  for (const i of members) {
    const p = state.pieces[i];
    const m = pieceCentre(state, i);
    const [dx, dy] = turn(m.x - c.x, m.y - c.y, turns);
    p.x = c.x + dx - state.pw / 2;
    p.y = c.y + dy - state.ph / 2;
    p.r = ((((p.r || 0) + turns) % 4) + 4) % 4;
  }
  return true;
}

/** Whether a piece is kept in a holder rather than lying on the table. */
export function inHolder(p) {
  return p.h > 0;
}

/** Whether piece i lies within snapping distance of its own spot, turned or not. */
export function nearHome(state, i, tol = snapTolerance(state)) {
  const p = state.pieces[i];
  const home = homeOf(state, i);
  return Math.abs(p.x - home.x) <= tol && Math.abs(p.y - home.y) <= tol;
}

export function isUpright(state, g) {
  return state.pieces.every((p) => p.g !== g || !p.r);
}

export function homeOf(state, i) {
  const { row, col } = pieceRowCol(state, i);
  return { x: col * state.pw, y: row * state.ph };
}

export function groupMembers(state, g) {
  const out = [];
  state.pieces.forEach((p, i) => {
    if (p.g === g) out.push(i);
  });
  return out;
}

export function groupCount(state) {
  return new Set(state.pieces.map((p) => p.g)).size;
}

export function moveGroup(state, g, dx, dy) {
  for (const p of state.pieces) {
    if (p.g === g) {
      p.x += dx;
      p.y += dy;
    }
  }
}

/** How far a piece's outline may reach beyond its cell, in world units. */
export function outlineReach(state) {
  const { pw, ph } = state;
  return state.style === 'irregular' ? Math.max(pw, ph) * (TAB_REACH + CORNER_SHIFT) : Math.min(pw, ph) * TAB_REACH;
}

/**
 * The box the listed pieces cover as they lie and turn, their tabs included:
 * { x, y, w, h } in world units, or null for no pieces.
 */
export function piecesBox(state, indices) {
  if (!indices.length) return null;
  const m = outlineReach(state);
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const i of indices) {
    const c = pieceCentre(state, i);
    const odd = (state.pieces[i].r || 0) % 2 === 1;
    const hw = (odd ? state.ph : state.pw) / 2 + m;
    const hh = (odd ? state.pw : state.ph) / 2 + m;
    x0 = Math.min(x0, c.x - hw);
    y0 = Math.min(y0, c.y - hh);
    x1 = Math.max(x1, c.x + hw);
    y1 = Math.max(y1, c.y + hh);
  }
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

/**
 * How far a group may move by (dx, dy) and stay whole on the table: the
 * move, cut short at the table's sides. A group already hanging over a side
 * may move back in, never further out.
 */
export function clampGroupMove(state, members, dx, dy) {
  const b = piecesBox(state, members);
  const t = state.table;
  const clamp = (d, lo, size, tlo, tsize) => {
    const min = Math.min(0, tlo - lo); // room to go towards the low side
    const max = Math.max(0, tlo + tsize - (lo + size)); // and towards the high side
    return Math.min(max, Math.max(min, d));
  };
  return { dx: clamp(dx, b.x, b.w, t.x, t.w), dy: clamp(dy, b.y, b.h, t.y, t.h) };
}

/** Puts a group (or a Set of groups) above every other piece; keeps z compact (1..n). */
export function bringToFront(state, g) {
  const lifted = g instanceof Set ? (k) => g.has(k) : (k) => k === g;
  const order = state.pieces
    .map((p, i) => i)
    .sort((a, b) => {
      const pa = state.pieces[a];
      const pb = state.pieces[b];
      const fa = lifted(pa.g) ? 1 : 0;
      const fb = lifted(pb.g) ? 1 : 0;
      return fa - fb || pa.z - pb.z || a - b;
    });
  order.forEach((i, rank) => {
    state.pieces[i].z = rank + 1;
  });
}

export function canPick(state, i) {
  return !state.pieces[i].placed;
}

function neighbours(state, i) {
  const { row, col } = pieceRowCol(state, i);
  const out = [];
  if (row > 0) out.push(i - state.cols);
  if (row < state.rows - 1) out.push(i + state.cols);
  if (col > 0) out.push(i - 1);
  if (col < state.cols - 1) out.push(i + 1);
  return out;
}

export function snapTolerance(state) {
  return Math.min(state.pw, state.ph) * SNAP_SHARE;
}

export function isComplete(state) {
  const g = state.pieces[0].g;
  return state.pieces.every((p) => p.g === g);
}

/**
 * Lets go of a group: snaps it to matching neighbours (merging groups) and
 * to its place on the board. The dropped group moves, the others stay.
 * Only upright pieces snap: a turned group, or a turned neighbour, never does.
 * Returns { joined, placed, complete, group }.
 */
export function dropGroup(state, g, tol = snapTolerance(state)) {
  let joined = 0;
  let group = g;
  if (!isUpright(state, g)) return { joined, placed: false, complete: isComplete(state), group };
  for (let guard = 0; guard < state.pieces.length; guard++) {
    let hit = null;
    for (const i of groupMembers(state, group)) {
      const p = state.pieces[i];
      for (const j of neighbours(state, i)) {
        const q = state.pieces[j];
        if (q.g === group || q.r || q.h) continue;
        const ex = p.x + (homeOf(state, j).x - homeOf(state, i).x);
        const ey = p.y + (homeOf(state, j).y - homeOf(state, i).y);
        if (Math.abs(q.x - ex) <= tol && Math.abs(q.y - ey) <= tol) {
          hit = { dx: q.x - ex, dy: q.y - ey, other: q.g, placed: q.placed };
          break;
        }
      }
      if (hit) break;
    }
    if (!hit) break;
    moveGroup(state, group, hit.dx, hit.dy);
    for (const p of state.pieces) {
      if (p.g === hit.other) p.g = group;
    }
    if (hit.placed) for (const p of state.pieces) if (p.g === group) p.placed = true;
    joined++;
  }
  const members = groupMembers(state, group);
  let placed = false;
  if (!state.pieces[members[0]].placed) {
    const complete = members.length === state.pieces.length;
    for (const i of members) {
      const p = state.pieces[i];
      const home = homeOf(state, i);
      if (complete || (Math.abs(p.x - home.x) <= tol && Math.abs(p.y - home.y) <= tol)) {
        for (const k of members) state.pieces[k].placed = true;
        placed = true;
        break;
      }
    }
  }
  // a placed group lies exactly at home, free of the rounding that moving it
  // by differences leaves behind
  if (state.pieces[members[0]].placed) {
    for (const k of members) Object.assign(state.pieces[k], homeOf(state, k));
  }
  if (joined || placed) bringToFront(state, group);
  return { joined, placed, complete: isComplete(state), group };
}

/**
 * Share of the work done, 0 with every piece loose, 1 when solved. The board
 * counts as one more unit that placed pieces have joined, so putting a single
 * piece in its place is progress just as joining two pieces in the tray is.
 */
export function progress(state) {
  const n = state.pieces.length;
  if (n === 0) return 1;
  const loose = new Set();
  for (const p of state.pieces) if (!p.placed) loose.add(p.g);
  // units left: the loose groups plus the board with everything placed on it
  return (n + 1 - (loose.size + 1)) / n;
}

export function placedCount(state) {
  return state.pieces.filter((p) => p.placed).length;
}

/** Loose pieces = pieces alone in their group, not on the board and not in a holder. */
function looseFlags(state) {
  const sizes = new Map();
  for (const p of state.pieces) sizes.set(p.g, (sizes.get(p.g) || 0) + 1);
  return state.pieces.map((p) => !p.placed && !p.h && sizes.get(p.g) === 1);
}

/**
 * Whether a piece lies on the board, or so close to it that it covers the
 * board's edge: such a piece is the player's work, not part of the tray.
 */
function onBoard(state, p) {
  const { boardW, boardH, pw, ph } = state;
  const gap = Math.min(pw, ph) * 0.3;
  return p.x + pw > -gap && p.x < boardW + gap && p.y + ph > -gap && p.y < boardH + gap;
}

/**
 * Lays the loose pieces that lie off the board out in free tray slots, the
 * pieces `first` accepts (a predicate on the piece index, e.g. the visible
 * ones) before the others, edge pieces first within each. Groups, placed
 * pieces and loose pieces the player put on the board stay where they are,
 * and no slot is taken under them. Returns the pieces laid out, in slot order.
 */
export function tidy(state, first = () => true) {
  const loose = looseFlags(state);
  const tidied = state.pieces.map((p, i) => loose[i] && !onBoard(state, p));
  const rank = (i) => (first(i) ? 0 : 2) + (isEdgePiece(state, i) ? 0 : 1);
  const list = state.pieces
    .map((_, i) => i)
    .filter((i) => tidied[i])
    .sort((a, b) => rank(a) - rank(b) || a - b);
  const { pw, ph } = state;
  const blocked = state.pieces.map((p, i) => i).filter((i) => !tidied[i] && !state.pieces[i].placed && !state.pieces[i].h).map((i) => piecesBox(state, [i]));
  let free = [];
  let table = state.table;
  for (let want = list.length; ; want += list.length - free.length) {
    const layout = trayLayout(state, want);
    table = layout.table;
    free = layout.slots.filter((s) => !blocked.some((b) => overlaps(b, { x: s.x, y: s.y, w: pw, h: ph })));
    if (free.length >= list.length || want > 4 * state.pieces.length + 16) break;
  }
  // grow the table if pieces had been spread wider
  state.table = unionRect(state.table, table);
  if (!free.length) return [];
  list.forEach((i, k) => {
    const s = free[k % free.length];
    state.pieces[i].x = s.x;
    state.pieces[i].y = s.y;
  });
  return list;
}

/**
 * Brings loose pieces that lie outside the tray (on the board, or beyond the
 * table) into free tray slots; pieces already in the tray, groups, placed
 * pieces and pieces lying within snapping distance of their own spot (turned
 * or not: the player set them there) stay where they are. With `only` just
 * those pieces are gathered. Returns the pieces moved.
 */
export function gather(state, only = () => true) {
  const { pw, ph } = state;
  const loose = looseFlags(state);
  const t = state.table;
  const tol = snapTolerance(state);
  const offTable = (p) => p.x < t.x || p.y < t.y || p.x + pw > t.x + t.w || p.y + ph > t.y + t.h;
  const list = state.pieces
    .map((_, i) => i)
    .filter((i) => loose[i] && only(i) && !nearHome(state, i, tol) && (onBoard(state, state.pieces[i]) || offTable(state.pieces[i])))
    .sort((a, b) => Number(isEdgePiece(state, b)) - Number(isEdgePiece(state, a)) || a - b);
  return layInTray(state, list);
}

/**
 * Lays the listed pieces in tray slots that no other loose piece on the
 * table covers, edge pieces first as listed; grows the table if the tray is
 * full. Returns the list.
 */
export function layInTray(state, list) {
  const { pw, ph } = state;
  if (!list.length) return list;
  const moving = new Set(list);
  const staying = state.pieces.filter((p, i) => !moving.has(i) && !p.placed && !p.h);
  // a slot is free when no staying piece's cell covers much of it
  const free = (s) => staying.every((p) => Math.abs(p.x - s.x) > pw * 0.7 || Math.abs(p.y - s.y) > ph * 0.7);
  let slots = [];
  let table = state.table;
  for (let want = list.length + staying.length; want <= 4 * state.pieces.length + 8; want += list.length) {
    const layout = trayLayout(state, want);
    table = layout.table;
    slots = layout.slots.filter(free);
    if (slots.length >= list.length) break;
  }
  state.table = unionRect(state.table, table);
  list.forEach((i, k) => {
    // should the tray run out, the rest share the last slot rather than stay lost
    const s = slots[Math.min(k, slots.length - 1)] || { x: table.x, y: table.y };
    state.pieces[i].x = s.x;
    state.pieces[i].y = s.y;
  });
  return list;
}

function overlaps(a, b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

function unionRect(a, b) {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, w: Math.max(a.x + a.w, b.x + b.w) - x, h: Math.max(a.y + a.h, b.y + b.h) - y };
}

/**
 * A hint: a piece that is not yet joined, preferring one whose right
 * neighbour is already on the board, and where it belongs.
 * Returns { piece, x, y } (target cell corner) or null when done.
 */
export function findHint(state) {
  const loose = looseFlags(state);
  let fallback = null;
  // pieces on the table first, then those kept in holders
  const order = state.pieces.map((_, i) => i).sort((a, b) => Number(!!state.pieces[a].h) - Number(!!state.pieces[b].h) || a - b);
  const free = state.pieces.map((p, i) => loose[i] || (!!p.h && !p.placed));
  for (const i of order) {
    if (!free[i]) continue;
    const anchor = neighbours(state, i).find((j) => !free[j] && !state.pieces[j].r);
    if (anchor !== undefined) {
      const q = state.pieces[anchor];
      return {
        piece: i,
        x: q.x + homeOf(state, i).x - homeOf(state, anchor).x,
        y: q.y + homeOf(state, i).y - homeOf(state, anchor).y,
      };
    }
    if (fallback === null) fallback = i;
  }
  if (fallback !== null) return { piece: fallback, ...homeOf(state, fallback) };
  const unplaced = state.pieces.findIndex((p) => !p.placed);
  if (unplaced < 0) return null;
  return { piece: unplaced, ...homeOf(state, unplaced) };
}

/** Whether a group holds at least one edge piece (for the edges-only view). */
export function groupHasEdge(state, g) {
  return groupMembers(state, g).some((i) => isEdgePiece(state, i));
}
