// The home screen: games to carry on, the player's photos and the samples,
// the new-puzzle dialog, and photos coming in (file picker, dropped files,
// files the app hands over).

import { store, log } from './store.js';
import * as photos from './photos.js';
import { listGames, gameKey, GAME_PREFIX } from './games.js';
import { settings, saveSettings, forgetGames } from './settings.js';
import { startNew, resumeGame } from './play.js';
import { loadRecords } from './recordbook.js';
import { presetGrids, nearestPreset, isStyle } from './core/cut.js';
import { summary } from './core/records.js';
import { formatTime } from './core/save.js';
import { progress } from './core/board.js';
import { $, el, icon, toast, screen, openDialog, closeDialogs } from './ui.js';
import { t, currentLanguage } from './i18n.js';

let startChoice = null;
let startGrids = [];
let startPick = null;

function renderRecords(records) {
  const rows = summary(records);
  $('#records').hidden = rows.length === 0;
  const list = $('#records-list');
  list.replaceChildren();
  for (const r of rows.slice(0, 12)) {
    const img = el('img', { alt: '' });
    photos.thumbFor(r.photoId).then((src) => {
      if (src) img.src = src;
    });
    const plays = r.plays === 1 ? `${r.pieces} pieces · played once` : r.plays ? `${r.pieces} pieces · played ${r.plays} times` : `${r.pieces} pieces`;
    list.append(
      el('div', { class: 'record', dataset: { photo: r.photoId, pieces: String(r.pieces) } },
        img,
        el('div', { class: 'info' },
          el('span', { class: 'title' }, r.photoName || 'Puzzle'),
          el('span', { class: 'meta' }, plays),
          el('span', { class: 'meta' }, 'Best', ' ', el('span', { class: 'best' }, formatTime(r.best))))),
    );
  }
  const history = $('#history-list');
  history.replaceChildren();
  const when = dateFormat();
  for (const h of [...records.history].reverse().slice(0, 50)) {
    const date = h.at ? when.format(new Date(h.at)) : '';
    history.append(el('li', {}, `${h.photoName || 'Puzzle'}, ${h.pieces} pieces, ${formatTime(h.ms)}${date ? ` (${date})` : ''}`));
  }
}

/** Dates in the language of the game's texts, not the one the engine was started in. */
function dateFormat() {
  const style = { dateStyle: 'medium', timeStyle: 'short' };
  try {
    return new Intl.DateTimeFormat(currentLanguage(), style);
  } catch {
    return new Intl.DateTimeFormat(undefined, style);
  }
}

