// The player's settings, kept as JSON under "settings", and the Settings
// dialog that edits them.

import { store } from './store.js';
import { nearestPreset, isStyle, DEFAULT_PIECES, DEFAULT_STYLE, PRESETS } from './core/cut.js';
import { $, el, openDialog } from './ui.js';
import { followDesktop, hapticsExist, reducedMotion, schemeTable } from './desktop.js';
import { t } from './i18n.js';

/** Table colours; the view knows their shades (table.js TABLE_THEMES). */
export const TABLES = [
  { key: 'walnut', name: 'Walnut', swatch: '#2a180d' },
  { key: 'slate', name: 'Slate', swatch: '#1f2a33' },
  { key: 'felt', name: 'Green felt', swatch: '#1d3b2a' },
  { key: 'linen', name: 'Linen', swatch: '#e9dfcc' },
];

// lastGame: the puzzle that was on screen, reopened at the next launch;
// pieces, cut and rotate: the last choices for a new puzzle; tableChosen: the
// player picked the table colour, which otherwise follows the desktop's
// colour scheme
export const settings = {
  pieces: DEFAULT_PIECES, cut: DEFAULT_STYLE, rotate: false, table: 'walnut', tableChosen: false, sound: true, haptics: true, lastGame: null,
};

const listeners = new Set();
/** Calls `fn(settings)` whenever a setting changes in the dialog. */
export function onSettingsChange(fn) {
  listeners.add(fn);
}

export async function loadSettings() {
  const s = await store.getJSON('settings').catch(() => null);
  if (s && typeof s === 'object') {
    // a count from the old slider becomes the nearest size offered now
    if (s.pieces !== undefined) settings.pieces = nearestPreset(s.pieces);
    if (isStyle(s.cut)) settings.cut = s.cut;
    if (typeof s.rotate === 'boolean') settings.rotate = s.rotate;
    if (TABLES.some((t) => t.key === s.table)) settings.table = s.table;
    // settings kept before the choice was noted: only a colour other than the
    // first one offered was surely chosen
    if (typeof s.tableChosen === 'boolean') settings.tableChosen = s.tableChosen;
    else settings.tableChosen = settings.table !== 'walnut';
    if (typeof s.sound === 'boolean') settings.sound = s.sound;
    if (typeof s.haptics === 'boolean') settings.haptics = s.haptics;
    if (typeof s.lastGame === 'string') settings.lastGame = s.lastGame;
  }
  if (following) applyDesktop();
  else followDesktop(applyDesktop);
  following = true;
}

let following = false;
/** The desktop's colour scheme picks the table until the player picks one; its reduced motion stops the page's animations. */
function applyDesktop() {
  if (!settings.tableChosen) settings.table = schemeTable('walnut');
  document.documentElement.dataset.motion = reducedMotion() ? 'reduced' : '';
  applyTable();
}

export function saveSettings() {
  return store.set('settings', JSON.stringify(settings));
}

/** Notes the game on screen (or none) so the next launch reopens it. */
export function rememberGame(id) {
  if (settings.lastGame === id) return;
  settings.lastGame = id;
  saveSettings().catch(() => {});
}

/**
 * Forgets the game the next launch would reopen when it is one of `ids` (games
 * being removed). Returns what remembers it again, for undoing the removal;
 * that does nothing once another game has been remembered in between.
 */
export function forgetGames(ids) {
  const id = settings.lastGame;
  if (id === null || !ids.includes(id)) return () => {};
  rememberGame(null);
  return () => {
    if (settings.lastGame === null) rememberGame(id);
  };
}

function applyTable() {
  document.body.dataset.table = settings.table;
  listeners.forEach((fn) => fn(settings));
}

function changed() {
  saveSettings();
  listeners.forEach((fn) => fn(settings));
}

function renderSwatches() {
  const box = $('#pref-table');
  box.replaceChildren();
  for (const t of TABLES) {
    const on = t.key === settings.table;
    const b = el('button', { type: 'button', role: 'radio', 'aria-checked': String(on), tabindex: on ? '0' : '-1', dataset: { table: t.key } },
      el('i'), t.name);
    b.querySelector('i').style.background = t.swatch;
    b.addEventListener('click', () => {
      settings.table = t.key;
      settings.tableChosen = true;
      document.body.dataset.table = t.key;
      renderSwatches();
      $(`#pref-table [data-table="${t.key}"]`).focus();
      changed();
    });
    box.append(b);
  }
}

export function showPrefs() {
  const count = $('#pref-count');
  if (!count.options.length) {
    for (const p of PRESETS) count.append(el('option', { value: String(p) }, `About ${p}`));
  }
  count.value = String(nearestPreset(settings.pieces));
  renderSwatches();
  $('#pref-sound').checked = settings.sound;
  $('#pref-haptics').checked = settings.haptics;
  $('#pref-haptics').closest('label').hidden = !hapticsExist();
  $('#pref-version').textContent = t(window.POMELYN_VERSION ? `Pomelyn ${window.POMELYN_VERSION}` : 'Pomelyn');
  openDialog('#dialog-prefs');
}

export function wirePrefs() {
  $('#open-prefs').addEventListener('click', showPrefs);
  $('#pref-count').addEventListener('change', () => {
    settings.pieces = nearestPreset($('#pref-count').value);
    changed();
  });
  // arrow keys move between the colours, as in any radio group
  $('#pref-table').addEventListener('keydown', (e) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[e.key];
    if (!step) return;
    e.preventDefault();
    const at = TABLES.findIndex((t) => t.key === settings.table);
    const next = TABLES[(at + step + TABLES.length) % TABLES.length];
    $(`#pref-table [data-table="${next.key}"]`).click();
  });
  $('#pref-sound').addEventListener('change', (e) => {
    settings.sound = e.target.checked;
    saveSettings();
  });
  $('#pref-haptics').addEventListener('change', (e) => {
    settings.haptics = e.target.checked;
    saveSettings();
  });
}
