// Pointer input on the table (mouse, pen and touch through Pointer Events): dragging pieces and
// selections, turning with a right-click or a second finger's twist, panning, pinching, the
// wheel and the Shift-drag rubber band. What a drop does to the puzzle is the game's.

import { canPick, groupMembers, bringToFront } from '../core/board.js';
import { twistTurns } from '../core/twist.js';
import { addMove, predictPointer } from '../core/follow.js';
import { snapshot } from '../core/undo.js';
import { lasso, selectedGroups, moveGroups } from '../core/selection.js';
import { edgePush } from '../core/view.js';

/** A press on the empty table that moves less than this (CSS pixels) is a click. */
const CLICK_PX = 4;

export class PointerInput {
  constructor(game) {
    this.game = game;
    this.pointers = new Map();
    this.drag = null;
    this.pan = null;
    this.pinch = null;
    this.twist = null;
    this.lassoBox = null; // a rubber band being drawn
    this.lastPointer = null; // where the mouse last was, for the turn key
  }

  /** Listens on `host` (the table's element, which keeps the focus) and on the window. */
  listen(host) {
    this.onDown = (e) => this.pointerDown(e);
    this.onMove = (e) => this.pointerMove(e);
    this.onUp = (e) => this.pointerUp(e);
    this.onWheel = (e) => this.wheel(e);
    this.onHover = (e) => {
      this.lastPointer = { x: e.clientX, y: e.clientY };
    };
    host.addEventListener('pointerdown', this.onDown);
    host.addEventListener('pointermove', this.onHover);
    window.addEventListener('pointermove', this.onMove);
    window.addEventListener('pointerup', this.onUp);
    window.addEventListener('pointercancel', this.onUp);
    host.addEventListener('wheel', this.onWheel, { passive: false });
    host.addEventListener('contextmenu', (e) => e.preventDefault());
  }

  unlisten(host) {
    window.removeEventListener('pointermove', this.onMove);
    window.removeEventListener('pointerup', this.onUp);
    window.removeEventListener('pointercancel', this.onUp);
    host.removeEventListener('pointerdown', this.onDown);
    host.removeEventListener('pointermove', this.onHover);
    host.removeEventListener('wheel', this.onWheel);
  }

  /** Forgets every pointer down and any pan, pinch or twist under way. */
  letGo() {
    this.pointers.clear();
    this.pan = this.pinch = this.twist = null;
  }

