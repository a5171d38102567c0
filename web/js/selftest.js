// Self-test, active with ?selftest in the address. Plays a real 24-piece
// game with turned pieces through the same pointer and key paths a player
// uses, checks snapping, turning, undo, keyboard play, pause, a lasso
// selection, holders, hints, gathering, saving, resuming, completion and
// records, takes snapshots on the way, and reports to the app. Every step has its own time limit and the whole run has one,
// so it always finishes.

import { post, isNative } from './store.js';

const ACTIVE = /(^|[?&])selftest\b/.test(location.search.slice(1));
// well inside the app's own 420 s watchdog; a loaded machine (CI, several builds) needs the room
const RUN_LIMIT_MS = 240000;
/** The pieces of the game the run plays. */
const N = 24;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

async function until(test, ms, what) {
  const end = performance.now() + ms;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (performance.now() > end) throw new Error(`waiting for ${what} took over ${ms} ms`);
    await sleep(40);
  }
}

function check(cond, text) {
  if (!cond) throw new Error(text);
}

const result = { ok: false, platform: 'mac', steps: [], errors: [], snaps: [] };

function note(text) {
  console.log(`[selftest] ${text}`);
  return post({ action: 'selftest', kind: 'log', text }).catch(() => {});
}

let runStart = performance.now();
/** Time spent taking snapshots so far: a step's limit does not count it. */
let snapTime = 0;
/** Snapshots stay outside the steps' limits but inside the run's. */
async function snap(name) {
  await settle();
  const left = RUN_LIMIT_MS - (performance.now() - runStart) - 6000;
  if (left < 1000) {
    await note(`snapshot ${name} skipped: out of time`);
    result.snaps.push({ name, ok: false });
    return;
  }
  const t0 = performance.now();
  const ok = await withTimeout(post({ action: 'selftest', kind: 'snap', name }), Math.min(21000, left), `snapshot ${name}`).catch((err) => {
    note(`snapshot ${name} failed: ${err.message}`);
    return false;
  });
  snapTime += performance.now() - t0;
  result.snaps.push({ name, ok: ok === true });
}

/** Runs `body` within `ms` of its own time: snapshots taken inside it are not counted. */
function withinStepLimit(body, ms, what) {
  const snapsBefore = snapTime;
  const t0 = performance.now();
  let timer;
  return Promise.race([
    Promise.resolve().then(body),
    new Promise((_, reject) => {
      const wait = () => {
        const left = ms - (performance.now() - t0 - (snapTime - snapsBefore));
        if (left <= 0) reject(new Error(`${what} timed out after ${ms} ms`));
        else timer = setTimeout(wait, left);
      };
      wait();
    }),
  ]).finally(() => clearTimeout(timer));
}

async function runStep(name, ms, body) {
  const t0 = performance.now();
  try {
    await withinStepLimit(body, ms, name);
    result.steps.push({ name, ok: true, ms: Math.round(performance.now() - t0) });
    await note(`ok   ${name} (${Math.round(performance.now() - t0)} ms)`);
    return true;
  } catch (err) {
    result.steps.push({ name, ok: false, ms: Math.round(performance.now() - t0), error: String(err.message || err) });
    result.errors.push(`${name}: ${err.message || err}`);
    await note(`FAIL ${name}: ${err.message || err}`);
    return false;
  }
}

// -------------------------------------------------------------- game access
const P = () => window.Pomelyn;
const game = () => P().debug.game;
const view = () => P().debug.view;
const pieces = () => game().state.pieces;

async function settle(ms = 1500) {
  const end = performance.now() + ms;
  while (view() && !view().settled() && performance.now() < end) await frame();
  await frame();
  await frame();
}

/** A point on screen that grabs piece i (its own top-most spot). */
function grabPoint(i) {
  const g = game();
  const p = pieces()[i];
  const { pw, ph } = g.state;
  for (const [fx, fy] of [[0.5, 0.5], [0.35, 0.35], [0.65, 0.65], [0.35, 0.65], [0.65, 0.35], [0.5, 0.25], [0.5, 0.75], [0.25, 0.5], [0.75, 0.5]]) {
    const wx = p.x + pw * fx;
    const wy = p.y + ph * fy;
    if (g.hitTest(wx, wy) === i) return { ...view().worldToScreen(wx, wy), wx, wy };
  }
  return null;
}

let pointerSeq = 10;
/** Drags piece i so that its cell corner lands on (tx, ty) in world units. */
async function dragPiece(i, tx, ty) {
  let grab = grabPoint(i);
  if (!grab) {
    // something lies on top of it: fit the view and try again
    P().menu('fit');
    await settle();
    grab = grabPoint(i);
  }
  check(grab, `piece ${i} cannot be grabbed`);
  const p = pieces()[i];
  const end = view().worldToScreen(grab.wx + (tx - p.x), grab.wy + (ty - p.y));
  const canvas = view().canvas;
  const id = ++pointerSeq;
  const ev = (type, x, y, buttons) =>
    new PointerEvent(type, { bubbles: true, cancelable: true, composed: true, pointerId: id, pointerType: 'mouse', isPrimary: true, clientX: x, clientY: y, button: 0, buttons });
  canvas.dispatchEvent(ev('pointerdown', grab.x, grab.y, 1));
  const steps = 6;
  for (let k = 1; k <= steps; k++) {
    const t = k / steps;
    canvas.dispatchEvent(ev('pointermove', grab.x + (end.x - grab.x) * t, grab.y + (end.y - grab.y) * t, 1));
    await sleep(12);
  }
  canvas.dispatchEvent(ev('pointerup', end.x, end.y, 0));
  await sleep(12);
}

/** Right-clicks piece i: turns it a quarter clockwise. */
function rightClick(i) {
  const grab = grabPoint(i);
  check(grab, `piece ${i} cannot be right-clicked`);
  const id = ++pointerSeq;
  const opts = { bubbles: true, cancelable: true, composed: true, pointerId: id, pointerType: 'mouse', isPrimary: true, clientX: grab.x, clientY: grab.y, button: 2, buttons: 2 };
  view().canvas.dispatchEvent(new PointerEvent('pointerdown', opts));
  view().canvas.dispatchEvent(new PointerEvent('pointerup', { ...opts, buttons: 0 }));
}

/** Turns piece i upright with right-clicks, checking each quarter turn. */
function upright(i) {
  for (let k = 0; k < 4 && pieces()[i].r; k++) {
    const r = pieces()[i].r;
    rightClick(i);
    check(pieces()[i].r === (r + 1) % 4, `right-click turned piece ${i} from ${r} to ${pieces()[i].r}`);
  }
  check(pieces()[i].r === 0, `piece ${i} is not upright`);
}

/** A key press where the player's focus is (the board, or the page). */
function press(key, opts = {}, target = document.activeElement || document.body) {
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...opts }));
}

