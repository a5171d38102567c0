// One puzzle being played: the state, the three.js table, pointer input
// (mouse, pen and touch through Pointer Events), keyboard play, turning
// pieces, selections of several pieces, holders, undo, the clock and pause,
// and the puzzle menu actions.

import {
  canPick, dropGroup, groupMembers, moveGroup, bringToFront, tidy as tidyBoard, gather as gatherBoard,
  findHint, groupHasEdge, progress, isComplete, rotateGroup, placedCount, pieceCentre,
} from './core/board.js';
import { piecePath, pathToPolygon, isEdgePiece } from './core/cut.js';
import { pickPiece } from './core/pick.js';
import { twistTurns } from './core/twist.js';
import { addMove, predictPointer } from './core/follow.js';
import { serializeGame } from './core/save.js';
import { UndoStack, snapshot, changesSince } from './core/undo.js';
import { lasso, toggleGroup, normalise, selectedGroups, moveGroups, rotateGroups, selectionCentre } from './core/selection.js';
import { putInHolder, takeOut, closeHolder, fillHolder, reopenUsed, findHolder, openHolders, canKeep } from './core/holders.js';
import { edgePush } from './core/view.js';

/** A press this close (CSS pixels) to a loose piece takes it. */
const PICK_REACH_PX = 14;
/** A press on the empty table that moves less than this (CSS pixels) is a click. */
const CLICK_PX = 4;

/** What the board says; kept together so they are easy to find and translate. */
const WORDS = {
  boardHelp: 'Tab or the arrow keys choose one, Enter picks it up, the arrow keys move it and Enter drops it. ' +
    'Shift+Enter adds it to the selection or takes it out; the keys 1 to 9 put the selection in a holder. Space pauses.',
  added: (n) => `Selected: ${n} ${n === 1 ? 'piece' : 'pieces'} in all.`,
  removed: (n) => (n ? `Taken out of the selection: ${n} ${n === 1 ? 'piece' : 'pieces'} left.` : 'Nothing selected.'),
  kept: (n, name) => `${n} ${n === 1 ? 'piece' : 'pieces'} put in ${name}.`,
  pickedSelection: (n) => `Picked up ${n} selected pieces. Arrow keys move them, Enter drops them, Escape puts them back.`,
};

export class Game {
  /**
   * @param view a TableView
   * @param hooks { onSnap(result), onComplete(), onChange(), announce(text) }
   */
  constructor(view, hooks) {
    this.view = view;
    this.hooks = hooks;
    this.pointers = new Map();
    this.drag = null;
    this.pan = null;
    this.pinch = null;
    this.twist = null;
    this.held = null; // a group picked up with the keyboard
    this.selected = -1; // the group the keyboard points at
    this.sel = new Set(); // pieces chosen together (whole groups), see selection.js
    this.lassoBox = null; // a rubber band being drawn
    this.lastPointer = null; // where the mouse last was, for the turn key
    this.edgesOnly = false;
    this.ghostOn = false;
    this.paused = false;
    this.undoStack = new UndoStack();
    this.clock = { base: 0, since: 0, running: false };
    // input and focus are taken on the host: the view may swap its canvas
    const c = view.host;
    c.tabIndex = 0;
    c.setAttribute('role', 'application');
    c.setAttribute('aria-roledescription', 'puzzle board');
    c.setAttribute('aria-label', 'Puzzle board');
    this.onDown = (e) => this.pointerDown(e);
    this.onMove = (e) => this.pointerMove(e);
    this.onUp = (e) => this.pointerUp(e);
    this.onWheel = (e) => this.wheel(e);
    this.onKey = (e) => this.key(e);
    this.onFocus = () => this.announceBoard();
    this.onHover = (e) => {
      this.lastPointer = { x: e.clientX, y: e.clientY };
    };
    c.addEventListener('pointerdown', this.onDown);
    c.addEventListener('pointermove', this.onHover);
    window.addEventListener('pointermove', this.onMove);
    window.addEventListener('pointerup', this.onUp);
    window.addEventListener('pointercancel', this.onUp);
    c.addEventListener('wheel', this.onWheel, { passive: false });
    c.addEventListener('contextmenu', (e) => e.preventDefault());
    c.addEventListener('keydown', this.onKey);
    c.addEventListener('focus', this.onFocus);
    // a dragged group moves once per frame, to the latest pointer position
    view.beforeFrame = () => this.followPointer(true);
  }

