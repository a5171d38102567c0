// The player's settings, kept as JSON under "settings", and the Settings
// dialog that edits them.

import { store } from './store.js';
import { clampCount, DEFAULT_PIECES } from './core/cut.js';
import { $, openDialog } from './ui.js';

// lastGame: the puzzle that was on screen, reopened at the next launch
export const settings = { pieces: DEFAULT_PIECES, sound: true, haptics: true, lastGame: null };

export async function loadSettings() {
  const s = await store.getJSON('settings').catch(() => null);
  if (s && typeof s === 'object') {
    if (s.pieces !== undefined) settings.pieces = clampCount(s.pieces);
    if (typeof s.sound === 'boolean') settings.sound = s.sound;
    if (typeof s.haptics === 'boolean') settings.haptics = s.haptics;
    if (typeof s.lastGame === 'string') settings.lastGame = s.lastGame;
  }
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

export function showPrefs() {
  $('#pref-count').value = settings.pieces;
  $('#pref-count-text').textContent = settings.pieces;
  $('#pref-sound').checked = settings.sound;
  $('#pref-haptics').checked = settings.haptics;
  $('#pref-version').textContent = window.POMELYN_VERSION ? `Pomelyn ${window.POMELYN_VERSION}` : 'Pomelyn';
  openDialog('#dialog-prefs');
}

export function wirePrefs() {
  $('#open-prefs').addEventListener('click', showPrefs);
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
}