const spoken = () => document.querySelector('#announce').textContent;

/** A pointer event on the table canvas, as a mouse would send it. */
function pointer(type, id, x, y, buttons) {
  view().canvas.dispatchEvent(new PointerEvent(type, {
    bubbles: true, cancelable: true, composed: true, pointerId: id, pointerType: 'mouse', isPrimary: true, clientX: x, clientY: y, button: 0, buttons,
  }));
}

async function storedGame(id) {
  const text = await post({ action: 'store', op: 'get', key: `game:${id}` });
  return typeof text === 'string' ? JSON.parse(text) : null;
}

function home(i) {
  const s = game().state;
  return { x: (i % s.cols) * s.pw, y: Math.floor(i / s.cols) * s.ph };
}

function placedCount() {
  return pieces().filter((p) => p.placed).length;
}

/** Puts every listed piece near its home (a little off, so snapping matters). */
async function solvePieces(list) {
  for (const i of list) {
    if (pieces()[i].placed) continue;
    upright(i);
    const h = home(i);
    await dragPiece(i, h.x + 6, h.y - 5);
    check(pieces()[i].placed, `piece ${i} did not snap into place`);
    const at = pieces()[i];
    check(at.x === h.x && at.y === h.y, `piece ${i} snapped to (${at.x}, ${at.y}), not (${h.x}, ${h.y})`);
  }
}

function testPhoto(type = 'image/png') {
  const c = document.createElement('canvas');
  c.width = 960;
  c.height = 720;
  const ctx = c.getContext('2d');
  const g = ctx.createLinearGradient(0, 0, 960, 720);
  g.addColorStop(0, '#2f7fb5');
  g.addColorStop(0.5, '#f2c14e');
  g.addColorStop(1, '#d1495b');
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, 960, 720);
  const colours = ['#fdf6e3', '#264653', '#2a9d8f', '#e76f51', '#8ab17d', '#6d597a'];
  for (let k = 0; k < 24; k++) {
    ctx.fillStyle = colours[k % colours.length];
    ctx.beginPath();
    ctx.arc(60 + ((k * 173) % 860), 60 + ((k * 97) % 620), 30 + ((k * 37) % 70), 0, Math.PI * 2);
    ctx.fill();
  }
  ctx.fillStyle = '#1d120a';
  ctx.font = 'bold 120px sans-serif';
  ctx.fillText('Pomelyn', 220, 400);
  return c.toDataURL(type, 0.9).split(',')[1];
}

/** The file of a `width` × `height` picture that `paint` draws, encoded as `type`. */
async function paintedFile(width, height, type, paint) {
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  paint(c.getContext('2d'));
  return new Uint8Array(await (await fetch(c.toDataURL(type, 0.95))).arrayBuffer());
}

/**
 * A 64 × 48 JPEG, red in its top-left quarter and blue elsewhere, marked (EXIF orientation 6)
 * to be shown turned a quarter clockwise: upright it is 48 × 64, red in the top-right corner.
 */
async function turnedJpeg() {
  const jpeg = await paintedFile(64, 48, 'image/jpeg', (ctx) => {
    ctx.fillStyle = '#0000ff';
    ctx.fillRect(0, 0, 64, 48);
    ctx.fillStyle = '#ff0000';
    ctx.fillRect(0, 0, 32, 24);
  });
  // big-endian TIFF header, one IFD entry: tag 0x0112 (orientation), SHORT, 1 value, 6
  const exif = [0x45, 0x78, 0x69, 0x66, 0, 0, 0x4d, 0x4d, 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0];
  const app1 = [0xff, 0xe1, 0, exif.length + 2, ...exif];
  const at = 4 + ((jpeg[4] << 8) | jpeg[5]); // after the JFIF segment that follows the start marker
  return new Uint8Array([...jpeg.subarray(0, at), ...app1, ...jpeg.subarray(at)]);
}

/** A copy of a PNG or JPEG file whose header claims `width` × `height` pixels. */
function claimingSize(bytes, width, height) {
  const b = bytes.slice();
  const view = new DataView(b.buffer);
  if (b[0] === 0x89) {
    view.setUint32(16, width); // IHDR
    view.setUint32(20, height);
    return b;
  }
  for (let i = 2; i + 9 < b.length; i += 2 + view.getUint16(i + 2)) {
    if (b[i + 1] === 0xc0 || b[i + 1] === 0xc2) {
      view.setUint16(i + 5, height);
      view.setUint16(i + 7, width);
      return b;
    }
  }
  throw new Error('no frame header');
}

/** The colour at (x, y) of a stored picture (a data URL), as [r, g, b]. */
async function storedColour(data, x, y) {
  const img = new Image();
  img.src = data;
  await img.decode();
  const c = document.createElement('canvas');
  c.width = img.naturalWidth;
  c.height = img.naturalHeight;
  const ctx = c.getContext('2d');
  ctx.drawImage(img, 0, 0);
  return [...ctx.getImageData(x, y, 1, 1).data.slice(0, 3)];
}

// ---------------------------------------------------------------- the steps
/**
 * A step of the run: its name as the log shows it, its time limit, its body, and (for a step the
 * rest needs) whether the run can go on after it.
 */
const step = (name, ms, body, needed = null) => ({ name, ms, body, needed });
/** A snapshot of the window, `after` ms from the step before. */
const snapshot = (name, after = 0) => ({ snap: name, after });

// Each step plays one part of a game and checks what the player would see; `shared` carries what
// the steps before it found (the photo, the game, the state at half time).

const pageReady = step('page ready', 15000, async () => {
  await until(() => !!window.Pomelyn?.whenReady, 10000, 'the page script');
  await P().whenReady;
  check(typeof P().UI.addPhotoData === 'function' && typeof P().UI.flush === 'function' && typeof P().menu === 'function', 'Pomelyn API incomplete');
  check(document.querySelectorAll('#sample-list .tile').length >= 3, 'fewer than three samples');
}, (ok) => ok);

const settingsWithoutHaptics = step('settings offer no haptics where the app has none', 15000, async () => {
  const desk = window.POMELYN_DESKTOP;
  if (isNative) check(desk && desk.haptics === false && typeof desk.reducedMotion === 'boolean', 'the app did not tell the page about the desktop');
  P().menu('prefs');
  check(!document.querySelector('#dialog-prefs').hidden, 'Settings did not open');
  const haptics = document.querySelector('#pref-haptics').closest('label');
  check(haptics.hidden === (desk?.haptics === false), `the Haptics switch is ${haptics.hidden ? 'hidden' : 'shown'}`);
  P().menu('home');
  check(document.querySelector('#dialog-prefs').hidden, 'Settings did not close');
});

