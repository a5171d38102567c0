// One puzzle being played: the state on the three.js table, turning pieces, selections of
// several pieces, holders, the drop and its snap, pause, and the puzzle menu actions. Its parts
// live in game/: pointer and keyboard input, what the board says, the clock, undo and the menu
// actions.

import { canPick, dropGroup, groupMembers, groupHasEdge, progress, isComplete, rotateGroup, pieceCentre } from './core/board.js';
import { piecePath, pathToPolygon } from './core/cut.js';
import { pickPiece } from './core/pick.js';
import { serializeGame } from './core/save.js';
import { UndoStack, snapshot, changesSince } from './core/undo.js';
import { toggleGroup, normalise, selectedGroups, rotateGroups } from './core/selection.js';
import { putInHolder, takeOut, closeHolder, fillHolder, findHolder, openHolders, canKeep } from './core/holders.js';
import { Clock } from './game/clock.js';
import { PointerInput } from './game/pointer.js';
import { KeyboardPlay } from './game/keyboard.js';
import { WORDS } from './game/speech.js';
import { asOneStep, undoLastMove } from './game/undo.js';
import * as actions from './game/actions.js';

/** A press this close (CSS pixels) to a loose piece takes it. */
const PICK_REACH_PX = 14;

export class Game {
  /**
   * @param view a TableView
   * @param hooks { onSnap(result), onComplete(), onChange(), announce(text), onHolders(),
   *   holderAt(x, y), dragOver(x, y), showKept(i), showLasso(box) }
   */
  constructor(view, hooks) {
    this.view = view;
    this.hooks = hooks;
    this.input = new PointerInput(this);
    this.keys = new KeyboardPlay(this);
    this.sel = new Set(); // pieces chosen together (whole groups), see selection.js
    this.edgesOnly = false;
    this.ghostOn = false;
    this.paused = false;
    this.undoStack = new UndoStack();
    this.clock = new Clock();
    // input and focus are taken on the host: the view may swap its canvas
    const c = view.host;
    c.tabIndex = 0;
    c.setAttribute('role', 'application');
    c.setAttribute('aria-roledescription', 'puzzle board');
    c.setAttribute('aria-label', 'Puzzle board');
    this.input.listen(c);
    this.onKey = (e) => this.keys.key(e);
    this.onFocus = () => this.keys.announceBoard();
    c.addEventListener('keydown', this.onKey);
    c.addEventListener('focus', this.onFocus);
    // a dragged group moves once per frame, to the latest pointer position
    view.beforeFrame = () => this.input.followPointer(true);
  }

  dispose() {
    this.stopClock();
    const c = this.view.host;
    this.input.unlisten(c);
    c.removeEventListener('keydown', this.onKey);
    c.removeEventListener('focus', this.onFocus);
    this.view.beforeFrame = null;
  }

  /** The pointer drag under way, or null. */
  get drag() {
    return this.input.drag;
  }

  /** The group the keyboard holds, or null. */
  get held() {
    return this.keys.held;
  }

  /** The group the keyboard points at, or -1. */
  get selected() {
    return this.keys.selected;
  }

  /**
   * Shows a puzzle: meta = { id, photoId, photoName, elapsed, created };
   * `undo` is the game's saved undo history, if any.
   */
  load(meta, state, picture, undo = null, selection = null) {
    this.meta = { ...meta };
    this.state = state;
    this.picture = picture;
    this.edgesOnly = false;
    this.ghostOn = false;
    this.paused = false;
    this.input.drag = null;
    this.keys.held = null;
    this.keys.selected = -1;
    this.sel = new Set();
    this.input.endLasso();
    this.undoStack = undo || new UndoStack();
    this.finished = isComplete(state) && state.pieces.every((p) => p.placed);
    this.polys = state.pieces.map((_, i) => pathToPolygon(piecePath(state.cut, i), 6));
    this.view.setPuzzle(state, picture, meta.id);
    this.view.setSelected?.([]);
    this.updateVisibility();
    if (selection) this.setSelection(selection);
    this.hooks.onHolders?.();
    this.clock = new Clock(meta.elapsed || 0);
    if (!this.finished) this.startClock();
  }

  // clock and pause ---------------------------------------------------------
  startClock() {
    if (this.finished || this.paused) return;
    this.clock.start();
  }

  stopClock() {
    this.clock.stop();
  }

  elapsed() {
    return this.clock.elapsed();
  }

  /** Stops the clock and all input; the caller hides the board. */
  pause() {
    if (this.paused || this.finished) return false;
    this.input.endDrag(true);
    this.keys.dropHeld(false);
    this.input.endLasso();
    this.input.letGo();
    this.stopClock();
    this.paused = true;
    return true;
  }

