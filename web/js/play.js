// The puzzle screen: the table (made on the first puzzle), starting,
// resuming and leaving a game, saving it as it changes, the HUD and the
// tool buttons.

import { log, haptic } from './store.js';
import * as photos from './photos.js';
import { newGameId, readGame, writeGame, removeGame, saveNotice } from './games.js';
import { settings, rememberGame, onSettingsChange } from './settings.js';
import { recordFinished } from './recordbook.js';
import { chooseGrid, boardSize } from './core/cut.js';
import { createBoard } from './core/board.js';
import { formatTime } from './core/save.js';
import { newSeed } from './core/prng.js';
import { playSnap, playDone } from './sound.js';
import { confetti } from './celebrate.js';
import { $, toast, screen, setScreen, openDialog, announce } from './ui.js';
import { t, translateTree } from './i18n.js';

let view = null; // TableView, made on the first puzzle
let game = null; // Game
let holders = null; // HolderPanel
let tableModule = null;
let saveTimer = 0;
const noteSaved = saveNotice(() => toast('Your game could not be saved. Is the disk full?', 8000));

/** The table's parts as they are now (each null before the first puzzle). */
export function current() {
  return { game, view, holders };
}

/** A puzzle is on screen and being played. */
export function inGame() {
  return screen() === 'game' && !!game?.meta;
}

async function ensureTable() {
  if (view) return true;
  try {
    tableModule = tableModule || (await import('./table.js'));
    const gl = tableModule.probeWebGL();
    if (!gl) throw new Error('WebGL is not available');
    log(`drawing with ${gl.renderer}${gl.software ? ' (software)' : ''}`);
    const { Game } = await import('./game.js');
    const { HolderPanel } = await import('./holders.js');
    view = new tableModule.TableView($('#table'), { software: gl.software });
    view.inset = { top: 64, bottom: 8 };
    view.setTheme(settings.table);
    onSettingsChange((s) => view.setTheme(s.table));
    game = new Game(view, {
      onSnap, onComplete, onChange: scheduleSave, announce,
      holderAt: (x, y) => holders?.holderAt(x, y) || 0,
      dragOver: (x, y) => holders?.dragOver(x, y),
      onHolders: () => holders?.render(),
      showKept: (i) => holders?.showKept(i),
      showLasso,
    });
    holders = new HolderPanel(game, $('#holders'), scheduleSave);
    translateTree($('#table'));
    return true;
  } catch (err) {
    log(`the puzzle table could not start: ${err.message}`);
    $('#no-table').textContent = t('The puzzle table could not start on this computer (3D drawing is unavailable).');
    $('#no-table').hidden = false;
    return false;
  }
}

/** Draws the rubber band of a lasso selection (screen points), or hides it. */
function showLasso(box) {
  const band = $('#lasso');
  band.hidden = !box;
  if (!box) return;
  Object.assign(band.style, {
    left: `${Math.min(box.x0, box.x1)}px`, top: `${Math.min(box.y0, box.y1)}px`,
    width: `${Math.abs(box.x1 - box.x0)}px`, height: `${Math.abs(box.y1 - box.y0)}px`,
  });
}

async function openGame(meta, state, picture, undo = null, selection = null) {
  setScreen('game');
  $('#preview').hidden = true;
  showPaused(false);
  if (!(await ensureTable())) return false;
  game.load(meta, state, picture, undo, selection);
  $('#game-name').textContent = t(meta.photoName || picture.name);
  const extras = [state.cut.style === 'easy' ? 'easy cut' : state.cut.style === 'irregular' ? 'irregular cut' : '', state.rotate ? 'turned' : '']
    .filter(Boolean)
    .join(', ');
  $('#game-count').textContent = t(`${state.pieces.length} pieces${extras ? `, ${extras}` : ''}`);
  document.querySelector('[data-menu="rotate"]').hidden = !state.rotate;
  preparePreview(picture);
  syncToolButtons();
  updateHud();
  document.activeElement?.blur?.();
  rememberGame(meta.id);
  return true;
}

/**
 * Starts a new puzzle of about `count` pieces, cut in `style`, with turned
 * pieces when `rotate`; resolves with its id, or null.
 */
