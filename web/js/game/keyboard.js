// Keyboard play on the board, which takes the keyboard focus. Tab and Shift+Tab walk through the
// loose pieces and groups (leaving the board after the last one), arrows choose the nearest one
// that way; Enter picks it up (with the whole selection, if it is part of it), arrows move it
// (Shift: a whole piece at a time), Enter drops it, Escape puts it back. Shift+Enter adds the
// chosen group to the selection or takes it out. Space is left to the page: it pauses. What
// happens is said aloud (speech.js).

import { groupMembers, moveGroup, bringToFront } from '../core/board.js';
import { snapshot } from '../core/undo.js';
import { selectedGroups, selectionCentre } from '../core/selection.js';
import { WORDS, groupCentre, describe, boardIntro, dropped } from './speech.js';
import { putBack } from './undo.js';

const DIRECTIONS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

export class KeyboardPlay {
  constructor(game) {
    this.game = game;
    this.held = null; // a group picked up with the keyboard
    this.selected = -1; // the group the keyboard points at
  }

  /** The loose groups one can pick, in reading order (rows of about a piece's height). */
  loose() {
    const { state } = this.game;
    const seen = new Map();
    state.pieces.forEach((p, i) => {
      if (!p.placed && !seen.has(p.g) && this.game.visible(i)) seen.set(p.g, groupCentre(state, p.g));
    });
    const band = state.ph;
    return [...seen.entries()]
      .sort(([ga, a], [gb, b]) => Math.round(a.y / band) - Math.round(b.y / band) || a.x - b.x || ga - gb)
      .map(([g]) => g);
  }

  select(g, speak = true) {
    this.selected = g;
    this.game.showSelection();
    if (g >= 0) {
      this.game.view.ensureVisible?.(groupCentre(this.game.state, g));
      if (speak) this.announceSelection();
    }
  }

  /** Tab order: returns false past either end, so the focus can leave the board. */
  selectStep(dir) {
    const list = this.loose();
    const at = list.indexOf(this.selected);
    const next = at < 0 ? (dir > 0 ? 0 : list.length - 1) : at + dir;
    if (next < 0 || next >= list.length) {
      this.select(-1, false);
      return false;
    }
    this.select(list[next]);
    return true;
  }

  /** The nearest loose group in a direction from the selected one. */
  selectToward(dx, dy) {
    const { state } = this.game;
    const list = this.loose();
    if (!list.length) {
      this.game.say('No loose pieces left.');
      return;
    }
    if (this.selected < 0 || !list.includes(this.selected)) {
      this.select(list[0]);
      return;
    }
    const from = groupCentre(state, this.selected);
    let best = null;
    for (const g of list) {
      if (g === this.selected) continue;
      const c = groupCentre(state, g);
      const along = (c.x - from.x) * dx + (c.y - from.y) * dy;
      const across = Math.abs((c.x - from.x) * dy - (c.y - from.y) * dx);
      if (along <= 0 || across > along * 2) continue;
      const cost = along + across * 2;
      if (!best || cost < best.cost) best = { g, cost };
    }
    if (best) this.select(best.g);
    else this.game.say('Nothing further that way.');
  }

  announceSelection() {
    if (this.selected < 0) return;
    const list = this.loose();
    const at = list.indexOf(this.selected);
    this.game.say(`${describe(this.game.state, this.selected)}. ${at + 1} of ${list.length}.`);
  }

  describeHeld() {
    if (this.held) this.game.say(`${describe(this.game.state, this.held.g)}.`);
  }

  announceBoard() {
    const game = this.game;
    if (!game.state || game.paused) return;
    game.say(boardIntro(game.state, { finished: game.finished, loose: game.finished ? 0 : this.loose().length, turns: game.turns }));
  }

  pickUp() {
    const game = this.game;
    const { state } = game;
    if (this.selected < 0 || !game.groupAlive(this.selected)) return false;
    const g = this.selected;
    const before = snapshot(state);
    const lead = groupMembers(state, g)[0];
    const groups = game.sel.has(lead) ? [g, ...selectedGroups(state, game.sel).filter((k) => k !== g)] : [g];
    bringToFront(state, new Set(groups));
    const members = groups.flatMap((k) => groupMembers(state, k));
    this.held = { g, groups, members, before };
    game.view.setLifted(members, true);
    if (groups.length > 1) game.say(WORDS.pickedSelection(members.length));
    else game.say(`Picked up. ${describe(state, g)}. Arrow keys move it, Enter drops it, Escape puts it back.`);
    return true;
  }

  moveHeld(dx, dy) {
    const { state, view } = this.game;
    const h = this.held;
    const t = state.table;
    const c = h.groups.length > 1 ? selectionCentre(state, new Set(h.members)) : groupCentre(state, h.g);
    // the middle stays on the table
    const nx = Math.min(t.x + t.w, Math.max(t.x, c.x + dx));
    const ny = Math.min(t.y + t.h, Math.max(t.y, c.y + dy));
    for (const g of h.groups) moveGroup(state, g, nx - c.x, ny - c.y);
    h.members.forEach((k) => view.syncPiece(k, true));
    view.ensureVisible?.({ x: nx, y: ny });
  }

  /** Drops what the keyboard holds (`commit`) or puts it back where it was. */
  dropHeld(commit) {
    const game = this.game;
    const h = this.held;
    if (!h) return;
    this.held = null;
    game.view.setLifted(h.members, false);
    if (!commit) {
      putBack(game, h.before);
      h.members.forEach((k) => game.view.syncPiece(k));
      game.say('Put back.');
      return;
    }
    const result = game.settle(h.groups, h.before);
    if (result.complete) return;
    game.say(dropped(game.state, result, h.g));
  }

  key(e) {
    const game = this.game;
    if (!game.state || game.paused || game.finished || e.ctrlKey || e.metaKey || e.altKey) return;
    const consume = () => {
      e.preventDefault();
      e.stopPropagation();
    };
    if (game.drag) return;
    if (this.held) {
      const step = Math.min(game.state.pw, game.state.ph) * (e.shiftKey ? 1 : 0.25);
      if (DIRECTIONS[e.key]) this.moveHeld(DIRECTIONS[e.key][0] * step, DIRECTIONS[e.key][1] * step);
      else if (e.key === 'Enter') this.dropHeld(true);
      else if (e.key === 'Escape') this.dropHeld(false);
      else if (e.key !== 'Tab') return;
      consume();
      return;
    }
    if (e.key === 'Tab') {
      if (this.selectStep(e.shiftKey ? -1 : 1)) consume();
    } else if (DIRECTIONS[e.key]) {
      consume();
      this.selectToward(...DIRECTIONS[e.key]);
    } else if (e.key === 'Enter' && e.shiftKey) {
      consume();
      if (this.selected < 0 || !game.groupAlive(this.selected)) this.selectStep(1);
      const i = this.selected >= 0 ? groupMembers(game.state, this.selected)[0] : -1;
      if (i < 0) return;
      game.toggleChosen(i);
    } else if (e.key === 'Enter') {
      consume();
      if (this.selected < 0 || !game.groupAlive(this.selected)) this.selectStep(1);
      else this.pickUp();
    } else if (e.key === 'Escape' && (this.selected >= 0 || game.sel.size)) {
      consume();
      this.select(-1, false);
      game.clearSelection();
      game.say('Nothing selected.');
    }
  }
}