  resume() {
    if (!this.paused) return false;
    this.paused = false;
    this.startClock();
    return true;
  }

  /**
   * The saved-game text. A group still being moved (dragged, or held with
   * the keyboard) is saved as it was before the move: a save never holds a
   * piece halfway along a move.
   */
  serialize() {
    let state = this.state;
    const move = this.drag || this.held;
    if (move?.before) {
      const pieces = state.pieces.map((p) => ({ ...p }));
      for (const [i, x, y, g, placed, z, r, h] of changesSince(move.before, state)) Object.assign(pieces[i], { x, y, g, placed: placed === 1, z, r, h });
      state = { ...state, pieces };
    }
    return serializeGame({ ...this.meta, elapsed: this.elapsed() }, state, this.undoStack, this.sel);
  }

  progress() {
    return progress(this.state);
  }

  // visibility (edges only) -------------------------------------------------
  visible(i) {
    const p = this.state.pieces[i];
    if (p.h) return false;
    // carried over the holders, they show there under the pointer, not stopped at the table's edge
    if (this.drag?.handed && this.drag.carried.has(i)) return false;
    return !this.edgesOnly || p.placed || groupHasEdge(this.state, p.g);
  }

  updateVisibility() {
    this.view.setVisible((i) => this.visible(i));
  }

  // picking -------------------------------------------------------------------
  /** The piece a press at world (wx, wy) takes, or -1. */
  hitTest(wx, wy) {
    return pickPiece(this.state, this.polys, wx, wy, { visible: (i) => this.visible(i), reach: PICK_REACH_PX * this.view.view.scale });
  }

  /** The piece under the mouse, or -1: where it last was over the table. */
  pointedPiece() {
    const at = this.input.lastPointer;
    if (!at) return -1;
    const w = this.view.screenToWorld(at.x, at.y);
    return this.hitTest(w.x, w.y);
  }

  // turning ---------------------------------------------------------------------
  /** Whether this puzzle lets pieces be turned. */
  get turns() {
    return !!this.state?.rotate;
  }

  /**
   * Turns group g by `turns` quarter turns about a world point (default: the
   * group's middle). Outside a drag or keyboard hold the turn is its own undo
   * step; inside one it belongs to that move.
   */
  turnGroup(g, turns = 1, pivot = null) {
    return this.turnGroups([g], turns, pivot);
  }

  /**
   * Turns several groups together about one pivot (default: their middle);
   * the groups of a move under way turn with the group asked for.
   */
  turnGroups(groups, turns = 1, pivot = null) {
    if (!this.turns || this.paused || this.finished) return false;
    const move = this.drag || this.held;
    const inMove = !!move && groups.some((g) => move.groups.includes(g));
    if (inMove) groups = move.groups;
    const dragged = inMove && move === this.drag;
    const before = inMove ? null : snapshot(this.state);
    if (dragged) {
      // about the latest pointer point, which then keeps the group's new offset
      this.input.followPointer();
      pivot = this.drag.last;
    }
    const ok = groups.length === 1 ? rotateGroup(this.state, groups[0], turns, pivot) : rotateGroups(this.state, groups, turns, pivot);
    if (!ok) return false;
    if (dragged) {
      const lead = this.state.pieces[this.drag.members[0]];
      this.drag.offset = { x: lead.x - pivot.x, y: lead.y - pivot.y };
    }
    const members = groups.flatMap((g) => groupMembers(this.state, g));
    members.forEach((k) => this.view.syncPiece(k, inMove));
    // a loose piece turned upright where it belongs snaps at once
    if (before) this.settle(groups, before);
    return true;
  }

  /**
   * The turn key: turns what is held or dragged, else the piece under the
   * pointer (with the selection, if it is part of it), else the selection,
   * else the group the keyboard chose.
   */
  turnKey(turns = 1) {
    if (!this.turns) return false;
    if (this.drag) return this.turnGroup(this.drag.g, turns, this.drag.last);
    if (this.held) return this.turnGroup(this.held.g, turns) && (this.keys.describeHeld(), true);
    if (this.input.lastPointer && document.activeElement !== this.view.host) {
      const i = this.pointedPiece();
      if (i >= 0 && canPick(this.state, i)) return this.turnPiece(i, turns);
    }
    if (this.sel.size) return this.turnGroups(selectedGroups(this.state, this.sel), turns);
    if (this.selected >= 0 && this.groupAlive(this.selected)) {
      const ok = this.turnGroup(this.selected, turns);
      if (ok) this.keys.announceSelection();
      return ok;
    }
    return false;
  }

