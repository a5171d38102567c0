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
 * failed save, and again only once a save has succeeded since, so a store that keeps failing
 * says it once. The function returned takes each save's outcome.
 */
export function saveNotice(tell) {
  let told = false;
  return (saved) => {
    if (saved) {
      told = false;
    } else if (!told) {
      told = true;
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
