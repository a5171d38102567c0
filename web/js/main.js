// Pomelyn game page: home screen (library, samples, games to resume),
// starting and resuming puzzles, settings, the menu words the app sends, and
// saving through the app's store.

import { store, log, post, haptic, isNative } from './store.js';
import * as photos from './photos.js';
import { chooseGrid, boardSize, clampCount, DEFAULT_PIECES } from './core/cut.js';
import { createBoard } from './core/board.js';
import { parseGame, formatTime } from './core/save.js';
import { newSeed } from './core/prng.js';
import { playSnap, playDone } from './sound.js';
import { confetti } from './celebrate.js';

const $ = (sel) => document.querySelector(sel);
const Pomelyn = (window.Pomelyn = window.Pomelyn || {});
let markReady;
Pomelyn.whenReady = new Promise((resolve) => {
  markReady = resolve;
});

// lastGame: the puzzle that was on screen, reopened at the next launch
const settings = { pieces: DEFAULT_PIECES, sound: true, haptics: true, lastGame: null };
let view = null; // TableView, made on the first puzzle
let game = null; // Game
let tableModule = null;
let saveTimer = 0;
let startChoice = null;
const MENU_KEYS = { p: 'preview', e: 'edges', t: 'tidy', h: 'hint', g: 'ghost', f: 'fit' };

// ---------------------------------------------------------------- helpers
function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'class') node.className = v;
    else if (k === 'dataset') Object.assign(node.dataset, v);
    else if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
    else node.setAttribute(k, v);
  }
  for (const c of children) if (c != null) node.append(c);
  return node;
}

function icon(name) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  const use = document.createElementNS('http://www.w3.org/2000/svg', 'use');
  use.setAttribute('href', `#i-${name}`);
  svg.append(use);
  return svg;
}

let toastTimer = 0;
function toast(text, ms = 2600) {
  const t = $('#toast');
  t.textContent = text;
  t.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => t.classList.remove('show'), ms);
}

function screen() {
  return document.body.dataset.screen;
}

function setScreen(name) {
  document.body.dataset.screen = name;
}

function openDialog(id) {
  $(id).hidden = false;
  $(id).querySelector('.btn.primary, input, button')?.focus({ preventScroll: true });
}

function closeDialogs() {
  let closed = false;
  document.querySelectorAll('.dialog').forEach((d) => {
    if (!d.hidden) closed = true;
    d.hidden = true;
  });
  return closed;
}

function newGameId() {
  return Date.now().toString(36) + Math.floor(Math.random() * 1e6).toString(36);
}

// ---------------------------------------------------------------- settings
async function loadSettings() {
  const s = await store.getJSON('settings').catch(() => null);
  if (s && typeof s === 'object') {
    if (s.pieces !== undefined) settings.pieces = clampCount(s.pieces);
    if (typeof s.sound === 'boolean') settings.sound = s.sound;
    if (typeof s.haptics === 'boolean') settings.haptics = s.haptics;
    if (typeof s.lastGame === 'string') settings.lastGame = s.lastGame;
  }
}

function saveSettings() {
  return store.set('settings', JSON.stringify(settings));
}

function showPrefs() {
  $('#pref-count').value = settings.pieces;
  $('#pref-count-text').textContent = settings.pieces;
  $('#pref-sound').checked = settings.sound;
  $('#pref-haptics').checked = settings.haptics;
  $('#pref-version').textContent = window.POMELYN_VERSION ? `Pomelyn ${window.POMELYN_VERSION}` : 'Pomelyn';
  openDialog('#dialog-prefs');
}

// ---------------------------------------------------------------- home
async function listGames() {
  const keys = await store.keys('game:');
  const out = [];
  for (const key of keys) {
    const text = await store.get(key);
    if (text == null) continue;
    const r = parseGame(text);
    if (!r.ok) {
      log(`skipping saved game ${key}: ${r.error}`);
      continue;
    }
    out.push(r);
  }
  return out.sort((a, b) => b.meta.updated - a.meta.updated);
}

