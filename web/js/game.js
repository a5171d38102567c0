// One puzzle being played: the state, the three.js table, pointer input
// (mouse, pen and touch through Pointer Events), the clock, and the puzzle
// menu actions.

import {
  canPick, dropGroup, groupMembers, moveGroup, bringToFront, tidy as tidyBoard,
  findHint, groupHasEdge, progress, isComplete,
} from './core/board.js';
import { piecePath, pathToPolygon, pointInPolygon, TAB_REACH } from './core/cut.js';
import { serializeGame } from './core/save.js';

export class Game {
  /**
   * @param view a TableView
   * @param hooks { onSnap(result), onComplete(), onChange() }
   */
  constructor(view, hooks) {
    this.view = view;
    this.hooks = hooks;
    this.pointers = new Map();
    this.drag = null;
    this.pan = null;
    this.pinch = null;
    this.edgesOnly = false;
    this.ghostOn = false;
    this.clock = { base: 0, since: 0, running: false };
    const c = view.canvas;
    this.onDown = (e) => this.pointerDown(e);
    this.onMove = (e) => this.pointerMove(e);
    this.onUp = (e) => this.pointerUp(e);
    this.onWheel = (e) => this.wheel(e);
    c.addEventListener('pointerdown', this.onDown);
    window.addEventListener('pointermove', this.onMove);
    window.addEventListener('pointerup', this.onUp);
    window.addEventListener('pointercancel', this.onUp);
    c.addEventListener('wheel', this.onWheel, { passive: false });
    c.addEventListener('contextmenu', (e) => e.preventDefault());
  }

  dispose() {
    this.stopClock();
    window.removeEventListener('pointermove', this.onMove);
    window.removeEventListener('pointerup', this.onUp);
    window.removeEventListener('pointercancel', this.onUp);
    this.view.canvas.removeEventListener('pointerdown', this.onDown);
    this.view.canvas.removeEventListener('wheel', this.onWheel);
  }

  /** Shows a puzzle: meta = { id, photoId, photoName, elapsed, created }. */
  load(meta, state, picture) {
    this.meta = { ...meta };
    this.state = state;
    this.picture = picture;
    this.edgesOnly = false;
    this.ghostOn = false;
    this.finished = isComplete(state) && state.pieces.every((p) => p.placed);
    this.polys = state.pieces.map((_, i) => pathToPolygon(piecePath(state.cut, i), 6));
    this.view.setPuzzle(state, picture);
    this.updateVisibility();
    this.clock = { base: meta.elapsed || 0, since: 0, running: false };
    if (!this.finished) this.startClock();
  }