  /** Turns piece i's group, or the whole selection if i is in it, about i's middle. */
  turnPiece(i, turns) {
    const groups = this.sel.has(i) ? selectedGroups(this.state, this.sel) : [this.state.pieces[i].g];
    return this.turnGroups(groups, turns, pieceCentre(this.state, i));
  }

  // undo --------------------------------------------------------------------------
  /** Takes back the last move; false when there is none (or a move is under way). */
  undo() {
    return undoLastMove(this);
  }

  // selection -------------------------------------------------------------------
  /** Sets the pieces chosen together (made whole groups) and shows them outlined. */
  setSelection(sel) {
    this.sel = normalise(this.state, sel);
    this.showSelection();
  }

  showSelection() {
    const chosen = this.selected >= 0 ? groupMembers(this.state, this.selected) : [];
    this.view.setSelected?.([...new Set([...this.sel, ...chosen])]);
  }

  /** Adds piece i's group to the selection or takes it out, and says so. */
  toggleChosen(i) {
    this.setSelection(toggleGroup(this.state, this.sel, i));
    this.say(this.sel.has(i) ? WORDS.added(this.sel.size) : WORDS.removed(this.sel.size));
    this.hooks.onChange?.();
  }

  clearSelection() {
    if (!this.sel.size) return false;
    this.setSelection(new Set());
    this.hooks.onChange?.();
    return true;
  }

  /** Points the keyboard at group g (-1: at none), saying what it is when `speak`. */
  select(g, speak = true) {
    this.keys.select(g, speak);
  }

  /** Drops what the keyboard holds (`commit`) or puts it back where it was. */
  dropHeld(commit) {
    this.keys.dropHeld(commit);
  }

  // holders -------------------------------------------------------------------------
  /** Whether the pieces may move between the table and the holders now. */
  get still() {
    return !(this.paused || this.finished || this.drag || this.held);
  }

  /**
   * Puts pieces into holder `id` as one undo step; groups and placed pieces
   * stay. Returns how many went in.
   */
  keep(id, indices) {
    if (!this.still) return 0;
    const moved = this.holderStep((state) => putInHolder(state, indices, id));
    if (moved.length) this.say(WORDS.kept(moved.length, findHolder(this.state, id).name));
    return moved.length;
  }

  /**
   * What the holder keys and the "keep" action put away: the selection, else
   * the group the keyboard chose, else the piece under the pointer.
   */
  keepTarget() {
    if (this.sel.size) return [...this.sel];
    if (this.selected >= 0 && this.groupAlive(this.selected)) return groupMembers(this.state, this.selected);
    const i = this.pointedPiece();
    if (i >= 0) return groupMembers(this.state, this.state.pieces[i].g);
    return [];
  }

  /** Puts the keep target into the n-th open holder (from 1); how many went in, or -1 with no such holder. */
  keepInNth(n) {
    const h = openHolders(this.state)[n - 1];
    if (!h) return -1;
    return this.keep(h.id, this.keepTarget());
  }

  /** Closes a holder, its pieces going back to the tray, as one undo step. */
  closeHolder(id) {
    if (!this.still) return 0;
    const out = this.holderStep((state) => closeHolder(state, id));
    this.hooks.onHolders?.();
    return out.length;
  }

  /** Fills a holder by rule (holders.js fillHolder) with the pieces the player sees. */
  fillHolder(id, rule, hues) {
    if (!this.still) return 0;
    return this.holderStep((state) => fillHolder(state, id, rule, { hues, visible: (i) => this.visible(i) })).length;
  }

  /** Moves pieces between the table and the holders as one undo step, and shows the change. */
  holderStep(change) {
    const { result, changed } = asOneStep(this, change);
    if (!changed) return result;
    this.updateVisibility();
    this.view.syncAll();
    this.setSelection(this.sel);
    if (this.selected >= 0 && !this.groupAlive(this.selected)) this.select(-1, false);
    this.hooks.onHolders?.();
    this.hooks.onChange?.();
    return result;
  }

  /**
   * Takes piece i out of its holder onto the table under a pointer that was
   * pressed on it, and goes on as a drag of it: taking out and moving are
   * one undo step.
   */
  takeOutAndDrag(i, e) {
    if (!this.still || !this.state.pieces[i].h) return false;
    const before = snapshot(this.state);
    const w = this.view.screenToWorld(e.clientX, e.clientY);
    takeOut(this.state, i, w.x - this.state.pw / 2, w.y - this.state.ph / 2);
    this.updateVisibility();
    this.view.syncPiece(i, true);
    this.hooks.onHolders?.();
    this.input.takeOver(e, [this.state.pieces[i].g], w, before);
    return true;
  }