export async function startNew(photoId, count, { style = 'classic', rotate = false } = {}) {
  let picture;
  try {
    picture = await photos.loadPicture(photoId);
  } catch (err) {
    toast('This photo could not be opened');
    log(`photo ${photoId} could not be opened for a new puzzle: ${err.message}`);
    return null;
  }
  const aspect = picture.width / picture.height;
  const { cols, rows } = chooseGrid(count, aspect);
  const state = createBoard({ seed: newSeed(), cols, rows, ...boardSize(aspect), style, rotate });
  const meta = { id: newGameId(), photoId, photoName: picture.name, elapsed: 0, created: Date.now() };
  log(`new puzzle ${meta.id}: ${cols}x${rows} ${state.cut.style}${rotate ? ' turned' : ''} of ${photoId}`);
  if (!(await openGame(meta, state, picture))) return null;
  await saveGame();
  return meta.id;
}

export async function resumeGame(id) {
  const r = await readGame(id);
  if (!r.ok) {
    toast('This game could not be opened');
    log(`resume ${id} failed: ${r.error}`);
    return false;
  }
  let picture;
  try {
    picture = await photos.loadPicture(r.meta.photoId);
  } catch (err) {
    toast('The photo of this game is gone');
    return false;
  }
  if (r.repaired) log(`saved game ${id} had loose groups or a damaged undo history; repaired`);
  return openGame(r.meta, r.state, picture, r.undo, r.selection);
}

/** Stores the game on screen now; resolves true when stored (or nothing to store). */
export async function saveGame() {
  clearTimeout(saveTimer);
  saveTimer = 0;
  if (!game?.meta) return true;
  const { id } = game.meta;
  let saved = false;
  try {
    if (game.finished) return await removeGame(id);
    saved = await writeGame(id, game.serialize());
    if (!saved) log(`saving game ${id} failed: the store did not take it`);
  } catch (err) {
    log(`saving failed: ${err.message || err}`);
  }
  if (!game.finished) noteSaved(saved);
  return saved;
}

function scheduleSave() {
  updateHud();
  syncToolButtons();
  clearTimeout(saveTimer);
  saveTimer = setTimeout(saveGame, 700);
}

/** Stops the clock and stores the game; the table keeps no game after this. */
export async function leaveGame() {
  showPaused(false);
  if (!game?.meta) return;
  game.stopClock();
  await saveGame();
  game.meta = null;
}

function onSnap(result) {
  if (settings.sound) playSnap(result.placed);
  if (settings.haptics) haptic(result.placed ? 'medium' : 'light');
}

function onComplete() {
  const ms = game.elapsed();
  const time = formatTime(ms);
  const n = game.state.pieces.length;
  const { id, photoId, photoName } = game.meta;
  log(`puzzle ${id} finished in ${time}`);
  saveGame();
  rememberGame(null);
  if (settings.sound) setTimeout(playDone, 250);
  if (settings.haptics) haptic('medium');
  confetti($('#game'));
  $('#done-text').textContent = t(`${n} pieces in ${time}`);
  $('#done-best').textContent = '';
  announce(`Puzzle complete: ${n} pieces in ${time}.`);
  recordFinished({ game: id, photoId, photoName, pieces: n, style: game.state.cut.style, rotate: !!game.state.rotate, ms, at: Date.now() })
    .then((r) => {
      if (r.duplicate) return;
      const words = r.best ? (r.previous == null ? 'Your first time for this puzzle' : `A new best time! (was ${formatTime(r.previous)})`) : `Best time: ${formatTime(r.previous)}`;
      $('#done-best').textContent = t(words);
    })
    .catch((err) => log(`recording the finished puzzle failed: ${err.message || err}`));
  setTimeout(() => {
    if (game?.finished && screen() === 'game') openDialog('#dialog-done');
  }, 900);
}

function showPaused(on) {
  $('#paused').hidden = !on;
  document.body.classList.toggle('is-paused', on);
}

export function isPaused() {
  return !!game?.paused;
}

/** Pauses (hides the board, stops the clock) or carries on; returns whether it changed. */
export function setPaused(on) {
  if (!inGame()) return false;
  const changed = on ? game.pause() : game.resume();
  if (!changed) return false;
  showPaused(on);
  updateHud();
  if (on) {
    $('#paused-time').textContent = t(`Time so far: ${formatTime(game.elapsed())}.`);
    $('#resume').focus({ preventScroll: true });
    saveGame();
    announce('Paused. The board is hidden and the clock has stopped.');
  } else {
    view.host.focus({ preventScroll: true });
    announce('Carrying on.');
  }
  return true;
}

// ---------------------------------------------------------------- the picture (P)
let previewReady = null; // resolves once the picture is decoded and can show at once