const addPhoto = step('add a photo', 10000, async (shared) => {
  shared.photoId = await P().UI.addPhotoData('Selftest colours.png', testPhoto(), 'image/png');
  check(typeof shared.photoId === 'string', 'no photo id');
  await until(() => document.querySelector(`#photo-list .tile[data-photo="${shared.photoId}"]`), 4000, 'the photo tile');
  // a photo opened with the app goes straight to the new-puzzle dialog, Start ready
  check(!document.querySelector('#dialog-start').hidden, 'the new-puzzle dialog did not open for the photo');
  check(document.querySelector('#start-title').textContent === 'Selftest colours', `the dialog is for ${document.querySelector('#start-title').textContent}`);
  check(document.activeElement === document.querySelector('#start-go'), 'Start is not the default button');
  press('Escape', {}, window);
  check(document.querySelector('#dialog-start').hidden, 'Escape did not close the dialog');
  const stored = await post({ action: 'store', op: 'get', key: `photo:${shared.photoId}` });
  if (isNative) check(typeof stored === 'string' && stored.startsWith('data:image/jpeg;base64,'), 'photo not stored as JPEG');
});

const cutOffPhotoRefused = step('a cut-off photo is refused', 15000, async () => {
  const whole = testPhoto('image/jpeg');
  const cut = btoa(atob(whole).slice(0, 3000));
  const before = (await post({ action: 'store', op: 'keys', key: 'photo:' })) || [];
  let refused = false;
  await P().UI.addPhotoData('Cut off.jpg', cut, 'image/jpeg').catch(() => {
    refused = true;
  });
  check(refused, 'a JPEG cut off after 3000 bytes was added');
  const after = (await post({ action: 'store', op: 'keys', key: 'photo:' })) || [];
  check(after.length === before.length, 'the cut-off photo left something in the store');
  const id = await P().UI.addPhotoData('Whole.jpg', whole, 'image/jpeg');
  check(typeof id === 'string', 'the whole JPEG was refused');
  await post({ action: 'store', op: 'set', key: `photo:${id}` });
  await post({ action: 'store', op: 'set', key: `thumb:${id}` });
});

const photoByURL = step('a photo by URL: upright, smooth when scaled down, refused when cut off', 20000, async () => {
  const forget = (id) => Promise.all([`photo:${id}`, `thumb:${id}`].map((key) => post({ action: 'store', op: 'set', key })));
  const byURL = async (name, bytes, mime) => {
    const url = URL.createObjectURL(new Blob([bytes], { type: mime }));
    try {
      return await P().UI.addPhotoURL(name, url, mime);
    } finally {
      URL.revokeObjectURL(url);
    }
  };
  const turned = await turnedJpeg();
  const id = await byURL('Turned.jpg', turned, 'image/jpeg');
  if (isNative) {
    const record = JSON.parse(await post({ action: 'store', op: 'get', key: `thumb:${id}` }));
    check(record.w === 48 && record.h === 64, `a photo turned by its EXIF orientation came out ${record.w} x ${record.h}`);
    const data = await post({ action: 'store', op: 'get', key: `photo:${id}` });
    const [topRight, topLeft] = [await storedColour(data, 40, 8), await storedColour(data, 8, 8)];
    check(topRight[0] > 200 && topRight[2] < 60 && topLeft[2] > 200, `the turned photo is not upright: ${topRight} / ${topLeft}`);
  }
  await forget(id);

  // 1-pixel stripes, 4400 wide: scaled to 2048 they must come out an even grey, not moiré
  const stripes = await paintedFile(4400, 32, 'image/png', (ctx) => {
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, 4400, 32);
    ctx.fillStyle = '#000';
    for (let x = 0; x < 4400; x += 2) ctx.fillRect(x, 0, 1, 32);
  });
  const striped = await byURL('Stripes.png', stripes, 'image/png');
  if (isNative) {
    const data = await post({ action: 'store', op: 'get', key: `photo:${striped}` });
    const greys = [];
    for (let x = 100; x < 1900; x += 37) greys.push((await storedColour(data, x, 7))[0]);
    const spread = Math.max(...greys) - Math.min(...greys);
    check(spread < 40, `fine stripes scaled down show moiré: greys from ${Math.min(...greys)} to ${Math.max(...greys)}`);
  }
  await forget(striped);

  // refused before decoding: a picture claiming 20000 × 20000 pixels would take 1.6 GB
  for (const [name, bytes, mime, why] of [
    ['Cut.jpg', turned.subarray(0, turned.length - 40), 'image/jpeg', /./],
    ['Cut.png', stripes.subarray(0, stripes.length - 20), 'image/png', /./],
    ['Huge.jpg', claimingSize(turned, 20000, 20000), 'image/jpeg', /too large/],
    ['Huge.png', claimingSize(stripes, 20000, 20000), 'image/png', /too large/],
  ]) {
    const before = (await post({ action: 'store', op: 'keys', key: 'photo:' })) || [];
    let refusal = null;
    await byURL(name, bytes, mime).catch((err) => {
      refusal = String(err?.message || err);
    });
    check(refusal !== null, `${name} was added`);
    check(why.test(refusal), `${name} was refused for another reason: ${refusal}`);
    const after = (await post({ action: 'store', op: 'keys', key: 'photo:' })) || [];
    check(after.length === before.length, `${name} left something in the store`);
  }
  press('Escape', {}, window);
});

const startPuzzle = step(`start a ${N}-piece puzzle with turned pieces`, 20000, async (shared) => {
  document.querySelector(`#photo-list .tile[data-photo="${shared.photoId}"]`).click();
  check(!document.querySelector('#dialog-start').hidden, 'start dialog did not open');
  check(document.activeElement === document.querySelector('#start-go'), 'Start is not the default button');
  // every size shows the exact count it gives for this 4:3 photo
  const sizes = [...document.querySelectorAll('#start-sizes [data-count]')];
  const counts = sizes.map((b) => Number(b.textContent));
  check(counts[0] === 24 && counts.at(-1) >= 950 && counts.at(-1) <= 1000, `sizes offered: ${counts.join(', ')}`);
  check(counts.every((c, k) => k === 0 || c > counts[k - 1]), 'sizes are not in order');
  sizes[0].click();
  check(/^24 pieces, 6 across and 4 down$/.test(document.querySelector('#start-grid').textContent), `grid text: ${document.querySelector('#start-grid').textContent}`);
  document.querySelector('#start-style').value = 'classic';
  document.querySelector('#start-rotate').checked = true;
  // Enter starts it from the chosen size, where the dialog puts the focus
  const chosen = document.querySelector('#start-sizes [aria-checked="true"]');
  chosen.focus();
  chosen.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  await until(() => game()?.meta && P().debug.screen() === 'game', 15000, 'the puzzle');
  shared.gameId = game().meta.id;
  shared.S = Math.min(game().state.pw, game().state.ph);
  check(pieces().length === N, `expected ${N} pieces, got ${pieces().length}`);
  check(placedCount() === 0, 'pieces start on the board');
  check(game().state.rotate && pieces().some((p) => p.r), 'no piece starts turned');
  if (isNative) {
    // the app names the GPU before the page runs; a software one gets the cheap drawing at once
    const gl = window.POMELYN_GL;
    check(gl && typeof gl.software === 'boolean' && typeof gl.renderer === 'string' && gl.renderer, 'the app did not tell the page about the GPU');
    await note(`GPU: ${gl.renderer}${gl.software ? ' (software)' : ''}`);
    const q = view().budget.settings;
    if (gl.software) check(!q.antialias && q.maxPixelRatio === 1 && !view().antialias, 'software GL was given the costly drawing');
  }
  await settle();
}, (ok, shared) => !!shared.gameId);