  /** Takes piece i out of its holder onto the table in the middle of the view, chosen for the keyboard. */
  takeOutHere(i) {
    if (!this.still || !this.state.pieces[i].h) return false;
    const before = snapshot(this.state);
    const r = this.view.canvas.getBoundingClientRect();
    const c = this.view.screenToWorld(r.left + r.width / 2, r.top + (r.height + this.view.inset.top - this.view.inset.bottom) / 2);
    takeOut(this.state, i, c.x - this.state.pw / 2, c.y - this.state.ph / 2);
    this.view.syncPiece(i, true);
    this.settle([this.state.pieces[i].g], before);
    this.updateVisibility();
    this.hooks.onHolders?.();
    if (this.groupAlive(this.state.pieces[i].g)) this.select(this.state.pieces[i].g);
    return true;
  }

  // the drop ------------------------------------------------------------------------
  /** Ends drag `d` where it was let go: over holder `holder` (an id), the pieces that may be kept go into it. */
  drop(d, holder) {
    if (holder && findHolder(this.state, holder)) {
      const kept = putInHolder(this.state, d.members.filter((i) => canKeep(this.state, i)), holder);
      if (kept.length) {
        this.updateVisibility();
        this.setSelection(this.sel);
        this.hooks.onHolders?.();
        this.say(WORDS.kept(kept.length, findHolder(this.state, holder).name));
      }
      // groups stay on the table where they were let go
      const left = d.groups.filter((g) => this.groupAlive(g) && !this.state.pieces[groupMembers(this.state, g)[0]].h);
      if (left.length) this.settle(left, d.before);
      else {
        this.undoStack.record(d.before, this.state);
        this.hooks.onChange?.();
      }
      return;
    }
    this.settle(d.groups, d.before);
  }

  /**
   * Lets groups snap where they lie, records the move since `before` as one
   * undo step, and tells the player. Returns dropGroup's result for the last.
   */
  settle(groups, before) {
    let result = null;
    const snapped = [];
    // the glow of a snap marks what was just put down, not the group it joined
    const put = [];
    for (const g of groups) {
      // a group may have joined an earlier one of the list
      if (!this.state.pieces.some((p) => p.g === g)) continue;
      const moved = groupMembers(this.state, g);
      result = dropGroup(this.state, g);
      if (result.joined || result.placed || result.complete) {
        snapped.push(result);
        put.push(...moved);
      }
    }
    result = snapped[snapped.length - 1] || result;
    this.undoStack.record(before, this.state);
    const members = groupMembers(this.state, result.group);
    groups.flatMap((g) => groupMembers(this.state, g)).forEach((k) => this.view.syncPiece(k));
    members.forEach((k) => this.view.syncPiece(k));
    if (snapped.length) {
      this.view.glow(put);
      this.updateVisibility();
      this.hooks.onSnap?.(result);
    }
    if (this.sel.size) this.setSelection(this.sel);
    if (this.selected >= 0) this.select(result.placed ? -1 : result.group, false);
    if (result.complete && !this.finished) {
      this.finished = true;
      this.stopClock();
      this.undoStack.clear();
      this.select(-1, false);
      this.view.syncAll();
      this.view.glow(members, 1600, 0.35);
      this.view.focusBoard();
      this.hooks.onHolders?.();
      this.hooks.onComplete?.();
    }
    this.hooks.onChange?.();
    return result;
  }

  /** Says what the board holds and how to play it with keys (when it takes the focus). */
  announceBoard() {
    this.keys.announceBoard();
  }

  /** Says `text` through the page's live region. */
  say(text) {
    this.hooks.announce?.(text);
  }

  groupAlive(g) {
    return this.state.pieces.some((p) => p.g === g && !p.placed);
  }

  // menu actions (game/actions.js) ---------------------------------------------------
  toggleEdges() {
    return actions.toggleEdges(this);
  }

  tidy() {
    return actions.tidy(this);
  }

  /** Brings stray loose pieces back into the tray; returns how many moved. */
  gather() {
    return actions.gather(this);
  }

  /** Shows a piece and where it goes; a piece kept in a holder is shown there. */
  hint() {
    return actions.hint(this);
  }

  toggleGhost() {
    return actions.toggleGhost(this);
  }

  fit() {
    this.view.fit(true);
  }
}
