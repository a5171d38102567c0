// The table drawn with three.js: an orthographic camera looking down at the
// board and tray, pieces as thin bevelled card with the photo on top (built
// by piecegeo.js), soft
// shadows, the picture lying in the tray, and small animations. A frame is
// drawn only when something changed. World coordinates have y pointing down;
// three.js gets -y.
//
// While a group is dragged, the still pieces are drawn once and kept as a
// picture; each frame then shows that picture and draws the dragged group
// over it (the lifted meshes are on layer 1, everything else on layer 0).

import * as THREE from 'three';
import { piecePath, pathToPolygon } from './core/cut.js';
import { outlineMesh, hintMarks } from './marks.js';
import { CarriedGroup } from './carried.js';
import { pieceArrays, outlineSteps } from './piecegeo.js';
import { FrameBudget, softwareGL } from './core/quality.js';
import { frameBox, fitView, clampView, unionBox, startView, zoomView } from './core/view.js';

/** Table colours the player can choose: the table, the board on it and the board's frame. */
export const TABLE_THEMES = {
  walnut: { name: 'Walnut', table: 0x2a180d, board: 0x1e1008, frame: 0x5b3b22 },
  slate: { name: 'Slate', table: 0x1f2a33, board: 0x141c22, frame: 0x3c4c58 },
  felt: { name: 'Green felt', table: 0x1d3b2a, board: 0x14281d, frame: 0x3f5e3a },
  linen: { name: 'Linen', table: 0xe9dfcc, board: 0xcfc2a8, frame: 0xa88f6a },
};
export const DEFAULT_THEME = 'walnut';
const GLOW = new THREE.Color(0xffc36b);
/** Glow of chosen pieces, under their outline. */
const SELECTED_GLOW = 0.12;
const CARD_COLOUR = 0xf7e9d7;
const STILL = 0;
const LIFTED = 1;
/** Where the meshes of pieces carried as one merged group wait (see carried.js), and from how many pieces. */
const CARRIED = 2;
const MERGE_FROM = 8;
/** A frame asked for this soon after the last one ended follows it back to back. */
const BACK_TO_BACK_MS = 20;
/**
 * How wide (device pixels) the fringe round each piece and shadow is drawn
 * where the frame has no anti-aliasing: the cut line fades out over it
 * instead of stepping from pixel to pixel.
 */
const FRINGE_PX = 1.25;

/**
 * What WebGL offers here: null when there is none, else the renderer name
 * and whether it is a software one. The app's word (`window.POMELYN_GL`)
 * comes first: engines may mask the renderer's name.
 */