const menuWords = step('menu words', 15000, async () => {
  const M = P().menu;
  // the picture shows whole from the first press, never as an empty frame
  const preview = document.querySelector('#preview');
  const img = preview.querySelector('img');
  // a picture drawn on a canvas is shown as that canvas
  const whole = () => {
    const canvas = preview.querySelector('canvas');
    return canvas ? canvas.width > 0 && img.hidden : img.complete && img.naturalWidth > 0;
  };
  const seen = new MutationObserver(() => {
    if (!preview.hidden && !whole()) seen.empty = true;
  });
  seen.observe(preview, { attributes: true, attributeFilter: ['hidden'] });
  M('preview');
  await until(() => !preview.hidden, 4000, 'the picture');
  seen.disconnect();
  check(!seen.empty, 'the picture showed an empty frame');
  M('preview');
  check(preview.hidden, 'preview did not close');
  M('edges');
  check(game().edgesOnly, 'edges did not switch on');
  const hidden = view().meshes.filter((m) => !m.visible).length;
  check(hidden === 8, `edges only should hide the 8 inner pieces, hid ${hidden}`);
  M('edges');
  check(view().meshes.every((m) => m.visible), 'edges did not switch off');
  const before = pieces().map((p) => `${p.x},${p.y}`).join(';');
  M('tidy');
  check(pieces().map((p) => `${p.x},${p.y}`).join(';') !== before, 'tidy moved nothing');
  check(pieces().every((p) => !p.placed), 'tidy placed pieces');
  M('hint');
  check(view().anims.size > 0, 'hint showed nothing');
  M('ghost');
  check(game().ghostOn && view().ghost.visible, 'the picture in the tray did not show');
  const lid = view().ghost.userData.box;
  check(lid.x + lid.w <= 0 && lid.y >= 0 && lid.y + lid.h <= game().state.boardH, 'the picture does not lie in the tray beside the board');
  M('ghost');
  check(!view().ghost.visible, 'the picture in the tray did not hide');
  view().zoomAt(400, 400, 2);
  const zoomed = view().view.scale;
  M('fit');
  check(view().view.scale > zoomed, 'fit did not zoom out');
  // a window that changes size (F11, a resize) is framed again as F does,
  // unless the player has zoomed
  const table = document.querySelector('#table');
  const fitted = view().view.scale;
  table.style.right = '500px';
  await until(() => view().width < 1000, 3000, 'the narrower table');
  const refit = view().view.scale;
  check(refit > fitted, 'a narrower window kept the old zoom');
  M('fit');
  check(Math.abs(view().view.scale - refit) < 1e-9, 'the narrower window was framed otherwise than F frames it');
  view().zoomAt(500, 400, 1.5);
  const mine = { ...view().view };
  table.style.right = '';
  await until(() => view().width > 1000, 3000, 'the wider table');
  check(view().view.scale === mine.scale && view().view.cx === mine.cx, 'a resize undid the player’s zoom');
  M('fit');
  // a piece hanging over the table's side is brought back into view by F
  const stray = pieces()[11];
  const was = { x: stray.x, y: stray.y };
  stray.x = game().state.table.x - game().state.pw * 0.8;
  view().syncPiece(11, true);
  M('fit');
  const left = view().worldToScreen(stray.x - game().state.pw * 0.3, stray.y);
  check(left.x >= 0, `F left a piece outside the window (${Math.round(left.x)} px)`);
  Object.assign(stray, was);
  view().syncPiece(11, true);
  M('fit');
  M('prefs');
  check(!document.querySelector('#dialog-prefs').hidden, 'settings did not open');
  // a light table, kept in the settings
  document.querySelector('#pref-table [data-table="linen"]').click();
  check(document.body.dataset.table === 'linen' && view().theme.name === 'Linen', 'the table colour did not change');
  check(P().debug.settings.table === 'linen', 'the table colour is not in the settings');
  document.querySelector('#dialog-prefs [data-close]').click();
  check(document.querySelector('#dialog-prefs').hidden, 'settings did not close');
  // the file picker must not really open during the run
  const input = document.querySelector('#file-input');
  let opened = false;
  input.click = () => {
    opened = true;
  };
  M('addPhoto');
  delete input.click;
  check(opened, 'addPhoto did not open the file input');
  // letter keys reach the same words
  press('g', {}, window);
  check(game().ghostOn, 'G key did nothing');
  press('G', {}, window);
  check(!game().ghostOn, 'second G key did nothing');
  await settle();
});

const turning = step('turning: right-click and R turn, only upright pieces snap', 15000, async (shared) => {
  upright(0);
  const a = pieces()[0];
  for (let k = 0; k < 4 && pieces()[1].r !== 3; k++) rightClick(1);
  check(pieces()[1].r === 3, 'right-clicks did not turn piece 1');
  // turned, it lies next to piece 0 without joining
  shared.dragged.from = { x: pieces()[1].x, y: pieces()[1].y };
  await dragPiece(1, a.x + game().state.pw + 5, a.y - 4);
  check(pieces()[1].g !== pieces()[0].g, 'a turned piece joined');
  // R turns the piece under the pointer; once upright it snaps where it lies
  document.activeElement?.blur?.();
  const grab = grabPoint(1);
  view().canvas.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: grab.x, clientY: grab.y, pointerId: 1, pointerType: 'mouse' }));
  press('r', {}, window);
  check(pieces()[1].r === 0, 'R did not turn piece 1 upright');
  check(pieces()[1].g === pieces()[0].g, 'piece 1 did not snap once upright');
  check(Math.abs(pieces()[1].x - pieces()[0].x - game().state.pw) < 1e-6, 'joined pieces are not aligned');
  await settle();
});

