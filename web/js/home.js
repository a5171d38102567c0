// The home screen: games to carry on, the player's photos and the samples,
// the new-puzzle dialog, and photos coming in (file picker, dropped files,
// files the app hands over).

import { log } from './store.js';
import * as photos from './photos.js';
import { listGames, removeGame } from './games.js';
import { settings } from './settings.js';
import { startNew, resumeGame } from './play.js';
import { chooseGrid, clampCount } from './core/cut.js';
import { formatTime } from './core/save.js';
import { $, el, icon, toast, screen, openDialog, closeDialogs } from './ui.js';

let startChoice = null;

export async function renderHome() {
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
  await removeGame(id);
  toast('Game discarded');
  renderHome();
}

// ---------------------------------------------------------------- new puzzle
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
export function openFilePicker() {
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
export async function addPhotoData(name, b64, mime) {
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

export function wireHome() {
  $('#add-photo').addEventListener('click', openFilePicker);
  $('#file-input').addEventListener('change', (e) => {
    const files = [...e.target.files];
    e.target.value = '';
    addFiles(files);
  });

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
}