/**
 * Readies the picture P shows. A picture drawn on a canvas (the samples) is copied at once onto
 * a canvas of the size it is shown at: encoding it to an image and decoding that again took
 * seconds on a busy machine, and a press of P in the meantime showed nothing.
 */
function preparePreview(picture) {
  const box = $('#preview');
  const img = $('#preview img');
  box.querySelector('canvas')?.remove();
  img.removeAttribute('src');
  const src = picture.source;
  if (src instanceof HTMLCanvasElement) {
    // as large as the picture is shown in this window (see .preview img in the style sheet)
    const ratio = window.devicePixelRatio || 1;
    const fit = Math.min(1, (Math.min(innerWidth * 0.86, 1400) * ratio) / src.width, (innerHeight * 0.78 * ratio) / src.height);
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(src.width * fit));
    canvas.height = Math.max(1, Math.round(src.height * fit));
    // drawn on the CPU and painted like an image: a GPU canvas first shown on a software GL
    // cost more than the picture itself
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(src, 0, 0, canvas.width, canvas.height);
    canvas.style.width = `${canvas.width / ratio}px`;
    img.hidden = true;
    img.before(canvas);
    previewReady = Promise.resolve();
    return;
  }
  img.hidden = false;
  img.src = src.src;
  previewReady = img.decode().catch(() => {});
}

export function previewShown() {
  return !$('#preview').hidden;
}

/** Shows or hides the whole picture; shown only once it can be drawn whole. */
export async function togglePreview(show = !previewShown()) {
  if (show) {
    const ready = previewReady;
    await ready;
    // the game may have changed or closed meanwhile
    if (ready !== previewReady || !inGame()) return;
  }
  $('#preview').hidden = !show;
  syncToolButtons();
}

// ---------------------------------------------------------------- HUD
// Written only when the text changes: every change costs the page a frame.
// Each change also makes the page draw the table again, which a software
// GPU feels: with nobody playing, the clock moves on in steps of CLOCK_RESTING_MS.
const hud = { time: '', pct: -1, at: 0 };
const CLOCK_RESTING_MS = 15000;
const RESTING_AFTER_MS = 20000;
let lastInput = 0;

export function updateHud() {
  if (!game?.meta) return;
  const now = performance.now();
  const resting = now - lastInput > RESTING_AFTER_MS && now - hud.at < CLOCK_RESTING_MS;
  const time = formatTime(game.elapsed());
  if (time !== hud.time && !resting) {
    $('#game-time').textContent = hud.time = time;
    hud.at = now;
  }
  const pct = Math.round(game.progress() * 100);
  if (pct !== hud.pct) {
    hud.pct = pct;
    $('#game-progress').textContent = `${pct}%`;
    const bar = $('#game-progress-bar');
    bar.style.width = `${pct}%`;
    bar.classList.toggle('none', pct === 0);
  }
}

export function syncToolButtons() {
  document.querySelector('[data-menu="undo"]').disabled = !game?.undoStack?.size || !!game?.finished;
  document.querySelector('[data-menu="edges"]').classList.toggle('on', !!game?.edgesOnly);
  document.querySelector('[data-menu="ghost"]').classList.toggle('on', !!game?.ghostOn);
  document.querySelector('[data-menu="preview"]').classList.toggle('on', !$('#preview').hidden);
}

export function wirePlay() {
  // the clock runs only while the puzzle is on screen
  document.addEventListener('visibilitychange', () => {
    if (!game?.meta) return;
    if (document.hidden) {
      game.stopClock();
      saveGame();
    } else if (screen() === 'game') game.startClock();
  });
  $('#resume').addEventListener('click', () => setPaused(false));
  window.addEventListener('pagehide', () => saveGame());
  // any input brings the clock back to whole seconds at once
  const active = () => {
    const wasResting = performance.now() - lastInput > RESTING_AFTER_MS;
    lastInput = performance.now();
    if (wasResting && screen() === 'game') updateHud();
  };
  for (const type of ['pointerdown', 'pointermove', 'keydown', 'wheel']) window.addEventListener(type, active, { capture: true, passive: true });
  // the clock shows whole seconds; a tick just after each second keeps it on time
  setInterval(() => {
    if (screen() === 'game' && !document.hidden) updateHud();
  }, 250);
  setInterval(() => {
    if (screen() === 'game' && game?.meta && !game.finished) saveGame();
  }, 15000);
}
