// The table drawn with three.js: an orthographic camera looking down at the
// board and tray, pieces as thin bevelled card with the photo on top, soft
// shadows, a faint ghost picture, and small animations. Rendering happens on
// demand only. World coordinates have y pointing down; three.js gets -y.

import * as THREE from 'three';
import { piecePath } from './core/cut.js';

/** Table colours the player can choose: the table, the board on it and the board's frame. */
export const TABLE_THEMES = {
  walnut: { name: 'Walnut', table: 0x2a180d, board: 0x1e1008, frame: 0x5b3b22 },
  slate: { name: 'Slate', table: 0x1f2a33, board: 0x141c22, frame: 0x3c4c58 },
  felt: { name: 'Green felt', table: 0x1d3b2a, board: 0x14281d, frame: 0x3f5e3a },
  linen: { name: 'Linen', table: 0xe9dfcc, board: 0xcfc2a8, frame: 0xa88f6a },
};
export const DEFAULT_THEME = 'walnut';
const GLOW = new THREE.Color(0xffc36b);
/** Glow of the pieces chosen with the keyboard. */
const SELECTED_GLOW = 0.32;

/**
 * What WebGL offers here: null when there is none, else the renderer name
 * and whether it is a software one (then we spare it anti-aliasing).
 */
export function probeWebGL() {
  try {
    const c = document.createElement('canvas');
    const gl = c.getContext('webgl2') || c.getContext('webgl');
    if (!gl) return null;
    const ext = gl.getExtension('WEBGL_debug_renderer_info');
    const renderer = String(gl.getParameter(ext ? ext.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    return { renderer, software: /llvmpipe|softpipe|swiftshader|software/i.test(renderer) };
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

export class TableView {
  constructor(host, { software = false } = {}) {
    this.host = host;
    this.canvas = document.createElement('canvas');
    this.canvas.className = 'table-canvas';
    host.appendChild(this.canvas);
    this.renderer = new THREE.WebGLRenderer({ canvas: this.canvas, antialias: !software, preserveDrawingBuffer: true, powerPreference: 'low-power' });
    this.renderer.setPixelRatio(software ? 1 : Math.min(window.devicePixelRatio || 1, 2));
    this.theme = TABLE_THEMES[DEFAULT_THEME];
    this.renderer.setClearColor(this.theme.table, 1);
    this.selected = new Set();
    this.scene = new THREE.Scene();
    this.camera = new THREE.OrthographicCamera(-1, 1, 1, -1, 1, 20000);
    this.camera.position.set(0, 0, 10000);
    this.scene.add(new THREE.AmbientLight(0xfff3e4, 1.55));
    const sun = new THREE.DirectionalLight(0xfff0dc, 2.0);
    sun.position.set(-0.6, 0.75, 1);
    this.scene.add(sun);
    this.view = { cx: 0, cy: 0, scale: 1 };
    this.width = 1;
    this.height = 1;
    this.meshes = [];
    this.anims = new Set();
    this.stats = { frames: 0, ms: 0 };
    this.frame = 0;
    this.inset = { top: 0, bottom: 0 };
    this.resizer = new ResizeObserver(() => this.resize());
    this.resizer.observe(host);
    this.resize();
  }

  dispose() {
    this.resizer.disconnect();
    cancelAnimationFrame(this.frame);
    this.clearPuzzle();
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
  }

  /** Colours the table with one of TABLE_THEMES (by key). */
  setTheme(key) {
    this.theme = TABLE_THEMES[key] || TABLE_THEMES[DEFAULT_THEME];
    this.renderer.setClearColor(this.theme.table, 1);
    this.boardMesh?.material.color.setHex(this.theme.board);
    this.frameMesh?.material.color.setHex(this.theme.frame);
    this.requestRender();
  }

  /** Builds every piece for a puzzle state and its picture. */
  setPuzzle(state, picture) {
    this.clearPuzzle();
    this.state = state;
    this.root = new THREE.Group();
    this.scene.add(this.root);
    const tex = new THREE.Texture(picture.source);
    tex.colorSpace = THREE.SRGBColorSpace;
    tex.anisotropy = Math.min(4, this.renderer.capabilities.getMaxAnisotropy());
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
    this.ghost = new THREE.Mesh(
      new THREE.PlaneGeometry(boardW, boardH),
      new THREE.MeshBasicMaterial({ map: tex, transparent: true, opacity: 0.22, depthWrite: false }),
    );
    this.ghost.position.set(boardW / 2, -boardH / 2, -0.5);
    this.ghost.visible = false;
    this.root.add(frame, board, this.ghost);

    const curveSegments = n > 150 ? 4 : n > 60 ? 6 : 8;
    const bevelSegments = n > 150 ? 1 : 2;
    const shadowNear = new THREE.MeshBasicMaterial({ color: 0x0b0502, transparent: true, opacity: 0.42, depthWrite: false });
    const shadowFar = new THREE.MeshBasicMaterial({ color: 0x0b0502, transparent: true, opacity: 0.2, depthWrite: false });
    this.shadowMats = [shadowNear, shadowFar];
    for (let i = 0; i < n; i++) {
      const col = i % state.cols;
      const row = Math.floor(i / state.cols);
      const shape = shapeOf(piecePath(state.cut, i));
      const geo = new THREE.ExtrudeGeometry(shape, {
        depth: this.T * 0.4,
        bevelEnabled: true,
        bevelThickness: this.T * 0.3,
        bevelSize: this.T * 0.8,
        bevelOffset: -this.T * 0.8,
        bevelSegments,
        curveSegments,
      });
      // the photo on every face, mapped by position on the board
      const pos = geo.attributes.position;
      const uv = geo.attributes.uv;
      for (let k = 0; k < pos.count; k++) {
        uv.setXY(k, (col * pw + pos.getX(k)) / boardW, 1 - (row * ph - pos.getY(k)) / boardH);
      }
      // pieces turn about the middle of their cell
      geo.translate(-pw / 2, ph / 2, this.T * 0.3);
      uv.needsUpdate = true;
      geo.computeVertexNormals();
      const mat = new THREE.MeshLambertMaterial({ map: tex, emissive: GLOW.clone(), emissiveIntensity: 0 });
      const mesh = new THREE.Mesh(geo, mat);
      const flat = new THREE.ShapeGeometry(shape, 3);
      flat.translate(-pw / 2, ph / 2, 0);
      const near = new THREE.Mesh(flat, shadowNear);
      const far = new THREE.Mesh(flat, shadowFar);
      near.position.set(S * 0.025, -S * 0.035, -0.05);
      far.position.set(S * 0.055, -S * 0.08, -0.06);
      mesh.add(near);
      // big puzzles get one shadow layer: half the draw calls
      if (n <= 100) mesh.add(far);
      mesh.userData = { i, near, far, lifted: false };
      this.meshes.push(mesh);
      this.root.add(mesh);
    }
    this.syncAll(true);
    this.fit();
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
    m.userData.near.visible = m.userData.far.visible = !p.placed;
    if (now) {
      m.position.set(x, y, z);
      m.rotation.z = cur + d;
    }
    this.placeShadows(m);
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
      this.meshes[i].userData.lifted = lifted;
      this.syncPiece(i, true);
    }
  }

  /** Pieces chosen with the keyboard glow softly until the choice changes. */
  setSelected(indices) {
    const old = this.selected;
    this.selected = new Set(indices);
    for (const i of old) if (this.meshes[i]) this.meshes[i].material.emissiveIntensity = this.baseGlow(i);
    for (const i of this.selected) if (this.meshes[i]) this.meshes[i].material.emissiveIntensity = this.baseGlow(i);
    this.requestRender();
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
    this.requestRender();
  }

  setGhost(on) {
    if (this.ghost) this.ghost.visible = on;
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

  /** Pulses a piece and outlines the spot where it belongs. */
  hint(i, x, y, ms = 2600) {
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
    this.anims.add({ start: performance.now(), ms, step });
    this.requestRender();
  }

  requestRender() {
    if (!this.frame) this.frame = requestAnimationFrame((t) => this.tick(t));
  }

  tick() {
    this.frame = 0;
    let busy = false;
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
    }
    for (const m of this.meshes) {
      const tg = m.userData.target;
      if (!tg) continue;
      const p = m.position;
      const dx = tg.x - p.x;
      const dy = tg.y - p.y;
      if (Math.abs(dx) + Math.abs(dy) < 0.05) p.set(tg.x, tg.y, tg.z);
      else {
        p.set(p.x + dx * k, p.y + dy * k, tg.z);
        busy = true;
      }
      const dr = tg.rot - m.rotation.z;
      if (Math.abs(dr) < 1e-3) m.rotation.z = tg.rot;
      else {
        m.rotation.z += dr * k;
        busy = true;
      }
    }
    const t0 = performance.now();
    this.renderer.render(this.scene, this.camera);
    this.stats.frames++;
    this.stats.ms += performance.now() - t0;
    if (busy) this.requestRender();
    else this.lastTick = 0;
  }

  /** Pieces still gliding into place? */
  settled() {
    return this.anims.size === 0 && this.meshes.every((m) => {
      const t = m.userData.target;
      return !t || (m.position.x === t.x && m.position.y === t.y && m.rotation.z === t.rot);
    });
  }

  resize() {
    const w = Math.max(1, this.host.clientWidth);
    const h = Math.max(1, this.host.clientHeight);
    const first = this.width === 1;
    this.width = w;
    this.height = h;
    this.renderer.setSize(w, h, false);
    if (first && this.state) this.fit();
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
    this.requestRender();
  }

  /** Shows the whole table (board and tray), leaving room for the bars. */
  fit() {
    const t = this.state.table;
    const top = this.inset.top;
    const bottom = this.inset.bottom;
    const usableH = Math.max(50, this.height - top - bottom);
    const scale = Math.max(t.w / Math.max(50, this.width - 24), t.h / (usableH - 12)) * 1.02;
    this.view.scale = scale;
    this.view.cx = t.x + t.w / 2;
    // shift so the table is centred in the space between the bars
    this.view.cy = t.y + t.h / 2 - ((top - bottom) / 2) * scale;
    this.updateCamera();
  }

  /** Glides the camera to show the board alone, for the finished picture. */
  focusBoard(ms = 900) {
    const { boardW, boardH } = this.state;
    const usableH = Math.max(50, this.height - this.inset.top - 120);
    const to = Math.max((boardW * 1.15) / Math.max(50, this.width - 40), (boardH * 1.12) / usableH);
    const from = { ...this.view };
    const cx = boardW / 2;
    const cy = boardH / 2 - ((this.inset.top - 120) / 2) * to;
    this.animate(ms, (t) => {
      const e = t * t * (3 - 2 * t);
      this.view.scale = from.scale + (to - from.scale) * e;
      this.view.cx = from.cx + (cx - from.cx) * e;
      this.view.cy = from.cy + (cy - from.cy) * e;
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
    this.clampView();
    this.updateCamera();
  }

  zoomAt(clientX, clientY, factor) {
    const before = this.screenToWorld(clientX, clientY);
    const t = this.state.table;
    const maxScale = (Math.max(t.w, t.h) / Math.min(this.width, this.height)) * 2;
    const minScale = this.S / 400;
    this.view.scale = Math.min(maxScale, Math.max(minScale, this.view.scale / factor));
    const after = this.screenToWorld(clientX, clientY);
    this.view.cx += before.x - after.x;
    this.view.cy += before.y - after.y;
    this.clampView();
    this.updateCamera();
  }

  clampView() {
    const t = this.state.table;
    this.view.cx = Math.min(t.x + t.w, Math.max(t.x, this.view.cx));
    this.view.cy = Math.min(t.y + t.h, Math.max(t.y, this.view.cy));
  }
}