async function renderHome() {
  const [games, library] = await Promise.all([listGames(), photos.listPhotos()]);
  const cont = $('#continue-list');
  cont.replaceChildren();
  for (const g of games) {
    const pieces = g.state.pieces.length;
    const groups = new Set(g.state.pieces.map((p) => p.g)).size;
    const pct = Math.round(((pieces - groups) / (pieces - 1)) * 100);
    const img = el('img', { alt: '' });
    photos.thumbFor(g.meta.photoId).then((src) => {
      if (src) img.src = src;
    });
    const card = el(
      'div',
      { class: 'resume', role: 'button', tabindex: '0', dataset: { game: g.meta.id }, onclick: () => resumeGame(g.meta.id),
        onkeydown: (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); resumeGame(g.meta.id); } } },
      img,
      el('div', { class: 'info' },
        el('span', { class: 'title' }, g.meta.photoName || 'Puzzle'),
        el('span', { class: 'meta' }, `${pieces} pieces · ${formatTime(g.meta.elapsed)} · ${pct}%`),
        el('div', { class: 'bar' }, el('i'))),
      el('button', { class: 'btn icon discard', title: 'Discard this game', onclick: (e) => { e.stopPropagation(); discardGame(g.meta.id); } }, icon('close')),
    );
    card.querySelector('.bar i').style.width = `${pct}%`;
    cont.append(card);
  }
  $('#continue').hidden = games.length === 0;

  const list = $('#photo-list');
  list.replaceChildren();
  list.append(
    el('button', { class: 'tile add', onclick: () => openFilePicker() }, icon('plus'), 'Add a photo',
      el('span', { class: 'hint' }, 'or drop one here')),
  );
  for (const p of library) {
    list.append(
      el('button', { class: 'tile', dataset: { photo: p.id }, onclick: () => openStart({ id: p.id, name: p.name, thumb: p.thumb, aspect: p.w / p.h, removable: true }) },
        el('img', { alt: '', src: p.thumb }), el('span', { class: 'name' }, p.name)),
    );
  }

  const samples = $('#sample-list');
  if (!samples.childElementCount) {
    for (const s of photos.samples()) {
      const thumb = photos.sampleThumb(s);
      samples.append(
        el('button', { class: 'tile', dataset: { photo: s.id }, onclick: () => openStart({ id: s.id, name: s.name, thumb, aspect: s.aspect, removable: false }) },
          el('img', { alt: '', src: thumb }), el('span', { class: 'name' }, s.name)),
      );
    }
  }
}

async function discardGame(id) {
  await store.set(`game:${id}`, null);
  toast('Game discarded');
  renderHome();
}

function updateStartGrid() {
  const n = clampCount($('#start-count').value);
  $('#start-count-text').textContent = n;
  if (!startChoice) return;
  const { cols, rows } = chooseGrid(n, startChoice.aspect);
  $('#start-grid').textContent = `${cols * rows} pieces, ${cols} across and ${rows} down`;
}

function openStart(choice) {
  startChoice = choice;
  $('#dialog-start .start-thumb').src = choice.thumb || '';
  $('#start-title').textContent = choice.name;
  $('#start-count').value = settings.pieces;
  $('#start-delete').hidden = !choice.removable;
  updateStartGrid();
  openDialog('#dialog-start');
}

// ---------------------------------------------------------------- photos in
function openFilePicker() {
  $('#file-input').click();
}

async function addFiles(files) {
  const images = [...files].filter((f) => !f.type || f.type.startsWith('image/'));
  if (!images.length) {
    toast('Only pictures can be added');
    return [];
  }
  const added = [];
  for (const f of images) {
    try {
      added.push(await photos.importFile(f));
    } catch (err) {
      log(`could not add ${f.name}: ${err.message}`);
      toast(`Could not add ${f.name}`);
    }
  }
  if (added.length) photoAdded(added[added.length - 1], added.length);
  return added;
}

