// Undo for moves on the table. A step holds, for every piece that the move
// changed, what that piece was before: [index, x, y, group, placed(0|1), z, r, h]
// (h: the holder it lies in, 0 for none). Every change to the pieces goes
// through here (drags, keyboard moves, turns, tidy, gather, holders), so
// undoing the newest step always returns to a state that existed before.
// Saved steps written before holders existed have no h.

const FIELDS = 7;

/** The pieces as they are now, to compare against after a move. */
export function snapshot(state) {
  const out = new Float64Array(state.pieces.length * FIELDS);
  state.pieces.forEach((p, i) => {
    const k = i * FIELDS;
    out[k] = p.x;
    out[k + 1] = p.y;
    out[k + 2] = p.g;
    out[k + 3] = p.placed ? 1 : 0;
    out[k + 4] = p.z;
    out[k + 5] = p.r || 0;
    out[k + 6] = p.h || 0;
  });
  return out;
}

/**
 * What changed since `before`: the old values of every piece whose place,
 * group, placed flag or turn differs. A change of stacking order alone is no
 * move and gives no entry.
 */
export function changesSince(before, state) {
  const out = [];
  state.pieces.forEach((p, i) => {
    const k = i * FIELDS;
    if (before[k] !== p.x || before[k + 1] !== p.y || before[k + 2] !== p.g || before[k + 3] !== (p.placed ? 1 : 0) || before[k + 5] !== (p.r || 0) || before[k + 6] !== (p.h || 0)) {
      out.push([i, before[k], before[k + 1], before[k + 2], before[k + 3], before[k + 4], before[k + 5], before[k + 6]]);
    }
  });
  return out;
}

/** Puts z back to distinct ranks 1..n in the current order. */
function compactZ(state) {
  state.pieces
    .map((p, i) => i)
    .sort((a, b) => state.pieces[a].z - state.pieces[b].z || a - b)
    .forEach((i, rank) => {
      state.pieces[i].z = rank + 1;
    });
}

export class UndoStack {
  constructor(limit = 100) {
    this.limit = limit;
    this.steps = [];
  }

  get size() {
    return this.steps.length;
  }

  clear() {
    this.steps = [];
  }

  /** Records the move from `before` to now; returns whether anything moved. */
  record(before, state) {
    const changes = changesSince(before, state);
    if (!changes.length) return false;
    this.steps.push(changes);
    if (this.steps.length > this.limit) this.steps.splice(0, this.steps.length - this.limit);
    return true;
  }

  /** Takes back the newest step; returns the indices of the pieces it moved, or null. */
  undo(state) {
    const changes = this.steps.pop();
    if (!changes) return null;
    for (const [i, x, y, g, placed, z, r, h] of changes) {
      Object.assign(state.pieces[i], { x, y, g, placed: placed === 1, z, r, h });
    }
    compactZ(state);
    return changes.map((c) => c[0]);
  }

  /**
   * The newest steps for a saved game, oldest first, at most `maxEntries`
   * piece entries in all. Positions keep a tenth of a unit, as saves do.
   */
  toJSON(maxEntries = 4000) {
    const out = [];
    let total = 0;
    for (let k = this.steps.length - 1; k >= 0; k--) {
      const step = this.steps[k];
      if (total + step.length > maxEntries) break;
      total += step.length;
      out.unshift(step.map(([i, x, y, g, placed, z, r, h]) => [i, Math.round(x * 10) / 10, Math.round(y * 10) / 10, g, placed, z, r, h]));
    }
    return out;
  }

  /**
   * Steps from a saved game of `n` pieces; null when they do not make sense
   * (the caller then starts with an empty history). `holders` tells which
   * holder ids exist.
   */
  static fromJSON(list, n, limit = 100, holders = () => false) {
    const stack = new UndoStack(limit);
    if (list === undefined) return stack;
    if (!Array.isArray(list)) return null;
    const num = (v) => typeof v === 'number' && Number.isFinite(v);
    const int = (v, lo, hi) => Number.isInteger(v) && v >= lo && v <= hi;
    for (const step of list) {
      if (!Array.isArray(step) || !step.length) return null;
      for (const e of step) {
        if (!Array.isArray(e) || (e.length !== 7 && e.length !== 8)) return null;
        const [i, x, y, g, placed, z, r, h = 0] = e;
        if (!int(i, 0, n - 1) || !num(x) || !num(y) || !int(g, 0, n - 1) || (placed !== 0 && placed !== 1) || !num(z) || !int(r, 0, 3)) return null;
        if (h !== 0 && !holders(h)) return null;
      }
    }
    stack.steps = list.slice(-limit).map((step) => step.map(([...e]) => (e.length === 7 ? [...e, 0] : e)));
    return stack;
  }
}