const undoSteps = step('undo: Z and Ctrl+Z take back several steps', 10000, async (shared) => {
  const depth = game().undoStack.size;
  check(depth >= 3, `only ${depth} undo steps recorded`);
  press('z', {}, window);
  check(pieces()[1].g !== pieces()[0].g, 'Z did not split the join');
  check(pieces()[1].r === 3, 'Z did not turn the piece back');
  press('z', { ctrlKey: true }, window);
  check(game().undoStack.size === depth - 2, 'Ctrl+Z did not take a second step');
  const p1 = pieces()[1];
  check(Math.abs(p1.x - shared.dragged.from.x) < 1e-6 && Math.abs(p1.y - shared.dragged.from.y) < 1e-6, 'Ctrl+Z did not take back the drag');
  // and the same moves again: turn upright, drop next to piece 0
  upright(1);
  const a = pieces()[0];
  await dragPiece(1, a.x + game().state.pw + 5, a.y - 4);
  check(pieces()[1].g === pieces()[0].g, 'pieces 0 and 1 did not join');
  // a far drop must not join
  upright(2);
  upright(3);
  const b = pieces()[2];
  await dragPiece(3, b.x + game().state.pw * 1.6, b.y + game().state.ph * 0.9);
  check(pieces()[3].g !== pieces()[2].g, 'pieces joined from too far away');
  await settle();
});

const twoFingerTwist = step('a two-finger twist turns the piece one finger holds', 10000, async () => {
  // a second finger turning around the first turns the piece it holds
  const r4 = pieces()[4].r;
  const hold = grabPoint(4);
  check(hold, 'piece 4 cannot be touched');
  const touch = (type, id, x, y) => new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: id, pointerType: 'touch', isPrimary: id === 901, clientX: x, clientY: y, button: 0, buttons: type === 'pointerup' ? 0 : 1 });
  const host = view().canvas;
  host.dispatchEvent(touch('pointerdown', 901, hold.x, hold.y));
  host.dispatchEvent(touch('pointerdown', 902, hold.x + 80, hold.y));
  for (let k = 1; k <= 6; k++) {
    const a = (k / 6) * (Math.PI / 2);
    window.dispatchEvent(touch('pointermove', 902, hold.x + 80 * Math.cos(a), hold.y + 80 * Math.sin(a)));
    await frame();
  }
  window.dispatchEvent(touch('pointerup', 902, hold.x, hold.y + 80));
  window.dispatchEvent(touch('pointerup', 901, hold.x, hold.y));
  check(pieces()[4].r === (r4 + 1) % 4, `a quarter twist turned piece 4 from ${r4} to ${pieces()[4].r}`);
  await settle();
});

const keyboardPlay = step('keyboard play: choose, move and drop with keys, spoken aloud', 20000, async (shared) => {
  const board = view().host;
  board.focus();
  check(document.activeElement === board, 'the board cannot take the focus');
  await until(() => /Puzzle board: 24 pieces/.test(spoken()), 2000, 'the board to be announced');
  // Tab walks the loose pieces until it reaches piece 6
  const target = 6;
  for (let k = 0; k < N && game().selected !== pieces()[target].g; k++) press('Tab');
  check(game().selected === pieces()[target].g, 'Tab never reached piece 6');
  await until(() => /piece.*of \d+\./i.test(spoken()), 2000, 'the selection to be announced');
  // R turns the chosen piece
  for (let k = 0; k < 4 && pieces()[target].r; k++) press('r');
  check(pieces()[target].r === 0, 'R did not turn the chosen piece');
  // picked up and put back with Escape
  const start = { x: pieces()[target].x, y: pieces()[target].y };
  press('Enter');
  check(game().held, 'Enter did not pick the piece up');
  press('ArrowRight');
  press('ArrowRight');
  check(Math.abs(pieces()[target].x - start.x - shared.S / 2) < 1e-6, 'arrows did not move the piece a quarter each');
  if (isNative) {
    // a quit while the piece is held saves it where it was picked up
    await P().UI.flush();
    const held = (await storedGame(shared.gameId)).pieces[target];
    check(Math.abs(held[0] - start.x) < 0.2 && Math.abs(held[1] - start.y) < 0.2, 'a save while a piece was held kept it halfway');
  }
  press('Escape');
  check(!game().held && pieces()[target].x === start.x && pieces()[target].y === start.y, 'Escape did not put the piece back');
  // Space pauses from the board, and the board has the focus again after
  press(' ');
  check(game().paused && !document.querySelector('#paused').hidden, 'Space on the board did not pause');
  const clock = game().elapsed();
  await sleep(200);
  check(game().elapsed() === clock, 'the clock ran during the pause');
  press(' ');
  check(!game().paused && document.activeElement === board, 'Space did not carry on, back on the board');
  // carried home with whole-piece and quarter steps, then dropped
  press('Enter');
  check(game().held, 'Enter did not pick the piece up');
  const h = home(target);
  for (const [axis, plus, minus] of [['x', 'ArrowRight', 'ArrowLeft'], ['y', 'ArrowDown', 'ArrowUp']]) {
    for (let k = 0; k < 60; k++) {
      const d = h[axis] - pieces()[target][axis];
      if (Math.abs(d) < shared.S / 8) break;
      press(d > 0 ? plus : minus, { shiftKey: Math.abs(d) >= shared.S });
    }
  }
  press('Enter');
  check(pieces()[target].placed, 'the keyboard drop did not place the piece');
  await until(() => /In place/.test(spoken()), 2000, 'the drop to be announced');
  board.blur();
  await settle();
});

const saveDuringDrag = step('a save during or right after a drag holds whole moves', 15000, async (shared) => {
  P().menu('fit');
  await settle();
  const i = [4, 5, 6, 7].find((k) => pieces()[k].g === k && !pieces()[k].placed);
  const grab = grabPoint(i);
  check(grab, `piece ${i} cannot be grabbed`);
  const start = { x: pieces()[i].x, y: pieces()[i].y };
  const to = view().worldToScreen(game().state.boardW / 2, game().state.boardH / 2);
  const dir = { x: Math.sign(to.x - grab.x) * 25, y: Math.sign(to.y - grab.y) * 10 };
  const id = ++pointerSeq;
  const savedAt = async () => {
    await P().UI.flush();
    const d = await storedGame(shared.gameId);
    return { x: d.pieces[i][0], y: d.pieces[i][1] };
  };
  const near = (a, b) => Math.abs(a.x - b.x) < 0.2 && Math.abs(a.y - b.y) < 0.2;
  pointer('pointerdown', id, grab.x, grab.y, 1);
  for (let k = 1; k <= 4; k++) pointer('pointermove', id, grab.x + dir.x * k, grab.y + dir.y * k, 1);
  check(near(await savedAt(), start), 'a quit in the middle of a drag saved the piece halfway');
  await frame();
  await frame();
  check(!near(pieces()[i], start), 'the dragged piece did not follow the pointer');
  check(near(await savedAt(), start), 'a save while dragging kept the piece halfway');
  await snap('02-dragging');
  // let go and save at once, before any frame: the save holds where it landed
  const end = { x: grab.x + dir.x * 6, y: grab.y + dir.y * 6 };
  pointer('pointermove', id, end.x, end.y, 1);
  pointer('pointerup', id, end.x, end.y, 0);
  const landed = { x: pieces()[i].x, y: pieces()[i].y };
  check(!near(landed, start), 'the drop did not move the piece');
  check(near(await savedAt(), landed), 'a quit right after the drop did not save where the piece landed');
  await settle();
});