async function photoAdded(record, count = 1) {
  toast(count > 1 ? `${count} photos added` : `“${record.name}” added`);
  if (screen() === 'home') {
    await renderHome();
    const tile = document.querySelector(`.tile[data-photo="${CSS.escape(record.id)}"]`);
    tile?.classList.add('fresh');
    tile?.scrollIntoView({ block: 'nearest' });
  }
}

/** Called by the app with a whole file as base64. Resolves with the photo id. */
async function addPhotoData(name, b64, mime) {
  try {
    const record = await photos.importBase64(name, b64, mime);
    await photoAdded(record);
    return record.id;
  } catch (err) {
    log(`addPhotoData failed for ${name}: ${err.message}`);
    toast(`Could not add ${name || 'the photo'}`);
    throw err;
  }
}

// ---------------------------------------------------------------- playing
async function ensureTable() {
  if (view) return true;
  try {
    tableModule = tableModule || (await import('./table.js'));
    const gl = tableModule.probeWebGL();
    if (!gl) throw new Error('WebGL is not available');
    log(`drawing with ${gl.renderer}${gl.software ? ' (software)' : ''}`);
    const { Game } = await import('./game.js');
    view = new tableModule.TableView($('#table'), { software: gl.software });
    view.inset = { top: 64, bottom: 8 };
    game = new Game(view, { onSnap, onComplete, onChange: scheduleSave });
    return true;
  } catch (err) {
    log(`the puzzle table could not start: ${err.message}`);
    $('#no-table').textContent = 'The puzzle table could not start on this computer (3D drawing is unavailable).';
    $('#no-table').hidden = false;
    return false;
  }
}

async function openGame(meta, state, picture) {
  setScreen('game');
  $('#preview').hidden = true;
  if (!(await ensureTable())) return false;
  game.load(meta, state, picture);
  $('#game-name').textContent = meta.photoName || picture.name;
  $('#game-count').textContent = `${state.pieces.length} pieces`;
  const img = $('#preview img');
  img.src = picture.source instanceof HTMLCanvasElement ? picture.source.toDataURL('image/jpeg', 0.9) : picture.source.src;
  syncToolButtons();
  updateHud();
  document.activeElement?.blur?.();
  rememberGame(meta.id);
  return true;
}

async function startNew(photoId, count) {
  let picture;
  try {
    picture = await photos.loadPicture(photoId);
  } catch (err) {
    toast(err.message);
    return null;
  }
  const aspect = picture.width / picture.height;
  const { cols, rows } = chooseGrid(count, aspect);
  const state = createBoard({ seed: newSeed(), cols, rows, ...boardSize(aspect) });
  const meta = { id: newGameId(), photoId, photoName: picture.name, elapsed: 0, created: Date.now() };
  log(`new puzzle ${meta.id}: ${cols}x${rows} of ${photoId}`);
  if (!(await openGame(meta, state, picture))) return null;
  await saveGame();
  return meta.id;
}

async function resumeGame(id) {
  const text = await store.get(`game:${id}`);
  const r = text == null ? { ok: false, error: 'gone' } : parseGame(text);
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
  if (r.repaired) log(`saved game ${id} had loose groups; repaired`);
  return openGame(r.meta, r.state, picture);
}

async function saveGame() {
  clearTimeout(saveTimer);
  saveTimer = 0;
  if (!game?.meta) return true;
  const key = `game:${game.meta.id}`;
  try {
    if (game.finished) return await store.set(key, null);
    return await store.set(key, game.serialize());
  } catch (err) {
    log(`saving failed: ${err.message || err}`);
    return false;
  }
}

function rememberGame(id) {
  if (settings.lastGame === id) return;
  settings.lastGame = id;
  saveSettings().catch(() => {});
}

function scheduleSave() {
  updateHud();
  clearTimeout(saveTimer);
  saveTimer = setTimeout(saveGame, 700);
}

function onSnap(result) {
  if (settings.sound) playSnap(result.placed);
  if (settings.haptics) haptic(result.placed ? 'medium' : 'light');
}