  dispose() {
    this.stopClock();
    window.removeEventListener('pointermove', this.onMove);
    window.removeEventListener('pointerup', this.onUp);
    window.removeEventListener('pointercancel', this.onUp);
    const c = this.view.host;
    c.removeEventListener('pointerdown', this.onDown);
    c.removeEventListener('pointermove', this.onHover);
    c.removeEventListener('wheel', this.onWheel);
    c.removeEventListener('keydown', this.onKey);
    c.removeEventListener('focus', this.onFocus);
    this.view.beforeFrame = null;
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
    this.drag = null;
    this.held = null;
    this.selected = -1;
    this.sel = new Set();
    this.endLasso();
    this.undoStack = undo || new UndoStack();
    this.finished = isComplete(state) && state.pieces.every((p) => p.placed);
    this.polys = state.pieces.map((_, i) => pathToPolygon(piecePath(state.cut, i), 6));
    this.view.setPuzzle(state, picture);
    this.view.setSelected?.([]);
    this.updateVisibility();
    if (selection) this.setSelection(selection);
    this.hooks.onHolders?.();
    this.clock = { base: meta.elapsed || 0, since: 0, running: false };
    if (!this.finished) this.startClock();
  }

  // clock and pause ---------------------------------------------------------
  startClock() {
    if (this.clock.running || this.finished || this.paused) return;
    this.clock.running = true;
    this.clock.since = performance.now();
  }

  stopClock() {
    if (!this.clock.running) return;
    this.clock.base += performance.now() - this.clock.since;
    this.clock.running = false;
  }

  elapsed() {
    return this.clock.base + (this.clock.running ? performance.now() - this.clock.since : 0);
  }

  /** Stops the clock and all input; the caller hides the board. */
  pause() {
    if (this.paused || this.finished) return false;
    this.endDrag(true);
    this.dropHeld(false);
    this.endLasso();
    this.pointers.clear();
    this.pan = this.pinch = this.twist = null;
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
    if (this.drag?.overPanel && this.drag.carried.has(i)) return false;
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
      this.followPointer();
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
    if (this.held) return this.turnGroup(this.held.g, turns) && (this.describeHeld(), true);
    if (this.lastPointer && document.activeElement !== this.view.host) {
      const w = this.view.screenToWorld(this.lastPointer.x, this.lastPointer.y);
      const i = this.hitTest(w.x, w.y);
      if (i >= 0 && canPick(this.state, i)) return this.turnPiece(i, turns);
    }
    if (this.sel.size) return this.turnGroups(selectedGroups(this.state, this.sel), turns);
    if (this.selected >= 0 && this.groupAlive(this.selected)) {
      const ok = this.turnGroup(this.selected, turns);
      if (ok) this.announceSelection();
      return ok;
    }
    return false;
  }