const groupLandsOnBoard = step('joined group moves together and lands on the board', 10000, async () => {
  await dragPiece(1, home(1).x - 8, home(1).y + 6);
  check(pieces()[0].placed && pieces()[1].placed, 'group did not land on the board');
  check(pieces()[0].x === 0 && pieces()[0].y === 0, 'group landed in the wrong spot');
  // the progress pill shows a small share as a visible bar inside its round ends
  P().debug.updateHud();
  const pill = document.querySelector('.pill.progress').getBoundingClientRect();
  const bar = document.querySelector('#game-progress-bar').getBoundingClientRect();
  check(parseInt(document.querySelector('#game-progress').textContent, 10) > 0, 'placed pieces count as no progress');
  check(bar.width >= 2 && bar.left >= pill.left + pill.height / 2 - 4 && bar.bottom <= pill.bottom, 'the progress bar is hidden by the pill');
});

const halfThePuzzle = step('half the puzzle', 30000, async () => {
  await solvePieces([2, 3, 4, 5, 7, 8, 9, 10, 11]);
  check(placedCount() === 12, `placed ${placedCount()} of ${N}`);
  check(!game().finished, 'finished too early');
});

const lassoAndHolder = step('a lasso selection goes into a holder and comes out onto its spot; a hint', 25000, async () => {
  P().menu('fit');
  await settle();
  const { pw, ph } = game().state;
  // two loose pieces on the empty half of the board, well away from their spots
  const [a, b] = [12, 13];
  upright(a);
  upright(b);
  await dragPiece(a, pw * 2.5, ph * 2.5);
  await dragPiece(b, pw * 4, ph * 2.5);
  check(!pieces()[a].placed && !pieces()[b].placed && pieces()[a].g !== pieces()[b].g, 'the two pieces snapped');
  // a Shift-drag on the empty table draws a rubber band round them
  const from = view().worldToScreen(pw * 2.15, ph * 2.3);
  const to = view().worldToScreen(pw * 5.3, ph * 3.7);
  const id = ++pointerSeq;
  const band = (type, x, y, buttons) => view().canvas.dispatchEvent(new PointerEvent(type, {
    bubbles: true, cancelable: true, composed: true, pointerId: id, pointerType: 'mouse', isPrimary: true, clientX: x, clientY: y, button: 0, buttons, shiftKey: true,
  }));
  band('pointerdown', from.x, from.y, 1);
  band('pointermove', (from.x + to.x) / 2, (from.y + to.y) / 2, 1);
  check(!document.querySelector('#lasso').hidden, 'no rubber band shows');
  band('pointermove', to.x, to.y, 1);
  band('pointerup', to.x, to.y, 0);
  const sel = () => [...game().sel].sort((x, y) => x - y).join(',');
  check(sel() === `${a},${b}`, `the lasso chose ${sel()}`);
  check(document.querySelector('#lasso').hidden, 'the rubber band stays');
  // the selection moves together
  const gap = { x: pieces()[b].x - pieces()[a].x, y: pieces()[b].y - pieces()[a].y };
  const was = pieces()[a].y;
  await dragPiece(a, pw * 2.6, ph * 2.7);
  const moved = [pieces()[a], pieces()[b]].map((p) => `(${(p.x / pw).toFixed(2)}, ${(p.y / ph).toFixed(2)})`).join(' ');
  const together = Math.abs(pieces()[b].x - pieces()[a].x - gap.x) < 1e-6 && Math.abs(pieces()[b].y - pieces()[a].y - gap.y) < 1e-6;
  check(together && pieces()[a].y - was > ph * 0.1, `the selection did not move together: ${moved}`);
  await snap('02-selection');
  // N makes a holder, 1 puts the selection in it; undo takes it back out
  press('n', {}, window);
  check(!document.querySelector('#holders').hidden && game().state.holders.length === 1, 'N made no holder');
  press('1', {}, window);
  const panel = P().debug.holders;
  const kept = () => [...panel.layouts.values()].reduce((t, l) => t + l.kept.length, 0);
  check(pieces()[a].h && pieces()[b].h && kept() === 2, 'key 1 did not put the selection in the holder');
  check(!view().meshes[a].visible && !view().meshes[b].visible, 'kept pieces still lie on the table');
  check(game().sel.size === 0, 'kept pieces are still selected');
  press('z', {}, window);
  check(!pieces()[a].h && kept() === 0, 'undo did not take the pieces out of the holder');
  // shift-clicks choose them again (and a third one, then not)
  const shiftClick = (i) => {
    const at = grabPoint(i);
    check(at, `piece ${i} cannot be clicked`);
    const opts = { bubbles: true, cancelable: true, composed: true, pointerId: ++pointerSeq, pointerType: 'mouse', isPrimary: true, clientX: at.x, clientY: at.y, button: 0, shiftKey: true };
    view().canvas.dispatchEvent(new PointerEvent('pointerdown', { ...opts, buttons: 1 }));
    view().canvas.dispatchEvent(new PointerEvent('pointerup', { ...opts, buttons: 0 }));
  };
  const other = pieces().findIndex((p, i) => i !== a && i !== b && !p.placed && !p.h && grabPoint(i));
  for (const i of [a, b, other, other]) shiftClick(i);
  check(sel() === `${a},${b}`, `shift-clicks chose ${sel()}`);
  press('1', {}, window);
  check(pieces()[a].h && kept() === 2, 'key 1 did not put the pieces back in the holder');
  await snap('03-holder');
  // dragged out of the holder straight onto its spot
  const thumb = document.querySelector('#holders .holder-pieces');
  const tr = panel.pieceRect(a);
  check(tr, 'the kept piece does not show in the holder');
  tr.left = tr.x;
  tr.top = tr.y;
  tr.width = tr.w;
  tr.height = tr.h;
  const spot = view().worldToScreen(home(a).x + pw / 2 + 5, home(a).y + ph / 2 - 4);
  const pid = ++pointerSeq;
  const ev = (target, type, x, y, buttons) => target.dispatchEvent(new PointerEvent(type, {
    bubbles: true, cancelable: true, composed: true, pointerId: pid, pointerType: 'mouse', isPrimary: true, clientX: x, clientY: y, button: 0, buttons,
  }));
  ev(thumb, 'pointerdown', tr.left + tr.width / 2, tr.top + tr.height / 2, 1);
  // over the panel the table cannot draw it: its picture follows the pointer there
  const ghost = () => document.querySelector('.drag-ghost:not([hidden])');
  // (the table leaves it out once the picture can show, and the picture goes once the table has drawn it)
  await until(() => ghost() && !view().meshes[a].visible, 3000, 'the piece taken out to show over the panel, and the table to leave it out');
  for (let k = 1; k <= 4; k++) ev(view().canvas, 'pointermove', tr.left + (spot.x - tr.left) * (k / 4), tr.top + (spot.y - tr.top) * (k / 4), 1);
  check(view().meshes[a].visible, 'the table leaves out the piece dragged over it');
  await until(() => !ghost(), 3000, 'the picture of the dragged piece to go from over the table');
  ev(view().canvas, 'pointerup', spot.x, spot.y, 0);
  check(pieces()[a].placed && !pieces()[a].h, 'the piece dragged out of the holder did not land on its spot');
  check(kept() === 1, 'the holder still shows the piece');
  // a hint for the piece in the holder marks its spot and shows it there
  const h = game().hint();
  check(h && view().anims.size > 0, 'the hint showed nothing');
  await snap('04-hint');
  // Enter on a kept piece brings it back to the table, for the keyboard
  check(panel.focusPiece(b), 'the kept piece cannot take the focus');
  press('Enter');
  check(!pieces()[b].h && view().meshes[b].visible, 'Enter did not take the piece out');
  await settle();
  // dragged from the table and let go over the holder, it is kept again
  const from2 = grabPoint(b);
  check(from2, `piece ${b} cannot be grabbed`);
  const box = document.querySelector('#holders .holder').getBoundingClientRect();
  const over = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  const did = ++pointerSeq;
  const move = (type, x, y, buttons) => view().canvas.dispatchEvent(new PointerEvent(type, {
    bubbles: true, cancelable: true, composed: true, pointerId: did, pointerType: 'mouse', isPrimary: true, clientX: x, clientY: y, button: 0, buttons,
  }));
  move('pointerdown', from2.x, from2.y, 1);
  for (let k = 1; k <= 4; k++) move('pointermove', from2.x + (over.x - from2.x) * (k / 4), from2.y + (over.y - from2.y) * (k / 4), 1);
  check(document.querySelector('#holders .holder.drop'), 'the holder does not show where the piece goes');
  const shown = ghost()?.getBoundingClientRect();
  check(shown && Math.abs(shown.left + shown.width / 2 - over.x) < 2 && Math.abs(shown.top + shown.height / 2 - over.y) < 2,
    'the piece dragged over the holder does not show under the pointer');
  await until(() => !view().meshes[b].visible, 3000, 'the table to leave out the piece carried over the holders');
  move('pointerup', over.x, over.y, 0);
  await until(() => !ghost(), 3000, 'the picture of the dropped piece to go');
  check(pieces()[b].h && kept() === 1, 'a piece let go over the holder was not kept');
  check(panel.focusPiece(b), 'the kept piece cannot take the focus again');
  press('Enter');
  check(!pieces()[b].h, 'Enter did not take the piece out again');
  await settle();
});