function onComplete() {
  const time = formatTime(game.elapsed());
  log(`puzzle ${game.meta.id} finished in ${time}`);
  saveGame();
  rememberGame(null);
  if (settings.sound) setTimeout(playDone, 250);
  if (settings.haptics) haptic('medium');
  confetti($('#game'));
  $('#done-text').textContent = `${game.state.pieces.length} pieces in ${time}`;
  setTimeout(() => {
    if (game?.finished && screen() === 'game') openDialog('#dialog-done');
  }, 900);
}

async function goHome() {
  closeDialogs();
  $('#preview').hidden = true;
  if (game?.meta) {
    game.stopClock();
    await saveGame();
    game.meta = null;
  }
  rememberGame(null);
  setScreen('home');
  await renderHome();
}

function updateHud() {
  if (!game?.meta) return;
  $('#game-time').textContent = formatTime(game.elapsed());
  const pct = Math.round(game.progress() * 100);
  $('#game-progress').textContent = `${pct}%`;
  $('#game-progress-bar').style.width = `${pct}%`;
}

function syncToolButtons() {
  document.querySelector('[data-menu="edges"]').classList.toggle('on', !!game?.edgesOnly);
  document.querySelector('[data-menu="ghost"]').classList.toggle('on', !!game?.ghostOn);
  document.querySelector('[data-menu="preview"]').classList.toggle('on', !$('#preview').hidden);
}

// ---------------------------------------------------------------- menu
/** A menu word from the app, a toolbar button or a key. Returns true if it did something. */
function menu(word) {
  const inGame = screen() === 'game' && !!game?.meta;
  switch (word) {
    case 'home':
      if (screen() !== 'home') goHome();
      else closeDialogs();
      return true;
    case 'prefs':
      showPrefs();
      return true;
    case 'addPhoto':
      openFilePicker();
      return true;
    case 'preview':
      if (!inGame) return false;
      $('#preview').hidden = !$('#preview').hidden;
      break;
    case 'edges':
      if (!inGame) return false;
      toast(game.toggleEdges() ? 'Edge pieces only' : 'All pieces');
      break;
    case 'tidy':
      if (!inGame) return false;
      game.tidy();
      break;
    case 'hint':
      if (!inGame) return false;
      if (!game.hint()) toast('Nothing left to hint');
      break;
    case 'ghost':
      if (!inGame) return false;
      game.toggleGhost();
      break;
    case 'fit':
      if (!inGame) return false;
      game.fit();
      break;
    default:
      log(`unknown menu word: ${word}`);
      return false;
  }
  syncToolButtons();
  return true;
}

