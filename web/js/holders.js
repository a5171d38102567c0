// The holders panel beside the table: each holder shows the pieces it keeps
// as small pictures. Pieces are dragged out of it onto the table and dropped
// on it from the table; a holder can be renamed, collapsed, filled by a rule
// and closed. The rules live in core/holders.js; every move goes through the
// Game, so undo and saving cover it.

import { piecePath } from './core/cut.js';
import { openHolders, holderPieces, createHolder, findHolder, cleanName } from './core/holders.js';
import { colourRules, pieceHues } from './core/colour.js';
import { el, icon, toast } from './ui.js';

/** The panel's texts, together so they are easy to find and translate. */
const WORDS = {
  title: 'Holders',
  newHolder: 'New holder',
  fill: 'Fill with…',
  edges: 'Edge pieces',
  close: 'Close holder (its pieces go back to the tray)',
  rename: 'Double-click to rename',
  count: (n) => `${n} ${n === 1 ? 'piece' : 'pieces'}`,
  filled: (n, name) => (n ? `${n} ${n === 1 ? 'piece' : 'pieces'} put in ${name}` : 'No loose pieces on the table match'),
  closed: (n) => (n ? `Holder closed; ${n} ${n === 1 ? 'piece' : 'pieces'} back in the tray` : 'Holder closed'),
  full: 'No more holders can be made',
  piece: 'Piece: Enter puts it on the table',
  hintKept: 'The hinted piece is in a holder',
};
/** Size of a kept piece's picture, in CSS pixels. */
const THUMB_PX = 44;

export class HolderPanel {
  /** @param game the Game; `root` the panel element; `onChange` after every change the panel makes. */
  constructor(game, root, onChange) {
    this.game = game;
    this.root = root;
    this.onChange = onChange;
    this.thumbs = new Map(); // piece -> { canvas, r }
    this.hues = null;
    this.puzzle = null;
    this.list = root.querySelector('.holder-list');
    root.querySelector('.holders-new').addEventListener('click', () => this.add());
  }

  get state() {
    return this.game.state;
  }

  /** A holder made by the player; false when no more can be made. */
  add(name = '') {
    if (!this.state || this.game.paused || this.game.finished) return false;
    const h = createHolder(this.state, name);
    if (!h) {
      toast(WORDS.full);
      return false;
    }
    this.render();
    this.onChange?.();
    return true;
  }