const flushStores = step('flush stores the game', 8000, async (shared) => {
  const saved = await withTimeout(Promise.resolve(P().UI.flush()), 1500, 'flush');
  check(saved !== false, 'flush reported failure');
  shared.halfState = pieces().map((p) => [p.x, p.y, p.placed, p.r]);
  if (isNative) {
    const text = await post({ action: 'store', op: 'get', key: `game:${shared.gameId}` });
    check(typeof text === 'string', 'no saved game in the store');
    const d = JSON.parse(text);
    check(d.v === 3 && d.rotate === true && d.style === 'classic', 'saved game lacks its format, turns or cut');
    check(d.pieces.length === N && d.cols * d.rows === N, 'saved game has the wrong size');
    check(d.pieces.every((p) => p.length === 7), 'saved pieces lack their turns or holders');
    check(d.holders.length === 1 && d.holders[0].name === 'Holder 1', 'saved game lost its holder');
    check(d.pieces.filter((p) => p[3] === 1).length === placedCount(), 'saved game lost placed pieces');
    check(Array.isArray(d.undo) && d.undo.length > 0, 'saved game lost its undo history');
    check(d.seed === game().state.seed, 'saved game has another seed');
    const keys = await post({ action: 'store', op: 'keys', key: 'game:' });
    check(Array.isArray(keys) && keys.includes(`game:${shared.gameId}`), 'store keys miss the game');
  }
});

const pauseHidesBoard = step('pause hides the board and stops the clock', 10000, async () => {
  P().menu('pause');
  check(!document.querySelector('#paused').hidden && document.body.classList.contains('is-paused'), 'the board is still shown');
  const t = game().elapsed();
  await sleep(300);
  check(game().elapsed() === t, 'the clock ran during the pause');
  check(P().menu('tidy') === false, 'a paused game took a menu word');
  press('Escape', {}, window);
  check(document.querySelector('#paused').hidden && !game().paused, 'Escape did not carry on');
  await sleep(120);
  check(game().elapsed() > t, 'the clock did not start again');
});

const gatherStray = step('gather brings a stray piece back to the tray', 10000, async (shared) => {
  const stray = 23;
  upright(stray);
  const { boardW, boardH } = game().state;
  // somewhere on the board, far from where it belongs
  await dragPiece(stray, boardW * 0.1, boardH * 0.45);
  check(!pieces()[stray].placed, 'the stray piece snapped');
  const onBoard = (p) => p.x > -shared.S && p.x < boardW && p.y > -shared.S && p.y < boardH;
  check(onBoard(pieces()[stray]), 'the stray piece is not on the board');
  press('a', {}, window);
  check(!onBoard(pieces()[stray]), 'gather left the piece on the board');
  await settle();
});

const homeAndResume = step('home and resume, undo history included', 15000, async (shared) => {
  // the bar's Home pressed from the keyboard asks first; staying gives the board the focus
  const bar = document.querySelector('#game-home');
  bar.focus();
  bar.click();
  check(P().debug.screen() === 'game' && !document.querySelector('#dialog-leave').hidden, 'Home from the keyboard left the puzzle without asking');
  check(document.activeElement === document.querySelector('#leave-stay'), 'staying is not the answer Enter gives');
  document.activeElement.click();
  check(document.querySelector('#dialog-leave').hidden && document.activeElement === view().host, 'staying did not go back to the board');
  P().menu('home');
  await until(() => P().debug.screen() === 'home' && document.querySelector(`.resume[data-game="${shared.gameId}"]`), 6000, 'the game on the home screen');
  document.querySelector(`.resume[data-game="${shared.gameId}"]`).click();
  await until(() => P().debug.screen() === 'game' && game()?.meta?.id === shared.gameId, 8000, 'the resumed game');
  check(placedCount() === shared.halfState.filter((p) => p[2]).length, `resumed with ${placedCount()} placed pieces`);
  check(pieces()[0].g === pieces()[1].g, 'groups were lost across the resume');
  check(game().undoStack.size > 0, 'the undo history was lost across the resume');
  // the last step before leaving was the gather: undo puts the piece back on the board
  const before = { ...pieces()[23] };
  press('z', {}, window);
  check(pieces()[23].x !== before.x || pieces()[23].y !== before.y, 'undo after resuming did nothing');
  await settle();
});