// ---------------------------------------------------------------- wiring
function wire() {
  $('#add-photo').addEventListener('click', openFilePicker);
  $('#open-prefs').addEventListener('click', showPrefs);
  $('#file-input').addEventListener('change', (e) => {
    const files = [...e.target.files];
    e.target.value = '';
    addFiles(files);
  });
  document.querySelectorAll('[data-menu]').forEach((b) => b.addEventListener('click', () => menu(b.dataset.menu)));
  document.querySelectorAll('[data-close]').forEach((b) => b.addEventListener('click', closeDialogs));
  document.querySelectorAll('.dialog').forEach((d) => d.addEventListener('pointerdown', (e) => {
    if (e.target === d) closeDialogs();
  }));
  $('#preview').addEventListener('click', () => menu('preview'));

  $('#start-count').addEventListener('input', updateStartGrid);
  $('#start-go').addEventListener('click', () => {
    const choice = startChoice;
    const n = clampCount($('#start-count').value);
    closeDialogs();
    if (choice) startNew(choice.id, n);
  });
  $('#start-delete').addEventListener('click', async () => {
    if (!startChoice?.removable) return;
    await photos.deletePhoto(startChoice.id);
    closeDialogs();
    toast(`“${startChoice.name}” removed`);
    renderHome();
  });

  $('#pref-count').addEventListener('input', () => {
    settings.pieces = clampCount($('#pref-count').value);
    $('#pref-count-text').textContent = settings.pieces;
    saveSettings();
  });
  $('#pref-sound').addEventListener('change', (e) => {
    settings.sound = e.target.checked;
    saveSettings();
  });
  $('#pref-haptics').addEventListener('change', (e) => {
    settings.haptics = e.target.checked;
    saveSettings();
  });

  $('#done-home').addEventListener('click', () => goHome());
  $('#done-again').addEventListener('click', () => {
    const { photoId } = game.meta;
    const n = game.state.pieces.length;
    closeDialogs();
    startNew(photoId, n);
  });

  window.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      if (closeDialogs()) return;
      if (!$('#preview').hidden) menu('preview');
      return;
    }
    if (e.ctrlKey || e.metaKey || e.altKey || e.repeat) return;
    if (e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement) return;
    const word = MENU_KEYS[e.key.toLowerCase()];
    if (word && screen() === 'game' && document.querySelectorAll('.dialog:not([hidden])').length === 0) {
      e.preventDefault();
      menu(word);
    }
  });

  // photos dropped on the window
  let dragDepth = 0;
  const hasFiles = (e) => [...(e.dataTransfer?.types || [])].includes('Files');
  window.addEventListener('dragenter', (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    dragDepth++;
    $('#drop-zone').hidden = false;
  });
  window.addEventListener('dragover', (e) => {
    if (hasFiles(e)) e.preventDefault();
  });
  window.addEventListener('dragleave', () => {
    dragDepth = Math.max(0, dragDepth - 1);
    if (!dragDepth) $('#drop-zone').hidden = true;
  });
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    dragDepth = 0;
    $('#drop-zone').hidden = true;
    if (e.dataTransfer?.files?.length) addFiles(e.dataTransfer.files);
  });

  // the clock runs only while the puzzle is on screen
  document.addEventListener('visibilitychange', () => {
    if (!game?.meta) return;
    if (document.hidden) {
      game.stopClock();
      saveGame();
    } else if (screen() === 'game') game.startClock();
  });
  window.addEventListener('pagehide', () => saveGame());
  setInterval(() => {
    if (screen() === 'game') updateHud();
  }, 500);
  setInterval(() => {
    if (screen() === 'game' && game?.meta && !game.finished) saveGame();
  }, 15000);
}

// ---------------------------------------------------------------- public
Pomelyn.UI = {
  addPhotoData,
  /** Saves everything now; resolves when stored. */
  async flush() {
    const results = await Promise.all([saveGame(), saveSettings()]);
    return results.every(Boolean);
  },
  showHome: goHome,
  startNew,
  resumeGame,
};
Pomelyn.menu = menu;
// read-only peeks for the self-test
Pomelyn.debug = {
  get game() {
    return game;
  },
  get view() {
    return view;
  },
  screen,
  settings,
  listGames,
};

async function boot() {
  wire();
  try {
    await loadSettings();
  } catch (err) {
    log(`settings could not be read: ${err.message}`);
  }
  try {
    await renderHome();
  } catch (err) {
    log(`home could not be drawn: ${err.message}`);
  }
  log(`page ready (${isNative ? 'app' : 'browser'}), version ${window.POMELYN_VERSION || 'dev'}`);
  markReady();
  post({ action: 'ready' }).catch(() => {});
  // carry on where the player left off (the self-test always starts at home)
  if (settings.lastGame && !/(^|[?&])selftest\b/.test(location.search.slice(1))) {
    const id = settings.lastGame;
    if (!(await resumeGame(id).catch(() => false))) {
      rememberGame(null);
      setScreen('home');
      renderHome();
    }
  }
}

window.addEventListener('error', (e) => log(`page error: ${e.message} at ${e.filename}:${e.lineno}`));
window.addEventListener('unhandledrejection', (e) => log(`unhandled: ${e.reason?.message || e.reason}`));
boot();