export function probeWebGL() {
  try {
    const c = document.createElement('canvas');
    const gl = c.getContext('webgl2') || c.getContext('webgl');
    if (!gl) return null;
    const ext = gl.getExtension('WEBGL_debug_renderer_info');
    const seen = String(gl.getParameter(ext ? ext.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    const app = window.POMELYN_GL;
    const renderer = typeof app?.renderer === 'string' && app.renderer ? app.renderer : seen;
    return { renderer, software: softwareGL(app, seen) };
  } catch {
    return null;
  }
}

function shapeOf(path) {
  const shape = new THREE.Shape();
  shape.moveTo(path.start[0], -path.start[1]);
  for (const s of path.segs) {
    if (s.t === 'L') shape.lineTo(s.p[0], -s.p[1]);
    else shape.bezierCurveTo(s.c1[0], -s.c1[1], s.c2[0], -s.c2[1], s.p[0], -s.p[1]);
  }
  return shape;
}

function roundedRect(x, y, w, h, r) {
  const s = new THREE.Shape();
  s.moveTo(x + r, y);
  s.lineTo(x + w - r, y);
  s.quadraticCurveTo(x + w, y, x + w, y + r);
  s.lineTo(x + w, y + h - r);
  s.quadraticCurveTo(x + w, y + h, x + w - r, y + h);
  s.lineTo(x + r, y + h);
  s.quadraticCurveTo(x, y + h, x, y + h - r);
  s.lineTo(x, y + r);
  s.quadraticCurveTo(x, y, x + r, y);
  return s;
}

/**
 * One geometry per piece over buffers they all share: the GPU gets one upload
 * for the whole puzzle instead of one per piece. Each part is
 * { position, index[, normal, uv] } with indices local to the part.
 */
function sharedGeometries(parts) {
  const names = Object.keys(parts[0]).filter((k) => k !== 'index');
  const sizes = { position: 3, normal: 3, uv: 2, color: 4, extrude: 2 };
  const verts = parts.reduce((t, a) => t + a.position.length / 3, 0);
  const indices = parts.reduce((t, a) => t + a.index.length, 0);
  const attrs = Object.fromEntries(names.map((k) => [k, new Float32Array(verts * sizes[k])]));
  const index = new Uint32Array(indices);
  const ranges = [];
  let v = 0;
  let f = 0;
  for (const a of parts) {
    for (const k of names) attrs[k].set(a[k], v * sizes[k]);
    for (let j = 0; j < a.index.length; j++) index[f + j] = a.index[j] + v;
    // each piece lies around its own origin: its bounds come from its own corners
    let r = 0;
    for (let j = 0; j < a.position.length; j += 3) r = Math.max(r, Math.hypot(a.position[j], a.position[j + 1], a.position[j + 2]));
    ranges.push({ start: f, count: a.index.length, r });
    v += a.position.length / 3;
    f += a.index.length;
  }
  const shared = Object.fromEntries(names.map((k) => [k, new THREE.BufferAttribute(attrs[k], sizes[k])]));
  const sharedIndex = new THREE.BufferAttribute(index, 1);
  return ranges.map(({ start, count, r }) => {
    const geo = new THREE.BufferGeometry();
    for (const k of names) geo.setAttribute(k, shared[k]);
    geo.setIndex(sharedIndex);
    geo.setDrawRange(start, count);
    geo.boundingSphere = new THREE.Sphere(new THREE.Vector3(), r);
    geo.boundingBox = new THREE.Box3(new THREE.Vector3(-r, -r, -r), new THREE.Vector3(r, r, r));
    return geo;
  });
}

/**
 * Makes `material` draw its geometry's fringe: each vertex moves out along
 * its `extrude` attribute by `width.value` (world units, shared by every
 * material that has it, so one number follows the zoom).
 */
function withFringe(material, width) {
  material.onBeforeCompile = (shader) => {
    shader.uniforms.fringeWidth = width;
    shader.vertexShader = shader.vertexShader
      .replace('#include <common>', '#include <common>\nattribute vec2 extrude;\nuniform float fringeWidth;')
      .replace('#include <begin_vertex>', '#include <begin_vertex>\ntransformed.xy += extrude * fringeWidth;');
  };
  material.customProgramCacheKey = () => 'fringe';
  material.userData.fringe = true;
  return material;
}

/**
 * A copy of the frame on the canvas, kept in a renderbuffer and put back with
 * a blit: no shader and no blending, so a software GL copies memory.
 */
class KeptFrame {
  constructor(renderer) {
    this.renderer = renderer;
    const gl = renderer.getContext();
    const size = renderer.getDrawingBufferSize(new THREE.Vector2());
    this.width = size.x;
    this.height = size.y;
    this.buffer = gl.createRenderbuffer();
    gl.bindRenderbuffer(gl.RENDERBUFFER, this.buffer);
    gl.renderbufferStorage(gl.RENDERBUFFER, gl.RGBA8, this.width, this.height);
    this.target = gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, this.target);
    gl.framebufferRenderbuffer(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.RENDERBUFFER, this.buffer);
    renderer.resetState();
  }

  /** Whether it still fits the canvas. */
  fits() {
    const size = this.renderer.getDrawingBufferSize(new THREE.Vector2());
    return size.x === this.width && size.y === this.height;
  }

  /** Keeps what the canvas shows now. */
  take() {
    this.blit(null, this.target);
  }

  /**
   * Puts the kept frame back on the canvas, its depth cleared. A canvas whose frame has been
   * shown is cleared by the engine at the next clear or draw, and WebKit does
   * not count a blit as either: without the clear first, the first draw after
   * the blit would wipe the copy and leave only what is drawn after it.
   */
  put() {
    this.renderer.clear(false, true, false);
    this.blit(this.target, null);
  }

  blit(from, to) {
    const gl = this.renderer.getContext();
    gl.disable(gl.SCISSOR_TEST);
    gl.bindFramebuffer(gl.READ_FRAMEBUFFER, from);
    gl.bindFramebuffer(gl.DRAW_FRAMEBUFFER, to);
    gl.blitFramebuffer(0, 0, this.width, this.height, 0, 0, this.width, this.height, gl.COLOR_BUFFER_BIT, gl.NEAREST);
    this.renderer.resetState();
  }

  dispose() {
    const gl = this.renderer.getContext();
    gl.deleteFramebuffer(this.target);
    gl.deleteRenderbuffer(this.buffer);
  }
}

export class TableView {
  constructor(host, { software = false } = {}) {
    this.host = host;
    this.theme = TABLE_THEMES[DEFAULT_THEME];
    this.selected = new Set();
    this.budget = new FrameBudget({ software });
    this.scene = new THREE.Scene();
    this.camera = new THREE.OrthographicCamera(-1, 1, 1, -1, 1, 20000);
    this.camera.position.set(0, 0, 10000);
    this.camera.layers.enableAll();
    const ambient = new THREE.AmbientLight(0xfff3e4, 1.55);
    const sun = new THREE.DirectionalLight(0xfff0dc, 2.0);
    sun.position.set(-0.6, 0.75, 1);
    ambient.layers.enableAll();
    sun.layers.enableAll();
    this.scene.add(ambient, sun);
    this.kept = null; // the still pieces while a group is lifted
    this.view = { cx: 0, cy: 0, scale: 1 };
    // what the view keeps showing when the window changes size: 'table' (as F
    // frames it), 'board' (the finished picture), or null once the player
    // has zoomed or panned
    this.autoFrame = 'table';
    // the view the player zoomed or panned to in each game opened in this run, with the
    // canvas size it was made for (see openView)
    this.playerViews = new Map();
    this.viewKey = null;
    this.width = 1;
    this.height = 1;
    this.meshes = [];
    this.lifted = new Set();
    this.anims = new Set();
    this.stats = { frames: 0, ms: 0, cached: 0 };
    this.frame = 0;
    this.stillDirty = true;
    this.beforeFrame = null; // called at the start of each frame, e.g. to apply the latest pointer
    this.inset = { top: 0, bottom: 0 };
    this.fringeWidth = { value: 0 };
    this.makeRenderer();
    this.resizer = new ResizeObserver(() => this.resize());
    this.resizer.observe(host);
    this.resize();
  }

  /**
   * (Re)creates the WebGL renderer for the current quality. Anti-aliasing is
   * fixed when a context is made, so changing it takes a fresh canvas; input
   * is listened for on the host, which outlives canvases.
   */
  makeRenderer() {
    const q = this.budget.settings;
    const canvas = document.createElement('canvas');
    canvas.className = 'table-canvas';
    if (this.canvas) {
      this.canvas.replaceWith(canvas);
      this.renderer.dispose();
      this.renderer.forceContextLoss();
    } else this.host.appendChild(canvas);
    this.canvas = canvas;
    this.antialias = q.antialias;
    this.renderer = new THREE.WebGLRenderer({ canvas, antialias: q.antialias, powerPreference: 'low-power' });
    this.renderer.setClearColor(this.theme.table, 1);
    this.renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, q.maxPixelRatio));
    this.renderer.setSize(this.width, this.height, false);
    this.dropStill();
  }

  /** Applies the budget's settings after it stepped down. */
  applyQuality() {
    const q = this.budget.settings;
    if (q.antialias !== this.antialias) this.makeRenderer();
    else {
      this.renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, q.maxPixelRatio));
      this.renderer.setSize(this.width, this.height, false);
      this.dropStill();
    }
    if (this.texture) {
      const a = Math.min(q.anisotropy, this.renderer.capabilities.getMaxAnisotropy());
      if (this.texture.anisotropy !== a) {
        this.texture.anisotropy = a;
        this.texture.needsUpdate = true;
      }
    }
    if (this.state) this.meshes.forEach((m, i) => this.syncPiece(i));
    this.requestRender();
  }

  dropStill() {
    this.kept?.dispose();
    this.kept = null;
    this.stillDirty = true;
  }

  dispose() {
    this.resizer.disconnect();
    cancelAnimationFrame(this.frame);
    this.clearPuzzle();
    this.dropStill();
    this.renderer.dispose();
    this.canvas.remove();
  }

  clearPuzzle() {
    if (!this.root) return;
    this.scene.remove(this.root);
    this.root.traverse((o) => {
      o.geometry?.dispose();
      const mats = Array.isArray(o.material) ? o.material : o.material ? [o.material] : [];
      mats.forEach((m) => m.dispose());
    });
    this.texture?.dispose();
    this.root = null;
    this.meshes = [];
    this.lifted.clear();
    this.carried = null;
    this.stillDirty = true;
  }

  /** Colours the table with one of TABLE_THEMES (by key). */
  setTheme(key) {
    this.theme = TABLE_THEMES[key] || TABLE_THEMES[DEFAULT_THEME];
    this.renderer.setClearColor(this.theme.table, 1);
    this.boardMesh?.material.color.setHex(this.theme.board);
    this.frameMesh?.material.color.setHex(this.theme.frame);
    this.stillDirty = true;
    this.requestRender();
  }

  /** Builds every piece for a puzzle state and its picture; `key` names the game, for its view. */
  setPuzzle(state, picture, key = null) {
    this.keepPlayerView();
    this.clearPuzzle();
    this.state = state;
    this.root = new THREE.Group();
    this.scene.add(this.root);
    const tex = new THREE.Texture(picture.source);
    tex.colorSpace = THREE.SRGBColorSpace;
    tex.anisotropy = Math.min(this.budget.settings.anisotropy, this.renderer.capabilities.getMaxAnisotropy());
    tex.needsUpdate = true;
    this.texture = tex;

    const { boardW, boardH, pw, ph } = state;
    const S = Math.min(pw, ph);
    this.S = S;
    this.T = S * 0.06;
    this.layer = this.T * 1.6;
    const n = state.pieces.length;

    // board with a frame
    const frameGap = S * 0.12;
    const frame = new THREE.Mesh(
      new THREE.ShapeGeometry(roundedRect(-frameGap, -boardH - frameGap, boardW + 2 * frameGap, boardH + 2 * frameGap, S * 0.18)),
      new THREE.MeshBasicMaterial({ color: this.theme.frame }),
    );
    frame.position.z = -2;
    const board = new THREE.Mesh(new THREE.PlaneGeometry(boardW, boardH), new THREE.MeshBasicMaterial({ color: this.theme.board }));
    this.frameMesh = frame;
    this.boardMesh = board;
    this.selected = new Set();
    board.position.set(boardW / 2, -boardH / 2, -1);
    this.root.add(frame, board, this.trayPicture(state, picture, tex));

    const steps = outlineSteps(n);
    const shadow = (opacity) => withFringe(new THREE.MeshBasicMaterial({ color: 0x0b0502, transparent: true, opacity, depthWrite: false, vertexColors: true }), this.fringeWidth);
    const shadowNear = shadow(0.42);
    const shadowFar = shadow(0.2);
    this.shadowMats = [shadowNear, shadowFar];
    const fringeMat = withFringe(new THREE.MeshLambertMaterial({ map: tex, transparent: true, depthWrite: false, vertexColors: true }), this.fringeWidth);
    this.fringeMat = fringeMat;
    // the photo on every face, mapped by position on the board; pieces turn
    // about the middle of their cell, where their origin is
    const parts = Array.from({ length: n }, (_, i) => pieceArrays(state.cut, i, { T: this.T, steps, boardW, boardH }));
    const solids = sharedGeometries(parts.map((a) => ({ position: a.position, normal: a.normal, uv: a.uv, index: a.index })));
    const flats = sharedGeometries(parts.map((a) => ({ position: a.shadowPosition, color: a.shadowColor, extrude: a.shadowExtrude, index: a.shadowIndex })));
    const fringes = sharedGeometries(
      parts.map((a) => ({ position: a.fringePosition, normal: a.fringeNormal, uv: a.fringeUv, color: a.fringeColor, extrude: a.fringeExtrude, index: a.fringeIndex })),
    );
    for (let i = 0; i < n; i++) {
      const geo = solids[i];
      const flat = flats[i];
      const mat = new THREE.MeshLambertMaterial({ map: tex, emissive: GLOW.clone(), emissiveIntensity: 0 });
      const mesh = new THREE.Mesh(geo, mat);
      const near = new THREE.Mesh(flat, shadowNear);
      const far = new THREE.Mesh(flat, shadowFar);
      near.position.set(S * 0.025, -S * 0.035, -0.05);
      far.position.set(S * 0.055, -S * 0.08, -0.06);
      const fringe = new THREE.Mesh(fringes[i], fringeMat);
      mesh.add(fringe, near);
      // big puzzles get one shadow layer: half the draw calls
      if (n <= 100) mesh.add(far);
      mesh.userData = { i, near, far, lifted: false };
      this.meshes.push(mesh);
      this.root.add(mesh);
    }
    this.syncAll(true);
    this.openView(key);
  }

  /**
   * The first view of the puzzle just set, for the window as it is now: a view the player
   * zoomed or panned to in this game (`key`) earlier in this run, if the window has kept its
   * size since; else the whole table, for a player who framed it (F) in any game, as that was
   * a choice; else the start view.
   */
  openView(key) {
    // the page may have been out of sight (at home) since the last resize was seen
    this.measure();
    const own = key == null ? null : this.playerViews.get(key);
    this.viewKey = key;
    if (own && own.width === this.width && own.height === this.height) {
      Object.assign(this.view, own.view);
      this.autoFrame = null;
      this.updateCamera();
    } else if (this.keepsFit) this.fit();
    else this.showStart();
  }

  /** Remembers the view the player chose in the game on the table, for going back to it. */
  keepPlayerView() {
    if (this.viewKey == null) return;
    if (this.autoFrame) this.playerViews.delete(this.viewKey);
    else this.playerViews.set(this.viewKey, { view: { ...this.view }, width: this.width, height: this.height });
  }

  /**
   * The whole picture on a light card, lying in the tray left of the board
   * under the loose pieces; shown with `setGhost`.
   */
  trayPicture(state, picture, tex) {
    const { boardW, boardH, pw, ph, table } = state;
    const gap = Math.min(pw, ph) * 0.6;
    const aspect = picture.width / picture.height || boardW / boardH;
    let w = Math.min(-table.x - 1.5 * gap, boardW * 0.45);
    let h = w / aspect;
    if (h > boardH) {
      h = boardH;
      w = h * aspect;
    }
    const border = Math.min(w, h) * 0.04;
    const x = -gap - border - w;
    const y = (boardH - h) / 2;
    const group = new THREE.Group();
    const card = new THREE.Mesh(new THREE.PlaneGeometry(w + 2 * border, h + 2 * border), new THREE.MeshBasicMaterial({ color: CARD_COLOUR }));
    card.position.set(x + w / 2, -(y + h / 2), -0.6);
    const photo = new THREE.Mesh(new THREE.PlaneGeometry(w, h), new THREE.MeshBasicMaterial({ map: tex }));
    photo.position.set(x + w / 2, -(y + h / 2), -0.5);
    group.add(card, photo);
    group.visible = false;
    group.userData.box = { x: x - border, y: y - border, w: w + 2 * border, h: h + 2 * border };
    this.ghost = group;
    return group;
  }

  /** Moves meshes towards the state's positions; `now` skips the glide. */
  syncAll(now = false) {
    this.meshes.forEach((m, i) => this.syncPiece(i, now));
    this.requestRender();
  }

  syncPiece(i, now = false) {
    const p = this.state.pieces[i];
    const m = this.meshes[i];
    // placed pieces lie flat on the board; loose ones stack by their z rank
    const z = p.placed ? 0 : (p.z + 1) * this.layer + (m.userData.lifted ? this.layer * 4 : 0);
    const x = p.x + this.state.pw / 2;
    const y = -(p.y + this.state.ph / 2);
    // turns are clockwise on screen, so negative about three.js's z; the
    // glide takes the short way round
    const want = -(p.r || 0) * (Math.PI / 2);
    const cur = m.rotation.z;
    let d = (want - cur) % (2 * Math.PI);
    if (d > Math.PI) d -= 2 * Math.PI;
    if (d < -Math.PI) d += 2 * Math.PI;
    m.userData.target = { x, y, z, rot: cur + d };
    // pieces on the board lie flat: no shadow to draw
    m.userData.near.visible = !p.placed;
    m.userData.far.visible = !p.placed && this.budget.settings.shadows > 1;
    if (now) {
      m.position.set(x, y, z);
      m.rotation.z = cur + d;
    }
    this.placeShadows(m);
    if (!m.userData.lifted) this.stillDirty = true;
    this.requestRender();
  }

  /** Shadows fall down and to the right on screen, however the piece is turned. */
  placeShadows(m) {
    const S = this.S;
    const { lifted, near, far, target } = m.userData;
    const a = -(target ? target.rot : m.rotation.z);
    const put = (o, dx, dy, z) => o.position.set(dx * Math.cos(a) - dy * Math.sin(a), dx * Math.sin(a) + dy * Math.cos(a), z);
    put(near, S * (lifted ? 0.05 : 0.025), -S * (lifted ? 0.075 : 0.035), -0.05);
    put(far, S * (lifted ? 0.11 : 0.055), -S * (lifted ? 0.15 : 0.08), -0.06);
  }

  setLifted(indices, lifted) {
    for (const i of indices) {
      const m = this.meshes[i];
      m.userData.lifted = lifted;
      const layer = lifted ? LIFTED : STILL;
      m.traverse((o) => o.layers.set(layer));
      if (lifted) this.lifted.add(i);
      else this.lifted.delete(i);
      this.syncPiece(i, true);
    }
    this.stillDirty = true;
    this.carried?.dispose((m) => (m.userData.lifted ? LIFTED : STILL));
    this.carried = this.lifted.size >= MERGE_FROM ? new CarriedGroup(this.root, [...this.lifted].map((i) => this.meshes[i]), LIFTED, CARRIED) : null;
  }

  /** Chosen pieces (keyboard, selection) are outlined until the choice changes. */
  setSelected(indices) {
    const old = this.selected;
    this.selected = new Set(indices);
    for (const i of old) if (this.meshes[i] && !this.selected.has(i)) this.outline(i, false);
    for (const i of this.selected) if (this.meshes[i]) this.outline(i, true);
    for (const i of old) if (this.meshes[i]) this.meshes[i].material.emissiveIntensity = this.baseGlow(i);
    for (const i of this.selected) if (this.meshes[i]) this.meshes[i].material.emissiveIntensity = this.baseGlow(i);
    this.stillDirty = true;
    this.requestRender();
  }

  /** Hangs the outline on piece i's mesh (made once per piece), or takes it off. */
  outline(i, on) {
    const m = this.meshes[i];
    let o = m.userData.outline;
    if (on && !o) {
      const poly = pathToPolygon(piecePath(this.state.cut, i), 4);
      o = outlineMesh(poly, this.state, this.S * 0.035, this.T * 1.05);
      m.userData.outline = o;
    }
    if (!o) return;
    if (on && o.parent !== m) {
      o.layers.set(m.userData.lifted ? LIFTED : STILL);
      m.add(o);
    } else if (!on && o.parent) o.removeFromParent();
  }

  baseGlow(i) {
    return this.selected.has(i) ? SELECTED_GLOW : 0;
  }

  /** Pans the least needed to bring a world point well inside the view. */
  ensureVisible({ x, y }) {
    const s = this.worldToScreen(x, y);
    const r = this.canvas.getBoundingClientRect();
    const margin = 60;
    const left = r.left + margin;
    const right = r.right - margin;
    const top = r.top + this.inset.top + margin;
    const bottom = r.bottom - this.inset.bottom - margin;
    const dx = s.x < left ? left - s.x : s.x > right ? right - s.x : 0;
    const dy = s.y < top ? top - s.y : s.y > bottom ? bottom - s.y : 0;
    if (dx || dy) this.panBy(dx, dy);
  }

  setVisible(test) {
    this.meshes.forEach((m, i) => {
      m.visible = test(i);
    });
    this.stillDirty = true;
    this.requestRender();
  }

  /** Shows or hides the picture in the tray; the framing follows if the view is framed. */
  setGhost(on) {
    if (this.ghost) this.ghost.visible = on;
    this.stillDirty = true;
    if (this.autoFrame === 'table') this.fit();
    this.requestRender();
  }

  /** A warm glow that fades out on the given pieces. */
  glow(indices, ms = 700, peak = 0.45) {
    const list = indices.filter((i) => this.meshes[i]);
    this.animate(ms, (t) => {
      const v = peak * Math.sin(Math.PI * Math.min(1, t));
      list.forEach((i) => {
        this.meshes[i].material.emissiveIntensity = Math.max(this.baseGlow(i), v);
      });
    });
  }

  /**
   * Pulses a piece and outlines the spot where it belongs, rings both and
   * points from one to the other, brought into view. A piece `kept` in a
   * holder is shown there, so only its spot is marked.
   */
  hint(i, x, y, { kept = false } = {}, ms = 4200) {
    const { pw, ph } = this.state;
    const p = this.state.pieces[i];
    const to = { x: x + pw / 2, y: y + ph / 2 };
    const from = kept ? to : { x: p.x + pw / 2, y: p.y + ph / 2 };
    this.ensureVisible(from);
    if (!kept) this.ensureVisible(to);
    const marks = hintMarks(from, to, Math.max(pw, ph) * 0.85, this.view.scale, this.layer * (this.state.pieces.length + 12));
    this.root.add(marks);
    this.animate(ms, (t) => {
      marks.userData.fade(t >= 1 ? 0 : 0.55 + 0.45 * Math.cos(t * Math.PI * 8));
      if (t >= 1) {
        this.root?.remove(marks);
        marks.userData.dispose();
      }
    });
    const path = piecePath(this.state.cut, i);
    const pts = shapeOf(path).getPoints(6).map((p) => new THREE.Vector3(p.x, p.y, 0));
    const line = new THREE.LineLoop(
      new THREE.BufferGeometry().setFromPoints(pts),
      new THREE.LineBasicMaterial({ color: 0xffd48a, transparent: true, opacity: 1, depthTest: false }),
    );
    line.position.set(x, -y, this.layer * (this.state.pieces.length + 10));
    line.renderOrder = 10;
    this.root.add(line);
    const mat = this.meshes[i].material;
    this.animate(ms, (t) => {
      const pulse = 0.5 - 0.5 * Math.cos(t * Math.PI * 6);
      mat.emissiveIntensity = Math.max(this.baseGlow(i), 0.55 * pulse * (1 - t * 0.3));
      line.material.opacity = 0.35 + 0.65 * pulse;
      if (t >= 1) {
        mat.emissiveIntensity = this.baseGlow(i);
        this.root?.remove(line);
        line.geometry.dispose();
        line.material.dispose();
      }
    });
  }

  animate(ms, step) {
    // the desktop asks for no animations: each ends at its first frame
    if (document.documentElement.dataset.motion === 'reduced') ms = 1;
    this.anims.add({ start: performance.now(), ms, step });
    this.requestRender();
  }

  /** Calls `fn` once the next frame has been drawn (in the same task, so both reach the screen together). */
  whenDrawn(fn) {
    (this.drawn ||= []).push(fn);
    this.requestRender();
  }

  requestRender() {
    if (this.frame) return;
    this.requestedAt = performance.now();
    this.frame = requestAnimationFrame((t) => this.tick(t));
  }

  tick(time) {
    this.frame = 0;
    // frames drawn back to back show what a frame costs here; the budget
    // steps the drawing down while they stay slow
    if (this.lastFrameEnd && this.requestedAt - this.lastFrameEnd < BACK_TO_BACK_MS && this.budget.sample(time - this.lastFrameTime)) {
      this.applyQuality();
    }
    this.lastFrameTime = time;
    this.beforeFrame?.();
    let busy = false;
    let stillMoving = false;
    const now = performance.now();
    // glide by time, not by frame, so slow machines do not drag it out
    const dt = Math.min(200, now - (this.lastTick || now - 16));
    this.lastTick = now;
    const k = 1 - Math.exp(-dt / 70);
    for (const a of this.anims) {
      const t = Math.min(1, (now - a.start) / a.ms);
      a.step(t);
      if (t >= 1) this.anims.delete(a);
      else busy = true;
      stillMoving = true;
    }
    for (const m of this.meshes) {
      const tg = m.userData.target;
      if (!tg) continue;
      const p = m.position;
      const dx = tg.x - p.x;
      const dy = tg.y - p.y;
      const dr = tg.rot - m.rotation.z;
      if (dx === 0 && dy === 0 && dr === 0 && p.z === tg.z) continue;
      if (Math.abs(dx) + Math.abs(dy) < 0.05) p.set(tg.x, tg.y, tg.z);
      else {
        p.set(p.x + dx * k, p.y + dy * k, tg.z);
        busy = true;
      }
      if (Math.abs(dr) < 1e-3) m.rotation.z = tg.rot;
      else {
        m.rotation.z += dr * k;
        busy = true;
      }
      if (!m.userData.lifted) stillMoving = true;
    }
    const t0 = performance.now();
    this.draw(stillMoving);
    this.stats.frames++;
    this.stats.ms += performance.now() - t0;
    const drawn = this.drawn;
    this.drawn = null;
    drawn?.forEach((fn) => fn());
    if (busy) this.requestRender();
    else this.lastTick = 0;
    this.lastFrameEnd = performance.now();
  }

  /**
   * Draws a frame. With a group lifted and the rest at rest, the rest comes
   * from the picture kept of it (taken now if it is out of date).
   */
  draw(stillMoving) {
    const r = this.renderer;
    if (stillMoving) this.stillDirty = true;
    // a multisampled frame has smooth edges of its own
    this.fringeWidth.value = this.antialias ? 0 : (FRINGE_PX * this.view.scale) / r.getPixelRatio();
    if (this.fringeMat) this.fringeMat.visible = !this.antialias;
    this.carried?.follow();
    // the kept picture is copied from the drawn frame, which a multisampled
    // (anti-aliased) frame cannot be everywhere: only cheap frames keep one
    if (!this.lifted.size || stillMoving || !this.root || this.antialias) {
      this.camera.layers.enableAll();
      this.camera.layers.disable(CARRIED);
      r.render(this.scene, this.camera);
      return;
    }
    if (this.stillDirty || !this.kept) {
      this.camera.layers.set(STILL);
      r.render(this.scene, this.camera);
      if (this.kept && !this.kept.fits()) this.dropStill();
      this.kept = this.kept || new KeptFrame(r);
      this.kept.take();
      this.stillDirty = false;
      r.clearDepth();
    } else {
      this.kept.put();
      this.stats.cached++;
    }
    r.autoClear = false;
    this.camera.layers.set(LIFTED);
    r.render(this.scene, this.camera);
    r.autoClear = true;
    this.camera.layers.enableAll();
  }

  /** Pieces still gliding into place? */
  settled() {
    return this.anims.size === 0 && this.meshes.every((m) => {
      const t = m.userData.target;
      return !t || (m.position.x === t.x && m.position.y === t.y && m.rotation.z === t.rot);
    });
  }

  /**
   * Takes the host's size as the canvas's; false when it is unchanged, or when the host is out
   * of sight (the home screen shows), where the last size seen stands.
   */
  measure() {
    const w = this.host.clientWidth;
    const h = this.host.clientHeight;
    if (!w || !h || (w === this.width && h === this.height)) return false;
    this.width = w;
    this.height = h;
    this.renderer.setSize(w, h, false);
    return true;
  }

  resize() {
    if (!this.measure()) return;
    // a new size keeps the framing the player has not changed (F11, resizes)
    if (this.state && this.autoFrame === 'table') this.fit();
    else if (this.state && this.autoFrame === 'start') this.showStart();
    else if (this.state && this.autoFrame === 'board') Object.assign(this.view, this.boardView());
    this.updateCamera();
  }

  updateCamera() {
    const { cx, cy, scale } = this.view;
    const c = this.camera;
    c.left = cx - (this.width / 2) * scale;
    c.right = cx + (this.width / 2) * scale;
    c.top = -cy + (this.height / 2) * scale;
    c.bottom = -cy - (this.height / 2) * scale;
    c.updateProjectionMatrix();
    this.stillDirty = true;
    this.requestRender();
  }

  screen() {
    return { width: this.width, height: this.height, inset: this.inset };
  }

  /** What F frames: the table, any piece hanging over it, the picture in the tray when shown. */
  frameBox() {
    const box = frameBox(this.state);
    return this.ghost?.visible ? unionBox(box, this.ghost.userData.box) : box;
  }

  /** The first view of a puzzle: the whole table, or readable pieces and the rest to pan to. */
  showStart() {
    Object.assign(this.view, startView(this.state, this.frameBox(), this.screen()));
    this.autoFrame = 'start';
    this.updateCamera();
  }

  /** Shows the whole table (board and tray), leaving room for the bars; `chosen` when the player asked. */
  fit(chosen = false) {
    Object.assign(this.view, fitView(this.frameBox(), this.screen()));
    this.autoFrame = 'table';
    if (chosen) this.keepsFit = true;
    this.updateCamera();
  }

  /** The view of the board alone, room left for the finished card below it. */
  boardView() {
    const { boardW, boardH } = this.state;
    const usableH = Math.max(50, this.height - this.inset.top - 120);
    const scale = Math.max((boardW * 1.15) / Math.max(50, this.width - 40), (boardH * 1.12) / usableH);
    return { cx: boardW / 2, cy: boardH / 2 - ((this.inset.top - 120) / 2) * scale, scale };
  }

  /** Glides the camera to show the board alone, for the finished picture. */
  focusBoard(ms = 900) {
    const to = this.boardView();
    const from = { ...this.view };
    this.autoFrame = 'board';
    this.animate(ms, (t) => {
      const e = t * t * (3 - 2 * t);
      this.view.scale = from.scale + (to.scale - from.scale) * e;
      this.view.cx = from.cx + (to.cx - from.cx) * e;
      this.view.cy = from.cy + (to.cy - from.cy) * e;
      this.updateCamera();
    });
  }

  screenToWorld(clientX, clientY) {
    const r = this.canvas.getBoundingClientRect();
    const { cx, cy, scale } = this.view;
    return { x: cx + (clientX - r.left - r.width / 2) * scale, y: cy + (clientY - r.top - r.height / 2) * scale };
  }

  worldToScreen(x, y) {
    const r = this.canvas.getBoundingClientRect();
    const { cx, cy, scale } = this.view;
    return { x: r.left + r.width / 2 + (x - cx) / scale, y: r.top + r.height / 2 + (y - cy) / scale };
  }

  panBy(dxPx, dyPx) {
    this.view.cx -= dxPx * this.view.scale;
    this.view.cy -= dyPx * this.view.scale;
    this.autoFrame = null;
    this.keepsFit = false;
    this.clampView();
    this.updateCamera();
  }

  /** Zooms about a point on screen, which stays over the same point of the table. */
  zoomAt(clientX, clientY, factor) {
    const t = this.frameBox();
    const maxScale = (Math.max(t.w, t.h) / Math.min(this.width, this.height)) * 2;
    const minScale = this.S / 400;
    const r = this.canvas.getBoundingClientRect();
    Object.assign(this.view, zoomView(this.view, this.screen(), clientX - r.left, clientY - r.top, factor, minScale, maxScale));
    this.autoFrame = null;
    this.keepsFit = false;
    this.clampView();
    this.updateCamera();
  }

  clampView() {
    Object.assign(this.view, clampView(this.view, this.frameBox(), this.screen()));
  }
}
