// The holders panel beside the table: each holder shows the pieces it keeps
// as small pictures. Pieces are dragged out of it onto the table and dropped
// on it from the table; a holder can be renamed, collapsed, filled by a rule
// and closed. The rules live in core/holders.js; every move goes through the
// Game, so undo and saving cover it.

import { piecePath } from './core/cut.js';
import { openHolders, holderPieces, createHolder, findHolder, cleanName } from './core/holders.js';
import { colourRules, pieceHues } from './core/colour.js';
import { el, icon, toast, announce } from './ui.js';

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
  pieces: (n) => `${n} kept ${n === 1 ? 'piece' : 'pieces'}: arrow keys choose one, Enter puts it on the table`,
  kept: (kind, k, n) => `${kind}, ${k} of ${n}. Enter puts it on the table.`,
  hintKept: 'The hinted piece is in a holder',
};
/** Size of a kept piece's picture, and the gap between them, in CSS pixels. */
const THUMB_PX = 44;
const GAP_PX = 2;
/** A dragged group shows over the panel this far around the pointer, at most this many pieces. */
const CARRY_PX = 180;
const CARRY_MAX = 200;

export class HolderPanel {
  /** @param game the Game; `root` the panel element; `onChange` after every change the panel makes. */
  constructor(game, root, onChange) {
    this.game = game;
    this.root = root;
    this.onChange = onChange;
    this.thumbs = new Map(); // piece -> { canvas, r }, drawn once
    this.pictures = new Map(); // holder -> { key, src }, its pieces' picture as last drawn
    this.layouts = new Map(); // holder -> where its pieces lie on its picture
    this.cursor = new Map(); // holder -> the kept piece the keyboard is on
    this.blink = -1; // a kept piece the hint points at
    this.closeFill = null; // closes the open fill menu
    this.hues = null;
    this.puzzle = null;
    this.list = root.querySelector('.holder-list');
    this.rects = null; // where the panel and its holders lie on screen, measured when asked
    this.list.addEventListener('scroll', () => {
      this.rects = null;
    });
    window.addEventListener('resize', () => {
      this.rects = null;
    });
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

  /**
   * The holder under a screen point, or 0; anywhere else on the panel, the
   * last holder. Asked on every pointer move of a drag: it reads rectangles
   * measured once, not the page's layout.
   */
  holderAt(x, y) {
    if (this.root.hidden) return 0;
    if (!this.rects) {
      const r = this.root.getBoundingClientRect();
      const holders = [...this.list.querySelectorAll('.holder')].map((h) => ({ id: Number(h.dataset.holder), r: h.getBoundingClientRect() }));
      this.rects = { r, holders };
    }
    const inside = (r) => x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    if (!inside(this.rects.r)) return 0;
    const hit = this.rects.holders.find((h) => inside(h.r));
    if (hit) return hit.id;
    const all = this.rects.holders;
    return all.length ? all[all.length - 1].id : 0;
  }

  /**
   * Follows a drag: over the panel, the dragged pieces show under the pointer
   * and the holder they would go into is marked; `x` null when the drag ends.
   */
  dragOver(x, y) {
    const id = x == null ? 0 : this.holderAt(x, y);
    const shown = this.carry(id ? { x, y } : null);
    if (id !== this.over) {
      this.over = id;
      this.list.querySelectorAll('.holder').forEach((h) => h.classList.toggle('drop', Number(h.dataset.holder) === id));
    }
    return shown;
  }

  /**
   * The dragged pieces over the panel, where the table cannot draw them: a
   * picture of them as they lie around the pointer, made once per drag (and
   * per turn) and moved with the pointer; `at` null hides it. Returns a
   * promise that settles once the picture can show (it is decoded first).
   *
   * Nothing may leave the pieces unseen as they cross: the table leaves them
   * out only once this picture can show, and the picture stays until the
   * table has drawn them again.
   */
  carry(at) {
    const d = this.game.drag;
    this.carrying = !!(at && d && this.state);
    if (!this.carrying) {
      const ghost = this.ghost;
      if (ghost && !ghost.hidden) {
        const view = this.game.view;
        if (view) {
          view.whenDrawn(() => {
            if (!this.carrying) ghost.hidden = true;
          });
        } else ghost.hidden = true;
      }
      return null;
    }
    const lead = this.state.pieces[d.members[0]];
    const key = `${d.members.length}|${d.members[0]}|${lead.r || 0}`;
    if (!this.ghost) {
      this.ghost = el('img', { class: 'drag-ghost', alt: '', draggable: 'false' });
      this.ghost.hidden = true;
      this.root.parentElement.append(this.ghost);
    }
    if (this.ghostDrag !== d || this.ghostKey !== key) {
      this.ghostDrag = d;
      this.ghostKey = key;
      this.ghost.src = this.groupPicture(d);
      this.ghost.style.width = this.ghost.style.height = `${2 * CARRY_PX}px`;
    }
    this.ghost.style.left = `${Math.round(at.x - CARRY_PX)}px`;
    this.ghost.style.top = `${Math.round(at.y - CARRY_PX)}px`;
    this.ghost.hidden = false;
    return this.ghost.decode().catch(() => {});
  }

  /**
   * The pieces of a drag as they lie around the point they are held by, at
   * their size on the table (never smaller than in a holder), with their
   * number when there are several: a picture CARRY_PX around the pointer.
   */
  groupPicture(d) {
    const { pw, ph, pieces } = this.state;
    const dpr = Math.min(2, window.devicePixelRatio || 1);
    const scale = this.game.view?.view.scale || 1;
    const cell = Math.max(THUMB_PX / 1.5, Math.min(80, Math.max(pw, ph) / scale));
    const k = cell / Math.max(pw, ph);
    const lead = pieces[d.members[0]];
    // the held point, where the pointer is, as the table would have it
    const hx = lead.x - d.offset.x;
    const hy = lead.y - d.offset.y;
    const size = Math.max(pw, ph) * 1.5 * k;
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = Math.round(2 * CARRY_PX * dpr);
    const ctx = canvas.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.shadowColor = 'rgba(10, 4, 1, 0.55)';
    ctx.shadowOffsetX = 2 * dpr;
    ctx.shadowOffsetY = 4 * dpr;
    ctx.shadowBlur = 6 * dpr;
    const near = d.members
      .map((i) => ({ i, x: (pieces[i].x + pw / 2 - hx) * k, y: (pieces[i].y + ph / 2 - hy) * k }))
      .filter((m) => Math.abs(m.x) < CARRY_PX + size && Math.abs(m.y) < CARRY_PX + size)
      .slice(0, CARRY_MAX);
    for (const m of near) ctx.drawImage(this.thumb(m.i, dpr), CARRY_PX + m.x - size / 2, CARRY_PX + m.y - size / 2, size, size);
    if (d.members.length > 1) {
      // how many pieces come along, beside the pointer
      const text = String(d.members.length);
      ctx.shadowColor = 'transparent';
      ctx.font = '600 14px Fredoka, sans-serif';
      const w = Math.max(24, ctx.measureText(text).width + 14);
      const x = CARRY_PX + 10;
      const y = CARRY_PX + 10;
      ctx.fillStyle = '#f2c14e';
      ctx.beginPath();
      ctx.arc(x + 11, y + 11, 11, Math.PI / 2, (3 * Math.PI) / 2);
      ctx.arc(x + w - 11, y + 11, 11, -Math.PI / 2, Math.PI / 2);
      ctx.closePath();
      ctx.fill();
      ctx.fillStyle = '#2a160a';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText(text, x + w / 2, y + 11.5);
    }
    return canvas.toDataURL();
  }

  /** Draws the panel from the state. */
  render() {
    const state = this.state;
    if (state !== this.puzzle) {
      this.puzzle = state;
      this.thumbs.clear();
      this.pictures.clear();
      this.hues = null;
    }
    const holders = state && !this.game.finished ? openHolders(state) : [];
    this.root.hidden = !holders.length;
    document.body.classList.toggle('has-holders', holders.length > 0);
    this.layouts.clear();
    this.rects = null;
    this.over = undefined;
    // the list first, so the pictures know the width they have
    const sections = holders.map((h, k) => this.section(h, k));
    this.list.replaceChildren(...sections);
    this.game.view?.requestRender();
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
    const fill = el('button', { class: 'holder-fill', type: 'button', 'aria-label': WORDS.fill, title: WORDS.fill, 'aria-haspopup': 'menu', 'aria-expanded': 'false' });
    fill.addEventListener('click', () => (this.closeFill ? this.closeFill(null) : this.fillMenu(h, fill)));
    const close = el('button', { class: 'btn icon small', type: 'button', title: WORDS.close, 'aria-label': WORDS.close }, icon('close'));
    close.addEventListener('click', () => {
      const n = this.game.closeHolder(h.id);
      toast(WORDS.closed(n));
      this.render();
    });
    const body = this.piecesCanvas(h, kept);
    body.hidden = !!h.collapsed;
    return el('section', { class: 'holder', dataset: { holder: String(h.id) } }, el('header', {}, name, fill, close), body);
  }

  /**
   * The rules a holder can be filled by, as a menu drawn by the page. The
   * engine's own drop-down takes the button's release into its popup, and the
   * table then took the next press on a piece for the end of that click.
   */
  fillMenu(h, button) {
    const items = [{ key: 'edge', name: WORDS.edges }, ...colourRules()].map(({ key, name }) =>
      el('button', { class: 'fill-item', type: 'button', role: 'menuitem', tabindex: '-1', onclick: () => close(key) }, name));
    const menu = el('div', { class: 'fill-menu', role: 'menu', 'aria-label': WORDS.fill }, ...items);
    const away = (e) => {
      // a press on the button itself closes the menu through its click
      if (!menu.contains(e.target) && !button.contains(e.target)) close(null, false);
    };
    const close = (rule, toButton = true) => {
      if (!menu.isConnected) return;
      menu.remove();
      this.closeFill = null;
      document.removeEventListener('pointerdown', away, true);
      button.setAttribute('aria-expanded', 'false');
      if (rule) this.fill(h, rule);
      else if (toButton && button.isConnected) button.focus();
    };
    menu.addEventListener('keydown', (e) => {
      const at = items.indexOf(document.activeElement);
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') items[(at + (e.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length].focus();
      else if (e.key === 'Home' || e.key === 'End') items[e.key === 'Home' ? 0 : items.length - 1].focus();
      else if (e.key === 'Escape' || e.key === 'Tab') close(null);
      else if (e.key !== 'Enter' && e.key !== ' ') return;
      if (e.key !== 'Enter' && e.key !== ' ') e.preventDefault();
      e.stopPropagation();
    });
    document.body.append(menu);
    const r = button.getBoundingClientRect();
    const below = r.bottom + 4 + menu.offsetHeight <= window.innerHeight - 8;
    menu.style.left = `${Math.max(8, Math.min(r.right - menu.offsetWidth, window.innerWidth - menu.offsetWidth - 8))}px`;
    menu.style.top = `${below ? r.bottom + 4 : Math.max(8, r.top - 4 - menu.offsetHeight)}px`;
    button.setAttribute('aria-expanded', 'true');
    this.closeFill = close;
    document.addEventListener('pointerdown', away, true);
    items[0].focus();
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

  /**
   * The pieces a holder keeps, drawn in rows on a canvas kept out of the
   * page and shown as an image: a canvas in the page is a layer of its own
   * that the page composites again with every frame of the table, which
   * software drawing feels. A press takes the piece under it out; with the
   * focus, arrow keys choose one and Enter takes it out.
   */
  piecesCanvas(h, kept) {
    const width = Math.max(THUMB_PX, this.list.clientWidth - 12 || 200);
    const cols = Math.max(1, Math.floor(width / (THUMB_PX + GAP_PX)));
    const rows = Math.ceil(kept.length / cols);
    const dpr = Math.min(2, window.devicePixelRatio || 1);
    const image = el('img', { class: 'holder-pieces', alt: '', tabindex: kept.length ? '0' : '-1', role: 'listbox', 'aria-label': WORDS.pieces(kept.length), draggable: 'false', dataset: { holder: String(h.id) } });
    const canvas = document.createElement('canvas');
    const cssW = cols * (THUMB_PX + GAP_PX);
    const cssH = Math.max(1, rows * (THUMB_PX + GAP_PX));
    canvas.width = Math.round(cssW * dpr);
    canvas.height = Math.round(cssH * dpr);
    image.style.width = `${cssW}px`;
    image.style.height = `${cssH}px`;
    const layout = { image, cols, kept, cursor: Math.min(this.cursor.get(h.id) ?? 0, kept.length - 1) };
    this.layouts.set(h.id, layout);
    const draw = () => {
      const ctx = canvas.getContext('2d');
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      ctx.clearRect(0, 0, cssW, cssH);
      kept.forEach((i, k) => {
        const x = (k % cols) * (THUMB_PX + GAP_PX);
        const y = Math.floor(k / cols) * (THUMB_PX + GAP_PX);
        ctx.drawImage(this.thumb(i, dpr), x, y, THUMB_PX, THUMB_PX);
        if (this.blink === i) {
          ctx.strokeStyle = '#f2c14e';
          ctx.lineWidth = 3;
          ctx.strokeRect(x + 1.5, y + 1.5, THUMB_PX - 3, THUMB_PX - 3);
        }
        if (document.activeElement === image && k === layout.cursor) {
          ctx.strokeStyle = '#fff';
          ctx.lineWidth = 2;
          ctx.strokeRect(x + 1, y + 1, THUMB_PX - 2, THUMB_PX - 2);
        }
      });
      image.src = kept.length ? canvas.toDataURL() : '';
    };
    // drawn again only when what it shows changed: encoding the picture is the costly part
    const key = () => `${cssW}|${dpr}|${this.blink}|${document.activeElement === image ? layout.cursor : -1}|${kept.map((i) => i * 4 + (this.state.pieces[i].r || 0)).join(',')}`;
    const paint = () => {
      const want = key();
      const have = this.pictures.get(h.id);
      if (have?.key === want) image.src = have.src;
      else {
        draw();
        this.pictures.set(h.id, { key: want, src: image.src });
      }
    };
    paint();
    // a new picture beside the table makes the page composite again, which can drop the
    // table's last frame on software GL: the table draws one again once the picture shows
    image.addEventListener('load', () => this.game.view?.requestRender());
    image.addEventListener('focus', paint);
    image.addEventListener('blur', paint);
    image.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      const r = image.getBoundingClientRect();
      const col = Math.floor((e.clientX - r.left) / (THUMB_PX + GAP_PX));
      const row = Math.floor((e.clientY - r.top) / (THUMB_PX + GAP_PX));
      const i = col < cols ? kept[row * cols + col] : undefined;
      if (i === undefined) return;
      e.preventDefault();
      this.game.takeOutAndDrag(i, e);
    });
    image.addEventListener('keydown', (e) => {
      const step = { ArrowRight: 1, ArrowLeft: -1, ArrowDown: cols, ArrowUp: -cols }[e.key];
      if (step) {
        e.preventDefault();
        e.stopPropagation();
        layout.cursor = Math.max(0, Math.min(kept.length - 1, layout.cursor + step));
        this.cursor.set(h.id, layout.cursor);
        paint();
        announce(this.describe(kept[layout.cursor], layout.cursor, kept.length));
      } else if (e.key === 'Enter' && kept.length) {
        e.preventDefault();
        e.stopPropagation();
        if (this.game.takeOutHere(kept[layout.cursor])) this.game.view.host.focus({ preventScroll: true });
      }
    });
    return image;
  }