export async function renderHome() {
  const [games, library, records] = await Promise.all([listGames(), photos.listPhotos(), loadRecords().catch(() => null)]);
  if (records) renderRecords(records);
  const cont = $('#continue-list');
  cont.replaceChildren();
  for (const g of games) {
    const pieces = g.state.pieces.length;
    const pct = Math.round(progress(g.state) * 100);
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

/** How long removed photos and discarded games can be brought back. */
const UNDO_MS = 8000;

/**
 * Removes store keys (in the order given) and offers to put them back for a
 * few seconds. Games go before their photo, so no game is ever left whose
 * photo is gone; an undo puts them back the other way round.
 */
async function removeWithUndo(keys, message) {
  const kept = [];
  for (const key of keys) kept.push([key, await store.get(key)]);
  for (const key of keys) await store.set(key, null);
  const rememberAgain = forgetGames(keys.filter((k) => k.startsWith(GAME_PREFIX)).map((k) => k.slice(GAME_PREFIX.length)));
  await renderHome();
  toast(message, UNDO_MS, {
    label: 'Undo',
    run: async () => {
      for (const [key, text] of kept.reverse()) if (text != null) await store.set(key, text);
      rememberAgain();
      await renderHome();
    },
  });
}

function discardGame(id) {
  return removeWithUndo([gameKey(id)], 'Game discarded');
}

/** Games in progress that use a photo, most recent first. */
async function gamesOf(photoId) {
  return (await listGames()).filter((g) => g.meta.photoId === photoId);
}

/**
 * "Remove photo" in the new-puzzle dialog: at once when no game uses the
 * photo, else only after the player has seen which games go with it.
 */
async function askRemovePhoto(choice) {
  const games = await gamesOf(choice.id);
  if (!games.length) {
    closeDialogs();
    return removePhoto(choice, []);
  }
  closeDialogs();
  $('#remove-title').textContent = t(`Remove “${choice.name}”?`);
  $('#remove-games').replaceChildren(
    ...games.map((g) => el('li', {}, g.meta.photoName || choice.name,
      el('span', { class: 'sub' }, `${g.state.pieces.length} pieces · ${formatTime(g.meta.elapsed)} · ${Math.round(progress(g.state) * 100)}%`))),
  );
  removeChoice = { choice, games };
  openDialog('#dialog-remove');
}
let removeChoice = null;

function removePhoto(choice, games) {
  const keys = [...games.map((g) => gameKey(g.meta.id)), ...photos.photoKeys(choice.id)];
  const what = games.length ? `“${choice.name}” and ${games.length === 1 ? 'its game' : `its ${games.length} games`} removed` : `“${choice.name}” removed`;
  return removeWithUndo(keys, what);
}

// ---------------------------------------------------------------- new puzzle
/** The sizes for the chosen photo, each showing its exact piece count. */
function renderSizes() {
  const box = $('#start-sizes');
  box.replaceChildren();
  for (const g of startGrids) {
    const on = g === startPick;
    box.append(el('button', {
      type: 'button', role: 'radio', 'aria-checked': String(on), tabindex: on ? '0' : '-1',
      'aria-label': `${g.count} pieces`, dataset: { count: String(g.count), target: String(g.target) },
      onclick: () => pickSize(g, true),
    }, String(g.count)));
  }
  $('#start-grid').textContent = startPick ? t(`${startPick.count} pieces, ${startPick.cols} across and ${startPick.rows} down`) : '';
}

function pickSize(g, focus = false) {
  startPick = g;
  renderSizes();
  if (focus) $(`#start-sizes [data-count="${g.count}"]`)?.focus();
}

function openStart(choice) {
  startChoice = choice;
  startGrids = presetGrids(choice.aspect);
  const want = nearestPreset(settings.pieces);
  startPick = startGrids.reduce((best, g) => (Math.abs(Math.log(g.target / want)) < Math.abs(Math.log(best.target / want)) ? g : best));
  $('#dialog-start .start-thumb').src = choice.thumb || '';
  $('#start-title').textContent = t(choice.name);
  $('#start-style').value = settings.cut;
  $('#start-rotate').checked = settings.rotate;
  $('#start-delete').hidden = !choice.removable;
  renderSizes();
  openDialog('#dialog-start');
  // Start is the default: Enter or Space begins at once; arrow keys still change the size
  $('#start-go').focus({ preventScroll: true });
}

/** Opens the new-puzzle dialog for a photo just added, unless the player is busy elsewhere. */
function offerStart(record) {
  if (screen() !== 'home' || document.querySelector('.dialog:not([hidden])')) return;
  openStart({ id: record.id, name: record.name, thumb: record.thumb, aspect: record.w / record.h, removable: true });
}

// ---------------------------------------------------------------- photos in
export function openFilePicker() {
  $('#file-input').click();
}

/** Adds picked or dropped files; dropped ones (`start`) open the new-puzzle dialog for the last. */
async function addFiles(files, start = false) {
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
  if (added.length) await photoAdded(added[added.length - 1], added.length, start);
  return added;
}

/**
 * A photo came in; with `start` (opened with the app or dropped on it) the
 * new-puzzle dialog opens for it at once. A photo that was there already
 * (`duplicate`) is shown the same way, with a word that it was not added again.
 */
async function photoAdded(record, count = 1, start = false) {
  if (record.duplicate) toast(`“${record.name}” is already in your photos`);
  else toast(count > 1 ? `${count} photos added` : `“${record.name}” added`);
  if (screen() === 'home') {
    await renderHome();
    const tile = document.querySelector(`.tile[data-photo="${CSS.escape(record.id)}"]`);
    tile?.classList.add('fresh');
    tile?.scrollIntoView({ block: 'nearest' });
    if (start) offerStart(record);
  } else if (start && screen() === 'game') {
    // the player is in a game: the new puzzle is one click away, not forced on them
    toast(`“${record.name}” added`, 8000, {
      label: 'New puzzle',
      run: async () => {
        await window.Pomelyn.UI.showHome();
        offerStart(record);
      },
    });
  }
}

// Photos from the app are added one at a time, in the order they came.
let appPhotos = Promise.resolve();

function addFromApp(call, name, importer) {
  const added = appPhotos.then(async () => {
    try {
      const record = await importer();
      await photoAdded(record, 1, true);
      return record.id;
    } catch (err) {
      log(`${call} failed for ${name}: ${err.message}`);
      toast(`Could not add ${name || 'the photo'}`);
      throw err;
    }
  });
  appPhotos = added.catch(() => {});
  return added;
}

/** Called by the app with a whole file as base64. Resolves with the photo id. */
export function addPhotoData(name, b64, mime) {
  return addFromApp('addPhotoData', name, () => photos.importBase64(name, b64, mime));
}

/**
 * Called by the app with a URL that serves the prepared picture once, and the SHA-256 of the
 * photo's file. Resolves with the photo id (of the one already there, for the same file).
 */
export function addPhotoURL(name, url, mime, digest) {
  return addFromApp('addPhotoURL', name, () => photos.importPhotoURL(name, url, mime, digest));
}

export function wireHome() {
  $('#add-photo').addEventListener('click', openFilePicker);
  $('#file-input').addEventListener('change', (e) => {
    const files = [...e.target.files];
    e.target.value = '';
    addFiles(files);
  });

  $('#start-sizes').addEventListener('keydown', (e) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[e.key];
    if (!step || !startPick) return;
    e.preventDefault();
    const at = startGrids.indexOf(startPick);
    pickSize(startGrids[Math.min(startGrids.length - 1, Math.max(0, at + step))], true);
  });
  $('#start-go').addEventListener('click', () => {
    const choice = startChoice;
    const pick = startPick;
    if (!choice || !pick) return;
    const style = isStyle($('#start-style').value) ? $('#start-style').value : 'classic';
    const rotate = $('#start-rotate').checked;
    Object.assign(settings, { pieces: pick.target, cut: style, rotate });
    saveSettings().catch(() => {});
    closeDialogs();
    startNew(choice.id, pick.count, { style, rotate, cols: pick.cols, rows: pick.rows });
  });
  $('#start-delete').addEventListener('click', () => {
    if (startChoice?.removable) askRemovePhoto(startChoice);
  });
  $('#remove-go').addEventListener('click', async () => {
    const r = removeChoice;
    removeChoice = null;
    closeDialogs();
    // games started or played since the dialog opened go too
    if (r) await removePhoto(r.choice, await gamesOf(r.choice.id));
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
    if (e.dataTransfer?.files?.length) addFiles(e.dataTransfer.files, true);
  });
}