  pointerDown(e) {
    const game = this.game;
    const { view } = game;
    if (game.paused) return;
    if (game.held) game.dropHeld(true);
    if (e.pointerType === 'mouse' && e.button === 2) {
      // right-click turns the piece under the pointer
      e.preventDefault();
      if (this.drag) return;
      const w = view.screenToWorld(e.clientX, e.clientY);
      const i = game.hitTest(w.x, w.y);
      // about the piece's own middle, so it stays under the pointer
      if (i >= 0 && canPick(game.state, i)) game.turnPiece(i, e.shiftKey ? -1 : 1);
      return;
    }
    if (e.pointerType === 'mouse' && e.button !== 0 && e.button !== 1) return;
    e.preventDefault();
    this.pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    try {
      view.host.setPointerCapture(e.pointerId);
    } catch {
      // synthetic or already gone: the window listeners still follow it
    }
    if (this.pointers.size === 2 && this.drag && game.turns) {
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
    if (this.pointers.size > 2 || game.finished) return;
    const w = view.screenToWorld(e.clientX, e.clientY);
    const i = e.button === 1 ? -1 : game.hitTest(w.x, w.y);
    const adding = e.shiftKey || e.ctrlKey || e.metaKey;
    if (i >= 0 && canPick(game.state, i) && adding) {
      // shift-click adds the piece's group to the selection or takes it out
      this.pointers.delete(e.pointerId);
      game.toggleChosen(i);
    } else if (i >= 0 && canPick(game.state, i)) {
      // a selected piece takes the whole selection along; another one leaves it
      if (!game.sel.has(i)) game.clearSelection();
      const groups = game.sel.has(i) ? selectedGroups(game.state, game.sel) : [game.state.pieces[i].g];
      this.startDrag(e, groups, w, snapshot(game.state));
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
    const { state, view } = this.game;
    const g = groups[0];
    bringToFront(state, new Set(groups));
    const members = groups.flatMap((k) => groupMembers(state, k));
    const lead = state.pieces[members[0]];
    // the groups keep their offset from the pointer; `last` is the latest pointer point, the pivot of turns
    // `armed`: the view pans at the window's edge only once the pointer has been away from it
    this.drag = {
      id: e.pointerId, g, groups, members, last: w, offset: { x: lead.x - w.x, y: lead.y - w.y }, before, pointer: null, screen: null,
      trail: [], frameAt: 0, frameMs: 50, armed: false,
    };
    members.forEach((k) => view.syncPiece(k, true));
    view.setLifted(members, true);
    view.host.classList.add('grabbing');
  }

  /** Goes on from a press elsewhere (a piece taken out of a holder) as a drag of `groups` by pointer `e`. */
  takeOver(e, groups, w, before) {
    this.letGo();
    this.pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    this.startDrag(e, groups, w, before);
    // still over the panel: the piece shows there until the pointer reaches the table
    this.dragOver(e.clientX, e.clientY);
  }

  pointerMove(e) {
    if (!this.pointers.has(e.pointerId)) return;
    const { view } = this.game;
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
        for (let k = 0; k < Math.abs(turns); k++) this.game.turnGroup(this.drag.g, Math.sign(turns), this.drag.last);
        this.twist.acc = left;
      }
      if (e.pointerId === this.twist.id) return;
    }
    if (this.pinch && this.pointers.size >= 2) {
      const [a, b] = [...this.pointers.values()];
      const dist = Math.hypot(a.x - b.x, a.y - b.y);
      const mid = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
      view.panBy(mid.x - this.pinch.mid.x, mid.y - this.pinch.mid.y);
      if (this.pinch.dist > 10) view.zoomAt(mid.x, mid.y, dist / this.pinch.dist);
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
      view.requestRender();
    } else if (this.lassoBox && e.pointerId === this.lassoBox.id) {
      this.moveLasso(e.clientX, e.clientY);
    } else if (this.pan && e.pointerId === this.pan.id) {
      if (Math.abs(e.clientX - this.pan.x0) + Math.abs(e.clientY - this.pan.y0) > CLICK_PX) this.pan.moved = true;
      view.panBy(e.clientX - this.pan.x, e.clientY - this.pan.y);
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
    const { state, view, hooks } = this.game;
    // held near the window's edge (not over a holder), the view pans that way
    if (d.screen && !hooks.holderAt?.(d.screen.x, d.screen.y)) {
      const r = view.canvas.getBoundingClientRect();
      const push = edgePush(d.screen.x, d.screen.y, { left: r.left, top: r.top + view.inset.top, right: r.right, bottom: r.bottom - view.inset.bottom });
      if (!push.dx && !push.dy) d.armed = true;
      else if (d.armed) {
        view.panBy(push.dx, push.dy);
        d.pointer = d.pointer || d.screen;
      }
    }
    if (!d.pointer) return;
    let at = d.pointer;
    d.last = view.screenToWorld(at.x, at.y);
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
        view.requestRender();
      } else d.frameAt = 0;
    }
    const w = view.screenToWorld(at.x, at.y);
    const lead = state.pieces[d.members[0]];
    const want = moveGroups(state, d.groups, d.members, w.x + d.offset.x - lead.x, w.y + d.offset.y - lead.y);
    if (!want.dx && !want.dy) return;
    d.members.forEach((k) => view.syncPiece(k, true));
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
      this.endDrag(false, this.game.hooks.holderAt?.(e.clientX, e.clientY) || 0);
    }
    if (this.lassoBox && e.pointerId === this.lassoBox.id) this.endLasso();
    if (this.pan && e.pointerId === this.pan.id) {
      // a click on the empty table lets go of the selection
      if (!this.pan.moved && e.type === 'pointerup') this.game.clearSelection();
      this.pan = null;
    }
  }

  /** Tells the holders where a drag is; over them, the table leaves the carried pieces out. */
  dragOver(x, y) {
    const d = this.drag;
    const { hooks } = this.game;
    const shown = hooks.dragOver?.(x, y);
    const over = !!hooks.holderAt?.(x, y);
    if (over === !!d.overPanel) return;
    d.overPanel = over;
    d.carried = d.carried || new Set(d.members);
    d.handed = false;
    if (!over) this.game.updateVisibility();
    else {
      // the table leaves the pieces out once their picture over the panel can show
      Promise.resolve(shown).then(() => {
        if (this.drag !== d || !d.overPanel) return;
        d.handed = true;
        this.game.updateVisibility();
      });
    }
  }

  /** Ends a drag; let go over holder `holder` (an id), the pieces that may be kept go into it. */
  endDrag(cancelled, holder = 0) {
    const d = this.drag;
    if (!d) return;
    const game = this.game;
    this.drag = null;
    this.twist = null;
    game.view.host.classList.remove('grabbing');
    game.hooks.dragOver?.(null);
    if (d.overPanel) game.updateVisibility();
    game.view.setLifted(d.members, false);
    if (cancelled) {
      game.undoStack.record(d.before, game.state);
      game.hooks.onChange?.();
      return;
    }
    game.drop(d, holder);
  }

  wheel(e) {
    e.preventDefault();
    const { view } = this.game;
    const dy = e.deltaMode === 1 ? e.deltaY * 16 : e.deltaY;
    if (e.ctrlKey || Math.abs(e.deltaX) < 1) view.zoomAt(e.clientX, e.clientY, Math.exp(-dy * 0.0015));
    else view.panBy(-e.deltaX, -e.deltaY);
  }

  // the rubber band -------------------------------------------------------------
  /** Starts a rubber band at a screen point; pieces inside join the selection. */
  startLasso(id, x, y, add) {
    this.lassoBox = { id, x0: x, y0: y, x1: x, y1: y, keep: add ? new Set(this.game.sel) : new Set() };
    this.game.hooks.showLasso?.(this.lassoBox);
  }

  moveLasso(x, y) {
    const game = this.game;
    const b = this.lassoBox;
    b.x1 = x;
    b.y1 = y;
    const a = game.view.screenToWorld(b.x0, b.y0);
    const c = game.view.screenToWorld(x, y);
    const hit = lasso(game.state, a.x, a.y, c.x, c.y, (i) => game.visible(i));
    game.setSelection(new Set([...b.keep, ...hit]));
    game.hooks.showLasso?.(b);
  }

  endLasso() {
    if (!this.lassoBox) return;
    this.lassoBox = null;
    this.game.hooks.showLasso?.(null);
    this.game.hooks.onChange?.();
  }
}