  /** What a kept piece is, in words. */
  describe(i, k, n) {
    const { cols, rows } = this.state;
    const row = Math.floor(i / cols);
    const col = i % cols;
    const corner = (row === 0 || row === rows - 1) && (col === 0 || col === cols - 1);
    const edge = row === 0 || col === 0 || row === rows - 1 || col === cols - 1;
    return WORDS.kept(corner ? 'Corner piece' : edge ? 'Edge piece' : 'Piece', k + 1, n);
  }

  /** Where a kept piece shows on screen ({ x, y, w, h }), or null. */
  pieceRect(i) {
    for (const l of this.layouts.values()) {
      const k = l.kept.indexOf(i);
      if (k < 0 || !l.image.isConnected || l.image.hidden) continue;
      const r = l.image.getBoundingClientRect();
      return { x: r.left + (k % l.cols) * (THUMB_PX + GAP_PX), y: r.top + Math.floor(k / l.cols) * (THUMB_PX + GAP_PX), w: THUMB_PX, h: THUMB_PX };
    }
    return null;
  }

  /** Gives the keyboard focus to a kept piece. */
  focusPiece(i) {
    for (const [id, l] of this.layouts) {
      const k = l.kept.indexOf(i);
      if (k < 0) continue;
      this.cursor.set(id, k);
      l.cursor = k;
      l.image.focus();
      return true;
    }
    return false;
  }

  /** Piece i's picture, cut to its shape and turned as it lies, on a canvas kept out of the page. */
  thumb(i, dpr) {
    const p = this.state.pieces[i];
    const have = this.thumbs.get(i);
    if (have && have.r === p.r) return have.canvas;
    const { pw, ph, boardW, boardH, cols } = this.state;
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = Math.round(THUMB_PX * dpr);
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
    this.thumbs.set(i, { canvas, r: p.r });
    return canvas;
  }

  /** Shows a kept piece: its holder opens and the piece is framed for a few seconds. */
  showKept(i) {
    const h = findHolder(this.state, this.state.pieces[i].h);
    if (!h) return;
    h.collapsed = false;
    this.blink = i;
    this.render();
    this.layouts.get(h.id)?.image.scrollIntoView({ block: 'nearest' });
    clearTimeout(this.blinkTimer);
    this.blinkTimer = setTimeout(() => {
      this.blink = -1;
      if (this.state) this.render();
    }, 4000);
    toast(WORDS.hintKept);
  }
}