const finishWithRecord = step('finish the puzzle, with a record', 40000, async (shared) => {
  const rest = pieces().map((p, i) => (p.placed ? -1 : i)).filter((i) => i >= 0);
  await solvePieces(rest);
  check(game().finished, 'the puzzle did not finish');
  check(game().progress() === 1, 'progress is not 100%');
  await until(() => !document.querySelector('#dialog-done').hidden, 4000, 'the finished card');
  check(/24 pieces in \d+:\d\d/.test(document.querySelector('#done-text').textContent), 'finished card lacks the time');
  await until(() => /first time/.test(document.querySelector('#done-best').textContent), 3000, 'the record on the finished card');
  await P().UI.flush();
  if (isNative) {
    const text = await post({ action: 'store', op: 'get', key: `game:${shared.gameId}` });
    check(text === null, 'a finished game is still offered for resuming');
    const records = JSON.parse(await post({ action: 'store', op: 'get', key: 'records' }));
    check(records.history.some((h) => h.game === shared.gameId && h.pieces === N && h.rotate === true), 'the finished game is not in the history');
  }
});

const recordsOnHome = step('records on the home screen', 8000, async (shared) => {
  P().menu('home');
  await until(() => document.querySelector(`#records-list .record[data-photo="${shared.photoId}"][data-pieces="${N}"]`), 5000, 'the record');
  check(!document.querySelector('#records').hidden, 'the records are hidden');
  check(document.querySelector('#history-list li'), 'the history is empty');
});

const removePhotoAndBack = step('removing a photo names its games first, and both can come back', 40000, async (shared) => {
  const mine = await P().UI.startNew(shared.photoId, 12);
  check(mine, 'no game on the test photo');
  const portrait = await P().UI.startNew('sample:balloons', 12);
  check(portrait, 'no game on the portrait sample');
  await P().UI.showHome();
  const card = (id) => document.querySelector(`.resume[data-game="${id}"]`);
  const tile = () => document.querySelector(`#photo-list .tile[data-photo="${shared.photoId}"]`);
  await until(() => card(mine) && card(portrait), 6000, 'both games on the home screen');
  const heights = [...document.querySelectorAll('.resume')].map((c) => Math.round(c.getBoundingClientRect().height));
  check(Math.max(...heights) === Math.min(...heights) && heights[0] < 140, `a portrait game changed the cards' height: ${heights.join(', ')} px`);

  const stored = async (key) => (isNative ? typeof (await post({ action: 'store', op: 'get', key })) === 'string' : true);
  const ask = async () => {
    tile().click();
    document.querySelector('#start-delete').click();
    await until(() => !document.querySelector('#dialog-remove').hidden, 4000, 'the question');
  };
  await ask();
  const names = document.querySelector('#remove-games').textContent;
  check(/12 pieces/.test(names) && names.includes('Selftest colours'), `the question does not name the game: ${names}`);
  check(await stored(`photo:${shared.photoId}`), 'the photo went before the answer');
  document.querySelector('#dialog-remove [data-close]').click();
  check(await stored(`photo:${shared.photoId}`) && (await stored(`game:${mine}`)), 'Cancel removed something');

  await ask();
  document.querySelector('#remove-go').click();
  await until(() => !tile() && !card(mine), 6000, 'the photo and its game to go');
  check(!(await stored(`photo:${shared.photoId}`)) || !isNative, 'the photo is still stored');
  check(!(await stored(`game:${mine}`)) || !isNative, 'its game is still stored');
  check(card(portrait), 'a game of another photo went too');
  document.querySelector('#toast-action').click();
  await until(() => tile() && card(mine), 6000, 'the photo and its game to come back');
  check(await stored(`photo:${shared.photoId}`) && (await stored(`game:${mine}`)), 'undo did not restore the store');

  card(portrait).querySelector('.discard').click();
  await until(() => !card(portrait), 6000, 'the discarded game to go');
  document.querySelector('#toast-action').click();
  await until(() => card(portrait), 6000, 'the discarded game to come back');
  check(await stored(`game:${portrait}`), 'undo did not restore the discarded game');
});

const noPageErrors = step('no page errors', 1000, async (shared) => {
  check(shared.errorsSeen.length === 0, shared.errorsSeen.join('; '));
});

/** The run in order: its steps, and the snapshots between them. */
const STEPS = [
  pageReady, settingsWithoutHaptics, addPhoto, cutOffPhotoRefused, photoByURL, snapshot('01-home', 300),
  startPuzzle, menuWords, turning, undoSteps, twoFingerTwist, keyboardPlay, saveDuringDrag, groupLandsOnBoard, halfThePuzzle, snapshot('02-half-done'),
  lassoAndHolder, flushStores, pauseHidesBoard, gatherStray, homeAndResume, finishWithRecord, snapshot('03-finished', 300),
  recordsOnHome, removePhotoAndBack, noPageErrors,
];

async function run() {
  const t0 = performance.now();
  runStart = t0;
  await note(`start: ${navigator.userAgent}`);
  const shared = { photoId: null, gameId: null, halfState: null, S: 0, dragged: {}, errorsSeen: [] };
  window.addEventListener('error', (e) => shared.errorsSeen.push(`page error: ${e.message}`));
  window.addEventListener('unhandledrejection', (e) => shared.errorsSeen.push(`unhandled rejection: ${e.reason?.message || e.reason}`));
  for (const s of STEPS) {
    if (s.snap) {
      if (s.after) await sleep(s.after);
      await snap(s.snap);
      continue;
    }
    const ok = await runStep(s.name, s.ms, () => s.body(shared));
    if (s.needed && !s.needed(ok, shared)) return;
  }
  const st = view()?.stats;
  if (st?.frames) await note(`${st.frames} frames drawn, ${(st.ms / st.frames).toFixed(1)} ms each, ${st.cached} over the kept still pieces`);
  await note(`finished in ${Math.round(performance.now() - t0)} ms`);
}

async function main() {
  let finished = false;
  const deadline = sleep(RUN_LIMIT_MS).then(() => {
    if (!finished) result.errors.push(`the run took over ${RUN_LIMIT_MS} ms`);
  });
  try {
    await Promise.race([run(), deadline]);
  } catch (err) {
    result.errors.push(`run: ${err.message || err}`);
  }
  finished = true;
  result.ok = result.errors.length === 0 && result.steps.length > 0 && result.steps.every((s) => s.ok);
  await withTimeout(post({ action: 'selftest', kind: 'done', result }), 5000, 'done').catch(() => {});
  console.log(`[selftest] done ${JSON.stringify(result)}`);
  window.POMELYN_SELFTEST_RESULT = result;
}

if (ACTIVE) {
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', main, { once: true });
  else main();
}
