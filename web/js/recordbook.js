// The records of finished puzzles in the store, under "records" (the format
// is core/records.js). Text that cannot be read is moved aside under
// "records:unreadable:<time>" before a new book is started, so nothing the
// player earned is overwritten unseen.

import { store, log } from './store.js';
import { parseRecords, addFinished, emptyRecords } from './core/records.js';

const KEY = 'records';

export async function loadRecords() {
  const text = await store.get(KEY).catch(() => null);
  const r = parseRecords(text);
  if (r.ok) return r.records;
  log(`records unreadable (${r.error}); keeping them aside`);
  await store.set(`${KEY}:unreadable:${Date.now()}`, text).catch(() => false);
  await store.set(KEY, JSON.stringify(emptyRecords())).catch(() => false);
  return emptyRecords();
}

/**
 * Adds a finished game; resolves with addFinished's answer (best, previous)
 * and whether it was stored.
 */
export async function recordFinished(entry) {
  const records = await loadRecords();
  const out = addFinished(records, entry);
  const stored = out.duplicate ? true : await store.set(KEY, JSON.stringify(out.records)).catch(() => false);
  if (!stored) log('the record of a finished puzzle could not be stored');
  return { ...out, stored };
}