  /** The holder under a screen point, or 0. */
  holderAt(x, y) {
    if (this.root.hidden) return 0;
    const hit = document.elementFromPoint(x, y)?.closest?.('.holder');
    if (hit && this.root.contains(hit)) return Number(hit.dataset.holder);
    // anywhere else on the panel: the last holder under it
    const r = this.root.getBoundingClientRect();
    if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) {
      const all = openHolders(this.state);
      return all.length ? all[all.length - 1].id : 0;
    }
    return 0;
  }

  /** Marks the holder a dragged piece would go into. */
  dragOver(x, y) {
    const id = x == null ? 0 : this.holderAt(x, y);
    this.list.querySelectorAll('.holder').forEach((h) => h.classList.toggle('drop', Number(h.dataset.holder) === id));
  }

  /** Draws the panel from the state. */
  render() {
    const state = this.state;
    if (state !== this.puzzle) {
      this.puzzle = state;
      this.thumbs.clear();
      this.hues = null;
    }
    const holders = state && !this.game.finished ? openHolders(state) : [];
    this.root.hidden = !holders.length;
    document.body.classList.toggle('has-holders', holders.length > 0);
    const sections = holders.map((h, k) => this.section(h, k));
    this.list.replaceChildren(...sections);
  }

  section(h, k) {
    const kept = holderPieces(this.state, h.id);
    const name = el('button', { class: 'holder-name', type: 'button', 'aria-expanded': String(!h.collapsed), title: WORDS.rename },
      el('span', { class: 'holder-key' }, k < 9 ? String(k + 1) : ''), el('span', { class: 'holder-title' }, h.name), el('span', { class: 'sub' }, WORDS.count(kept.length)));
    name.addEventListener('click', () => {
      h.collapsed = !h.collapsed;
      this.render();
      this.onChange?.();
    });
    name.addEventListener('dblclick', () => this.rename(h, name));
    const fill = el('select', { class: 'holder-fill', 'aria-label': WORDS.fill },
      el('option', { value: '' }, WORDS.fill), el('option', { value: 'edge' }, WORDS.edges),
      ...colourRules().map((r) => el('option', { value: r.key }, r.name)));
    fill.addEventListener('change', () => {
      const rule = fill.value;
      fill.value = '';
      if (rule) this.fill(h, rule);
    });
    const close = el('button', { class: 'btn icon small', type: 'button', title: WORDS.close, 'aria-label': WORDS.close }, icon('close'));
    close.addEventListener('click', () => {
      const n = this.game.closeHolder(h.id);
      toast(WORDS.closed(n));
      this.render();
    });
    const body = el('div', { class: 'holder-pieces' });
    body.hidden = !!h.collapsed;
    if (!h.collapsed) for (const i of kept) body.append(this.thumb(i));
    return el('section', { class: 'holder', dataset: { holder: String(h.id) } }, el('header', {}, name, fill, close), body);
  }

  rename(h, button) {
    const input = el('input', { class: 'holder-rename', type: 'text', value: h.name, maxlength: '40', 'aria-label': 'Holder name' });
    button.replaceWith(input);
    input.focus();
    input.select();
    let done = false;
    const finish = (save) => {
      if (done) return;
      done = true;
      if (save) h.name = cleanName(input.value, h.name);
      this.render();
      this.onChange?.();
    };
    input.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Enter') finish(true);
      else if (e.key === 'Escape') finish(false);
    });
    input.addEventListener('blur', () => finish(true));
  }

  async fill(h, rule) {
    const hues = rule === 'edge' ? null : this.pieceHues();
    const n = this.game.fillHolder(h.id, rule, hues);
    toast(WORDS.filled(n, h.name));
    this.render();
  }

  /** Each piece's dominant hue, measured once per puzzle from a small copy of the picture. */
  pieceHues() {
    if (this.hues) return this.hues;
    const { cols, rows } = this.state;
    const k = 8;
    const c = document.createElement('canvas');
    c.width = cols * k;
    c.height = rows * k;
    const ctx = c.getContext('2d', { willReadFrequently: true });
    ctx.drawImage(this.game.picture.source, 0, 0, c.width, c.height);
    this.hues = pieceHues(ctx.getImageData(0, 0, c.width, c.height).data, c.width, c.height, cols, rows);
    return this.hues;
  }

  /** Piece i's picture, cut to its shape and turned as it lies (kept between renders). */
  thumb(i) {
    const p = this.state.pieces[i];
    const have = this.thumbs.get(i);
    if (have && have.r === p.r) return have.canvas;
    const { pw, ph, boardW, boardH, cols } = this.state;
    const dpr = Math.min(2, window.devicePixelRatio || 1);
    const canvas = el('canvas', { class: 'holder-piece', tabindex: '0', role: 'button', 'aria-label': WORDS.piece, dataset: { piece: String(i) } });
    canvas.width = canvas.height = Math.round(THUMB_PX * dpr);
    canvas.style.width = canvas.style.height = `${THUMB_PX}px`;
    const ctx = canvas.getContext('2d');
    const span = Math.max(pw, ph) * 1.5;
    const k = canvas.width / span;
    ctx.translate(canvas.width / 2, canvas.height / 2);
    ctx.rotate(((p.r || 0) * Math.PI) / 2);
    ctx.scale(k, k);
    ctx.translate(-pw / 2, -ph / 2);
    const path = piecePath(this.state.cut, i);
    const shape = new Path2D();
    shape.moveTo(...path.start);
    for (const sg of path.segs) {
      if (sg.t === 'L') shape.lineTo(...sg.p);
      else shape.bezierCurveTo(...sg.c1, ...sg.c2, ...sg.p);
    }
    shape.closePath();
    ctx.save();
    ctx.clip(shape);
    // only the part of the picture around the cell: drawing it all for each piece is slow
    const col = i % cols;
    const row = Math.floor(i / cols);
    const src = this.game.picture;
    const fx = src.width / boardW;
    const fy = src.height / boardH;
    const m = Math.max(pw, ph) * 0.4;
    const x0 = Math.max(0, col * pw - m);
    const y0 = Math.max(0, row * ph - m);
    const x1 = Math.min(boardW, (col + 1) * pw + m);
    const y1 = Math.min(boardH, (row + 1) * ph + m);
    ctx.drawImage(src.source, x0 * fx, y0 * fy, (x1 - x0) * fx, (y1 - y0) * fy, x0 - col * pw, y0 - row * ph, x1 - x0, y1 - y0);
    ctx.restore();
    ctx.lineWidth = 1.2 / k;
    ctx.strokeStyle = 'rgba(20, 10, 4, 0.7)';
    ctx.stroke(shape);
    canvas.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      this.game.takeOutAndDrag(i, e);
    });
    canvas.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      e.stopPropagation();
      if (this.game.takeOutHere(i)) this.game.view.host.focus({ preventScroll: true });
    });
    this.thumbs.set(i, { canvas, r: p.r });
    return canvas;
  }

  /** Shows a kept piece: its holder opens and the piece blinks. */
  showKept(i) {
    const h = findHolder(this.state, this.state.pieces[i].h);
    if (!h) return;
    if (h.collapsed) {
      h.collapsed = false;
      this.render();
    }
    const c = this.thumbs.get(i)?.canvas;
    if (!c) return;
    c.scrollIntoView({ block: 'nearest' });
    c.classList.remove('hinted');
    void c.offsetWidth;
    c.classList.add('hinted');
    toast(WORDS.hintKept);
  }
}