  // undo --------------------------------------------------------------------------
  /** Takes back the last move; false when there is none (or a move is under way). */
  undo() {
    if (this.finished || this.paused || this.drag || this.held) return false;
    const moved = this.undoStack.undo(this.state);
    if (!moved) return false;
    reopenUsed(this.state);
    this.view.syncAll();
    this.updateVisibility();
    if (this.selected >= 0 && !this.groupAlive(this.selected)) this.select(-1);
    this.setSelection(this.sel);
    this.hooks.onHolders?.();
    this.hooks.onChange?.();
    return true;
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

  /** Turns piece i's group, or the whole selection if i is in it, about i's middle. */
  turnPiece(i, turns) {
    const groups = this.sel.has(i) ? selectedGroups(this.state, this.sel) : [this.state.pieces[i].g];
    return this.turnGroups(groups, turns, pieceCentre(this.state, i));
  }

  /** Starts a rubber band at a screen point; pieces inside join the selection. */
  startLasso(id, x, y, add) {
    this.lassoBox = { id, x0: x, y0: y, x1: x, y1: y, keep: add ? new Set(this.sel) : new Set() };
    this.hooks.showLasso?.(this.lassoBox);
  }

  moveLasso(x, y) {
    const b = this.lassoBox;
    b.x1 = x;
    b.y1 = y;
    const a = this.view.screenToWorld(b.x0, b.y0);
    const c = this.view.screenToWorld(x, y);
    const hit = lasso(this.state, a.x, a.y, c.x, c.y, (i) => this.visible(i));
    this.setSelection(new Set([...b.keep, ...hit]));
    this.hooks.showLasso?.(b);
  }

  endLasso() {
    if (!this.lassoBox) return;
    this.lassoBox = null;
    this.hooks.showLasso?.(null);
    this.hooks.onChange?.();
  }

  clearSelection() {
    if (!this.sel.size) return false;
    this.setSelection(new Set());
    this.hooks.onChange?.();
    return true;
  }

  // holders -------------------------------------------------------------------------
  /**
   * Puts pieces into holder `id` as one undo step; groups and placed pieces
   * stay. Returns how many went in.
   */
  keep(id, indices) {
    if (this.paused || this.finished || this.drag || this.held) return 0;
    const before = snapshot(this.state);
    const moved = putInHolder(this.state, indices, id);
    this.afterHolderMove(before);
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
    if (this.lastPointer) {
      const w = this.view.screenToWorld(this.lastPointer.x, this.lastPointer.y);
      const i = this.hitTest(w.x, w.y);
      if (i >= 0) return groupMembers(this.state, this.state.pieces[i].g);
    }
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
    if (this.paused || this.finished || this.drag || this.held) return 0;
    const before = snapshot(this.state);
    const out = closeHolder(this.state, id);
    this.afterHolderMove(before);
    this.hooks.onHolders?.();
    return out.length;
  }

  /** Fills a holder by rule (holders.js fillHolder) with the pieces the player sees. */
  fillHolder(id, rule, hues) {
    if (this.paused || this.finished || this.drag || this.held) return 0;
    const before = snapshot(this.state);
    const moved = fillHolder(this.state, id, rule, { hues, visible: (i) => this.visible(i) });
    this.afterHolderMove(before);
    return moved.length;
  }

  afterHolderMove(before) {
    if (!this.undoStack.record(before, this.state)) return;
    this.updateVisibility();
    this.view.syncAll();
    this.setSelection(this.sel);
    if (this.selected >= 0 && !this.groupAlive(this.selected)) this.select(-1, false);
    this.hooks.onHolders?.();
    this.hooks.onChange?.();
  }

  /**
   * Takes piece i out of its holder onto the table under a pointer that was
   * pressed on it, and goes on as a drag of it: taking out and moving are
   * one undo step.
   */
  takeOutAndDrag(i, e) {
    if (this.paused || this.finished || this.drag || this.held || !this.state.pieces[i].h) return false;
    this.pointers.clear();
    this.pan = this.pinch = this.twist = null;
    this.pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    const before = snapshot(this.state);
    const w = this.view.screenToWorld(e.clientX, e.clientY);
    takeOut(this.state, i, w.x - this.state.pw / 2, w.y - this.state.ph / 2);
    this.updateVisibility();
    this.view.syncPiece(i, true);
    this.hooks.onHolders?.();
    this.startDrag(e, [this.state.pieces[i].g], w, before);
    // still over the panel: the piece shows there until the pointer reaches the table
    this.dragOver(e.clientX, e.clientY);
    return true;
  }

  /** Takes piece i out of its holder onto the table in the middle of the view, chosen for the keyboard. */
  takeOutHere(i) {
    if (this.paused || this.finished || this.drag || this.held || !this.state.pieces[i].h) return false;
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

  // pointer -----------------------------------------------------------------------
  pointerDown(e) {
    if (this.paused) return;
    if (this.held) this.dropHeld(true);
    if (e.pointerType === 'mouse' && e.button === 2) {
      // right-click turns the piece under the pointer
      e.preventDefault();
      if (this.drag) return;
      const w = this.view.screenToWorld(e.clientX, e.clientY);
      const i = this.hitTest(w.x, w.y);
      // about the piece's own middle, so it stays under the pointer
      if (i >= 0 && canPick(this.state, i)) this.turnPiece(i, e.shiftKey ? -1 : 1);
      return;
    }
    if (e.pointerType === 'mouse' && e.button !== 0 && e.button !== 1) return;
    e.preventDefault();
    this.pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    try {
      this.view.host.setPointerCapture(e.pointerId);
    } catch {
      // synthetic or already gone: the window listeners still follow it
    }
    if (this.pointers.size === 2 && this.drag && this.turns) {
      // second finger while one holds a piece: twisting turns it
      const other = [...this.pointers.entries()].find(([id]) => id !== this.drag.id)[1];
      const hold = this.pointers.get(this.drag.id);
      this.twist = { id: e.pointerId, angle: Math.atan2(other.y - hold.y, other.x - hold.x), acc: 0 };
      return;
    }
    if (this.pointers.size === 2) {
      // second finger: stop dragging, start pinching
      this.endDrag(true);
      this.endLasso();
      this.pan = null;
      const [a, b] = [...this.pointers.values()];
      this.pinch = { dist: Math.hypot(a.x - b.x, a.y - b.y), mid: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 } };
      return;
    }
    if (this.pointers.size > 2 || this.finished) return;
    const w = this.view.screenToWorld(e.clientX, e.clientY);
    const i = e.button === 1 ? -1 : this.hitTest(w.x, w.y);
    const adding = e.shiftKey || e.ctrlKey || e.metaKey;
    if (i >= 0 && canPick(this.state, i) && adding) {
      // shift-click adds the piece's group to the selection or takes it out
      this.pointers.delete(e.pointerId);
      this.setSelection(toggleGroup(this.state, this.sel, i));
      this.say(this.sel.has(i) ? WORDS.added(this.sel.size) : WORDS.removed(this.sel.size));
      this.hooks.onChange?.();
    } else if (i >= 0 && canPick(this.state, i)) {
      // a selected piece takes the whole selection along; another one leaves it
      if (!this.sel.has(i)) this.clearSelection();
      const groups = this.sel.has(i) ? selectedGroups(this.state, this.sel) : [this.state.pieces[i].g];
      this.startDrag(e, groups, w, snapshot(this.state));
    } else if (e.button === 0 && adding && e.pointerType === 'mouse') {
      this.startLasso(e.pointerId, e.clientX, e.clientY, true);
    } else {
      this.pan = { id: e.pointerId, x: e.clientX, y: e.clientY, x0: e.clientX, y0: e.clientY, moved: false };
    }
  }

  /**
   * Starts dragging `groups` (the first one under the pointer at world
   * point w) from the state `before`.
   */
  startDrag(e, groups, w, before) {
    const g = groups[0];
    bringToFront(this.state, new Set(groups));
    const members = groups.flatMap((k) => groupMembers(this.state, k));
    const lead = this.state.pieces[members[0]];
    // the groups keep their offset from the pointer; `last` is the latest pointer point, the pivot of turns
    // `armed`: the view pans at the window's edge only once the pointer has been away from it
    this.drag = {
      id: e.pointerId, g, groups, members, last: w, offset: { x: lead.x - w.x, y: lead.y - w.y }, before, pointer: null, screen: null,
      trail: [], frameAt: 0, frameMs: 50, armed: false,
    };
    members.forEach((k) => this.view.syncPiece(k, true));
    this.view.setLifted(members, true);
    this.view.host.classList.add('grabbing');
  }

  pointerMove(e) {
    if (!this.pointers.has(e.pointerId)) return;
    this.pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (this.twist && this.drag && this.pointers.size >= 2) {
      const hold = this.pointers.get(this.drag.id);
      const other = this.pointers.get(this.twist.id);
      if (hold && other) {
        const angle = Math.atan2(other.y - hold.y, other.x - hold.x);
        let d = angle - this.twist.angle;
        if (d > Math.PI) d -= 2 * Math.PI;
        if (d < -Math.PI) d += 2 * Math.PI;
        this.twist.angle = angle;
        this.twist.acc += d;
        // screen angles grow clockwise (y points down), as turns do
        const { turns, left } = twistTurns(this.twist.acc);
        for (let k = 0; k < Math.abs(turns); k++) this.turnGroup(this.drag.g, Math.sign(turns), this.drag.last);
        this.twist.acc = left;
      }
      if (e.pointerId === this.twist.id) return;
    }
    if (this.pinch && this.pointers.size >= 2) {
      const [a, b] = [...this.pointers.values()];
      const dist = Math.hypot(a.x - b.x, a.y - b.y);
      const mid = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
      this.view.panBy(mid.x - this.pinch.mid.x, mid.y - this.pinch.mid.y);
      if (this.pinch.dist > 10) this.view.zoomAt(mid.x, mid.y, dist / this.pinch.dist);
      this.pinch = { dist, mid };
      return;
    }
    if (this.drag && e.pointerId === this.drag.id) {
      // the next frame moves the group to where the pointer will be when it shows
      const moves = e.getCoalescedEvents?.() ?? [];
      for (const m of moves.length ? moves : [e]) addMove(this.drag.trail, m.clientX, m.clientY, m.timeStamp);
      this.drag.pointer = { x: e.clientX, y: e.clientY };
      this.drag.screen = this.drag.pointer;
      this.dragOver(e.clientX, e.clientY);
      this.view.requestRender();
    } else if (this.lassoBox && e.pointerId === this.lassoBox.id) {
      this.moveLasso(e.clientX, e.clientY);
    } else if (this.pan && e.pointerId === this.pan.id) {
      if (Math.abs(e.clientX - this.pan.x0) + Math.abs(e.clientY - this.pan.y0) > CLICK_PX) this.pan.moved = true;
      this.view.panBy(e.clientX - this.pan.x, e.clientY - this.pan.y);
      this.pan.x = e.clientX;
      this.pan.y = e.clientY;
    }
  }

  /**
   * Moves the dragged group so the point it was taken by lies under the
   * pointer, as far as the table allows: for a frame (`predict`), where the
   * pointer will be when the frame reaches the screen; else at the latest position.
   */
  followPointer(predict = false) {
    const d = this.drag;
    if (!d) return;
    // held near the window's edge (not over a holder), the view pans that way
    if (d.screen && !this.hooks.holderAt?.(d.screen.x, d.screen.y)) {
      const r = this.view.canvas.getBoundingClientRect();
      const push = edgePush(d.screen.x, d.screen.y, { left: r.left, top: r.top + this.view.inset.top, right: r.right, bottom: r.bottom - this.view.inset.bottom });
      if (!push.dx && !push.dy) d.armed = true;
      else if (d.armed) {
        this.view.panBy(push.dx, push.dy);
        d.pointer = d.pointer || d.screen;
      }
    }
    if (!d.pointer) return;
    let at = d.pointer;
    d.last = this.view.screenToWorld(at.x, at.y);
    d.pointer = null;
    if (predict) {
      const now = performance.now();
      // a frame takes about as long as the last one to reach the screen
      if (d.frameAt) d.frameMs = Math.min(200, 0.7 * d.frameMs + 0.3 * (now - d.frameAt));
      d.frameAt = now;
      const ahead = predictPointer(d.trail, now, d.frameMs);
      if (ahead && (ahead.x !== at.x || ahead.y !== at.y)) {
        // ahead of the pointer: another frame follows, to land on it once it stops
        d.pointer = at;
        at = ahead;
        this.view.requestRender();
      } else d.frameAt = 0;
    }
    const w = this.view.screenToWorld(at.x, at.y);
    const lead = this.state.pieces[d.members[0]];
    const want = moveGroups(this.state, d.groups, d.members, w.x + d.offset.x - lead.x, w.y + d.offset.y - lead.y);
    if (!want.dx && !want.dy) return;
    d.members.forEach((k) => this.view.syncPiece(k, true));
  }

  pointerUp(e) {
    if (!this.pointers.has(e.pointerId)) return;
    this.pointers.delete(e.pointerId);
    if (this.twist && e.pointerId === this.twist.id) {
      this.twist = null;
      return;
    }
    if (this.twist && this.drag && e.pointerId === this.drag.id) this.twist = null;
    if (this.pinch) {
      if (this.pointers.size < 2) this.pinch = null;
      return;
    }
    if (this.drag && e.pointerId === this.drag.id) {
      // the drop lands where the pointer was let go, whether or not a frame showed it
      this.drag.screen = null;
      this.drag.pointer = { x: e.clientX, y: e.clientY };
      this.followPointer();
      this.endDrag(false, this.hooks.holderAt?.(e.clientX, e.clientY) || 0);
    }
    if (this.lassoBox && e.pointerId === this.lassoBox.id) this.endLasso();
    if (this.pan && e.pointerId === this.pan.id) {
      // a click on the empty table lets go of the selection
      if (!this.pan.moved && e.type === 'pointerup') this.clearSelection();
      this.pan = null;
    }
  }

  /** Tells the holders where a drag is; over them, the table leaves the carried pieces out. */
  dragOver(x, y) {
    const d = this.drag;
    this.hooks.dragOver?.(x, y);
    const over = !!this.hooks.holderAt?.(x, y);
    if (over === !!d.overPanel) return;
    d.overPanel = over;
    d.carried = d.carried || new Set(d.members);
    this.updateVisibility();
  }

  /** Ends a drag; let go over holder `holder` (an id), the pieces that may be kept go into it. */
  endDrag(cancelled, holder = 0) {
    const d = this.drag;
    if (!d) return;
    this.drag = null;
    this.twist = null;
    this.view.host.classList.remove('grabbing');
    this.hooks.dragOver?.(null);
    if (d.overPanel) this.updateVisibility();
    this.view.setLifted(d.members, false);
    if (cancelled) {
      this.undoStack.record(d.before, this.state);
      this.hooks.onChange?.();
      return;
    }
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

  wheel(e) {
    e.preventDefault();
    const dy = e.deltaMode === 1 ? e.deltaY * 16 : e.deltaY;
    if (e.ctrlKey || Math.abs(e.deltaX) < 1) this.view.zoomAt(e.clientX, e.clientY, Math.exp(-dy * 0.0015));
    else this.view.panBy(-e.deltaX, -e.deltaY);
  }

  // menu actions ---------------------------------------------------------------
  toggleEdges() {
    this.edgesOnly = !this.edgesOnly;
    this.updateVisibility();
    return this.edgesOnly;
  }

  tidy() {
    if (this.paused) return 0;
    const before = snapshot(this.state);
    const moved = tidyBoard(this.state, (i) => this.visible(i));
    this.undoStack.record(before, this.state);
    this.view.syncAll();
    this.hooks.onChange?.();
    return moved.length;
  }

  /** Brings stray loose pieces back into the tray; returns how many moved. */
  gather() {
    if (this.paused || this.finished) return 0;
    const before = snapshot(this.state);
    const moved = gatherBoard(this.state);
    this.undoStack.record(before, this.state);
    this.view.syncAll();
    this.hooks.onChange?.();
    return moved.length;
  }

  /** Shows a piece and where it goes; a piece kept in a holder is shown there. */
  hint() {
    const h = findHint(this.state);
    if (!h) return null;
    const p = this.state.pieces[h.piece];
    if (!p.h && !this.visible(h.piece)) {
      this.edgesOnly = false;
      this.updateVisibility();
    }
    if (p.h) this.hooks.showKept?.(h.piece);
    this.view.hint(h.piece, h.x, h.y, { kept: !!p.h });
    return h;
  }

  toggleGhost() {
    this.ghostOn = !this.ghostOn;
    this.view.setGhost(this.ghostOn);
    return this.ghostOn;
  }

  fit() {
    this.view.fit();
  }

  // keyboard play -------------------------------------------------------------------
  // The board takes the keyboard focus. Tab and Shift+Tab walk through the
  // loose pieces and groups (leaving the board after the last one), arrows
  // choose the nearest one that way; Enter picks it up (with the whole
  // selection, if it is part of it), arrows move it (Shift: a whole piece at
  // a time), Enter drops it, Escape puts it back. Shift+Enter adds the chosen
  // group to the selection or takes it out. Space is left to the page: it
  // pauses. What happens is announced through `hooks.announce`.

  say(text) {
    this.hooks.announce?.(text);
  }

  groupAlive(g) {
    return this.state.pieces.some((p) => p.g === g && !p.placed);
  }

  /** Middle of a group's cells, in world units. */
  groupCentre(g) {
    const members = groupMembers(this.state, g);
    let x = 0;
    let y = 0;
    for (const i of members) {
      x += this.state.pieces[i].x + this.state.pw / 2;
      y += this.state.pieces[i].y + this.state.ph / 2;
    }
    return { x: x / members.length, y: y / members.length };
  }

  /** The loose groups one can pick, in reading order (rows of about a piece's height). */
  loose() {
    const seen = new Map();
    this.state.pieces.forEach((p, i) => {
      if (!p.placed && !seen.has(p.g) && this.visible(i)) seen.set(p.g, this.groupCentre(p.g));
    });
    const band = this.state.ph;
    return [...seen.entries()]
      .sort(([ga, a], [gb, b]) => Math.round(a.y / band) - Math.round(b.y / band) || a.x - b.x || ga - gb)
      .map(([g]) => g);
  }

  select(g, speak = true) {
    this.selected = g;
    this.showSelection();
    if (g >= 0) {
      this.view.ensureVisible?.(this.groupCentre(g));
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
    const list = this.loose();
    if (!list.length) {
      this.say('No loose pieces left.');
      return;
    }
    if (this.selected < 0 || !list.includes(this.selected)) {
      this.select(list[0]);
      return;
    }
    const from = this.groupCentre(this.selected);
    let best = null;
    for (const g of list) {
      if (g === this.selected) continue;
      const c = this.groupCentre(g);
      const along = (c.x - from.x) * dx + (c.y - from.y) * dy;
      const across = Math.abs((c.x - from.x) * dy - (c.y - from.y) * dx);
      if (along <= 0 || across > along * 2) continue;
      const cost = along + across * 2;
      if (!best || cost < best.cost) best = { g, cost };
    }
    if (best) this.select(best.g);
    else this.say('Nothing further that way.');
  }

  /** Where a group lies, in words. */
  where(g) {
    const c = this.groupCentre(g);
    const { boardW, boardH } = this.state;
    const onBoard = c.x >= 0 && c.x <= boardW && c.y >= 0 && c.y <= boardH;
    if (onBoard) return 'on the board';
    const v = c.y < 0 ? 'above' : c.y > boardH ? 'below' : '';
    const h = c.x < 0 ? 'left of' : c.x > boardW ? 'right of' : '';
    const side = v && h ? `${v} and ${h.replace(' of', '')} of` : v || h;
    return `in the tray ${side} the board`;
  }

  describe(g) {
    const members = groupMembers(this.state, g);
    const turned = this.state.pieces[members[0]].r || 0;
    const turn = turned ? `, turned ${turned * 90} degrees` : '';
    if (members.length > 1) {
      const edges = members.some((i) => isEdgePiece(this.state, i)) ? ', with edge pieces' : '';
      return `Group of ${members.length} pieces${edges}${turn}, ${this.where(g)}`;
    }
    const i = members[0];
    const { cols, rows } = this.state;
    const row = Math.floor(i / cols);
    const col = i % cols;
    const corner = (row === 0 || row === rows - 1) && (col === 0 || col === cols - 1);
    const kind = corner ? 'Corner piece' : isEdgePiece(this.state, i) ? 'Edge piece' : 'Piece';
    return `${kind}${turn}, ${this.where(g)}`;
  }

  announceSelection() {
    if (this.selected < 0) return;
    const list = this.loose();
    const at = list.indexOf(this.selected);
    this.say(`${this.describe(this.selected)}. ${at + 1} of ${list.length}.`);
  }

  describeHeld() {
    if (this.held) this.say(`${this.describe(this.held.g)}.`);
  }

  announceBoard() {
    if (!this.state || this.paused) return;
    const n = this.state.pieces.length;
    if (this.finished) {
      this.say(`Puzzle board: all ${n} pieces are in place.`);
      return;
    }
    const left = this.loose().length;
    const turnHelp = this.turns ? ' R turns it.' : '';
    this.say(
      `Puzzle board: ${n} pieces, ${placedCount(this.state)} in place, ${left} loose pieces or groups. ` +
        `${WORDS.boardHelp}${turnHelp}`,
    );
  }

  pickUp() {
    if (this.selected < 0 || !this.groupAlive(this.selected)) return false;
    const g = this.selected;
    const before = snapshot(this.state);
    const lead = groupMembers(this.state, g)[0];
    const groups = this.sel.has(lead) ? [g, ...selectedGroups(this.state, this.sel).filter((k) => k !== g)] : [g];
    bringToFront(this.state, new Set(groups));
    const members = groups.flatMap((k) => groupMembers(this.state, k));
    this.held = { g, groups, members, before };
    this.view.setLifted(members, true);
    if (groups.length > 1) this.say(WORDS.pickedSelection(members.length));
    else this.say(`Picked up. ${this.describe(g)}. Arrow keys move it, Enter drops it, Escape puts it back.`);
    return true;
  }

  moveHeld(dx, dy) {
    const h = this.held;
    const t = this.state.table;
    const c = h.groups.length > 1 ? selectionCentre(this.state, new Set(h.members)) : this.groupCentre(h.g);
    // the middle stays on the table
    const nx = Math.min(t.x + t.w, Math.max(t.x, c.x + dx));
    const ny = Math.min(t.y + t.h, Math.max(t.y, c.y + dy));
    for (const g of h.groups) moveGroup(this.state, g, nx - c.x, ny - c.y);
    h.members.forEach((k) => this.view.syncPiece(k, true));
    this.view.ensureVisible?.({ x: nx, y: ny });
  }

  /** Drops what the keyboard holds (`commit`) or puts it back where it was. */
  dropHeld(commit) {
    const h = this.held;
    if (!h) return;
    this.held = null;
    this.view.setLifted(h.members, false);
    if (!commit) {
      // recording and undoing the move puts every piece back exactly
      if (this.undoStack.record(h.before, this.state)) this.undoStack.undo(this.state);
      h.members.forEach((k) => this.view.syncPiece(k));
      this.say('Put back.');
      return;
    }
    const result = this.settle(h.groups, h.before);
    if (result.complete) return;
    const n = this.state.pieces.length;
    if (result.placed) this.say(`In place. ${placedCount(this.state)} of ${n} pieces placed.`);
    else if (result.joined) this.say(`Joined. Group of ${groupMembers(this.state, result.group).length} pieces.`);
    else this.say(`Dropped, ${this.where(h.g)}.`);
  }

  key(e) {
    if (!this.state || this.paused || this.finished || e.ctrlKey || e.metaKey || e.altKey) return;
    const dirs = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    const consume = () => {
      e.preventDefault();
      e.stopPropagation();
    };
    if (this.drag) return;
    if (this.held) {
      const step = Math.min(this.state.pw, this.state.ph) * (e.shiftKey ? 1 : 0.25);
      if (dirs[e.key]) this.moveHeld(dirs[e.key][0] * step, dirs[e.key][1] * step);
      else if (e.key === 'Enter') this.dropHeld(true);
      else if (e.key === 'Escape') this.dropHeld(false);
      else if (e.key !== 'Tab') return;
      consume();
      return;
    }
    if (e.key === 'Tab') {
      if (this.selectStep(e.shiftKey ? -1 : 1)) consume();
    } else if (dirs[e.key]) {
      consume();
      this.selectToward(...dirs[e.key]);
    } else if (e.key === 'Enter' && e.shiftKey) {
      consume();
      if (this.selected < 0 || !this.groupAlive(this.selected)) this.selectStep(1);
      const i = this.selected >= 0 ? groupMembers(this.state, this.selected)[0] : -1;
      if (i < 0) return;
      this.setSelection(toggleGroup(this.state, this.sel, i));
      this.say(this.sel.has(i) ? WORDS.added(this.sel.size) : WORDS.removed(this.sel.size));
      this.hooks.onChange?.();
    } else if (e.key === 'Enter') {
      consume();
      if (this.selected < 0 || !this.groupAlive(this.selected)) this.selectStep(1);
      else this.pickUp();
    } else if (e.key === 'Escape' && (this.selected >= 0 || this.sel.size)) {
      consume();
      this.select(-1, false);
      this.clearSelection();
      this.say('Nothing selected.');
    }
  }
}
