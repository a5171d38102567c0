// Saved games in the store: one key per game in progress, "game:<id>", whose
// text is the saved-game format of core/save.js. A finished or discarded
// game loses its key.

import { store, log } from './store.js';
import { parseGame } from './core/save.js';

export const GAME_PREFIX = 'game:';

export const gameKey = (id) => GAME_PREFIX + id;

export function newGameId() {
  return Date.now().toString(36) + Math.floor(Math.random() * 1e6).toString(36);
}

/** Every readable saved game as parseGame's result, most recently played first. */
export async function listGames() {
  const keys = await store.keys(GAME_PREFIX);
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

/** parseGame's result for one game; { ok:false, error:'gone' } when there is none. */
export async function readGame(id) {
  const text = await store.get(gameKey(id));
  return text == null ? { ok: false, error: 'gone' } : parseGame(text);
}

/**
 * The player's word on games that could not be saved (a full disk): `tell` runs at the first
 * failed save, and again while saves keep failing once `every` milliseconds (by `now`) have
 * passed since it last ran, so that a player who looked away hears it again while the game is
 * not kept; a save that succeeds ends it. The function returned takes each save's outcome.
 */
export function saveNotice(tell, { now = () => Date.now(), every = 60000 } = {}) {
  let toldAt = null;
  return (saved) => {
    if (saved) {
      toldAt = null;
    } else if (toldAt == null || now() - toldAt >= every) {
      toldAt = now();
      tell();
    }
  };
}

/** Stores a game's text; resolves true when the store took it. */
export function writeGame(id, text) {
  return store.set(gameKey(id), text);
}

export function removeGame(id) {
  return store.set(gameKey(id), null);
}