  // clock -----------------------------------------------------------------
  startClock() {
    if (this.clock.running || this.finished) return;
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

  serialize() {
    return serializeGame({ ...this.meta, elapsed: this.elapsed() }, this.state);
  }

  progress() {
    return progress(this.state);
  }

  // visibility (edges only) -------------------------------------------------
  visible(i) {
    const p = this.state.pieces[i];
    return !this.edgesOnly || p.placed || groupHasEdge(this.state, p.g);
  }

  updateVisibility() {
    this.view.setVisible((i) => this.visible(i));
  }

  // picking -------------------------------------------------------------------
  hitTest(wx, wy) {
    const { pw, ph, pieces } = this.state;
    const m = Math.min(pw, ph) * TAB_REACH;
    let best = -1;
    let bestKey = -Infinity;
    for (let i = 0; i < pieces.length; i++) {
      const p = pieces[i];
      const lx = wx - p.x;
      const ly = wy - p.y;
      if (lx < -m || ly < -m || lx > pw + m || ly > ph + m) continue;
      if (!this.visible(i)) continue;
      const key = p.placed ? -1 : p.z;
      if (key > bestKey && pointInPolygon(this.polys[i], lx, ly)) {
        best = i;
        bestKey = key;
      }
    }
    return best;
  }

  pointerDown(e) {
    if (e.pointerType === 'mouse' && e.button !== 0 && e.button !== 1) return;
    e.preventDefault();
    this.pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    try {
      this.view.canvas.setPointerCapture(e.pointerId);
    } catch {
      // synthetic or already gone: the window listeners still follow it
    }
    if (this.pointers.size === 2) {
      // second finger: stop dragging, start pinching
      this.endDrag(true);
      this.pan = null;
      const [a, b] = [...this.pointers.values()];
      this.pinch = { dist: Math.hypot(a.x - b.x, a.y - b.y), mid: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 } };
      return;
    }
    if (this.pointers.size > 2 || this.finished) return;
    const w = this.view.screenToWorld(e.clientX, e.clientY);
    const i = e.button === 1 ? -1 : this.hitTest(w.x, w.y);
    if (i >= 0 && canPick(this.state, i)) {
      const g = this.state.pieces[i].g;
      bringToFront(this.state, g);
      const members = groupMembers(this.state, g);
      this.drag = { id: e.pointerId, g, members, last: w };
      members.forEach((k) => this.view.syncPiece(k, true));
      this.view.setLifted(members, true);
      this.view.canvas.classList.add('grabbing');
    } else {
      this.pan = { id: e.pointerId, x: e.clientX, y: e.clientY };
    }
  }

  pointerMove(e) {
    if (!this.pointers.has(e.pointerId)) return;
    this.pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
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
      const t = this.state.table;
      const raw = this.view.screenToWorld(e.clientX, e.clientY);
      // keep the grab point on the table so pieces cannot get lost
      const w = { x: Math.min(t.x + t.w, Math.max(t.x, raw.x)), y: Math.min(t.y + t.h, Math.max(t.y, raw.y)) };
      moveGroup(this.state, this.drag.g, w.x - this.drag.last.x, w.y - this.drag.last.y);
      this.drag.last = w;
      this.drag.members.forEach((k) => this.view.syncPiece(k, true));
    } else if (this.pan && e.pointerId === this.pan.id) {
      this.view.panBy(e.clientX - this.pan.x, e.clientY - this.pan.y);
      this.pan.x = e.clientX;
      this.pan.y = e.clientY;
    }
  }

  pointerUp(e) {
    if (!this.pointers.has(e.pointerId)) return;
    this.pointers.delete(e.pointerId);
    if (this.pinch) {
      if (this.pointers.size < 2) this.pinch = null;
      return;
    }
    if (this.drag && e.pointerId === this.drag.id) this.endDrag(false);
    if (this.pan && e.pointerId === this.pan.id) this.pan = null;
  }

  endDrag(cancelled) {
    const d = this.drag;
    if (!d) return;
    this.drag = null;
    this.view.canvas.classList.remove('grabbing');
    this.view.setLifted(d.members, false);
    if (cancelled) {
      this.hooks.onChange?.();
      return;
    }
    const result = dropGroup(this.state, d.g);
    const members = groupMembers(this.state, result.group);
    members.forEach((k) => this.view.syncPiece(k));
    if (result.joined || result.placed) {
      this.view.glow(members);
      this.updateVisibility();
      this.hooks.onSnap?.(result);
    }
    if (result.complete && !this.finished) {
      this.finished = true;
      this.stopClock();
      this.view.syncAll();
      this.view.glow(members, 1600, 0.35);
      this.view.focusBoard();
      this.hooks.onComplete?.();
    }
    this.hooks.onChange?.();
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
    const moved = tidyBoard(this.state, (i) => this.visible(i));
    this.view.syncAll();
    this.hooks.onChange?.();
    return moved.length;
  }

  hint() {
    const h = findHint(this.state);
    if (!h) return null;
    if (!this.visible(h.piece)) {
      this.edgesOnly = false;
      this.updateVisibility();
    }
    this.view.hint(h.piece, h.x, h.y);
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
}
