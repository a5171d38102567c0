// Records of finished puzzles, kept as JSON text under "records":
// { v:1, history:[{ game, photoId, photoName, pieces, style, rotate, ms, at }],
//   best:{ "<photoId>|<pieces>": { ms, at, game, photoName } } }
// The history keeps the newest HISTORY_LIMIT games; best times are kept apart,
// so they outlive the history.

import { parseObject } from './save.js';

export const RECORDS_VERSION = 1;
export const HISTORY_LIMIT = 200;

export function emptyRecords() {
  return { v: RECORDS_VERSION, history: [], best: {} };
}

export function bestKey(photoId, pieces) {
  return `${photoId}|${pieces}`;
}

const isText = (v) => typeof v === 'string' && v.length > 0;
const isTime = (v) => typeof v === 'number' && Number.isFinite(v) && v >= 0;

function cleanEntry(e) {
  if (!e || typeof e !== 'object' || !isText(e.photoId) || !Number.isInteger(e.pieces) || e.pieces < 1 || !isTime(e.ms)) return null;
  return {
    game: typeof e.game === 'string' ? e.game : '',
    photoId: e.photoId,
    photoName: typeof e.photoName === 'string' ? e.photoName : '',
    pieces: e.pieces,
    style: typeof e.style === 'string' ? e.style : 'classic',
    rotate: e.rotate === true,
    ms: Math.round(e.ms),
    at: isTime(e.at) ? e.at : 0,
  };
}

/**
 * Reads stored records. Returns { ok:true, records } (entries that make no
 * sense are left out) or { ok:false, error } for text that is not records at
 * all, which the caller must not overwrite blindly.
 */
export function parseRecords(text) {
  if (text == null) return { ok: true, records: emptyRecords() };
  const read = parseObject(text);
  if (!read.ok) return read;
  const d = read.value;
  if (d.v !== RECORDS_VERSION) return { ok: false, error: `unknown version ${d.v}` };
  const records = emptyRecords();
  if (Array.isArray(d.history)) records.history = d.history.map(cleanEntry).filter(Boolean).slice(-HISTORY_LIMIT);
  if (d.best && typeof d.best === 'object' && !Array.isArray(d.best)) {
    for (const [key, b] of Object.entries(d.best)) {
      if (b && typeof b === 'object' && isTime(b.ms) && /\|\d+$/.test(key)) {
        records.best[key] = {
          ms: Math.round(b.ms),
          at: isTime(b.at) ? b.at : 0,
          game: typeof b.game === 'string' ? b.game : '',
          photoName: typeof b.photoName === 'string' ? b.photoName : '',
        };
      }
    }
  }
  return { ok: true, records };
}

/**
 * Adds a finished game. Returns { records, best, previous, duplicate }: the
 * new records (the old object is left alone), whether this time is the best
 * for its photo and size, the best time before it (or null), and whether the
 * game had been recorded already (then nothing changes).
 */
export function addFinished(records, entry) {
  const e = cleanEntry(entry);
  if (!e) throw new Error('not a finished game');
  const key = bestKey(e.photoId, e.pieces);
  const before = records.best[key] || null;
  if (e.game && records.history.some((h) => h.game === e.game)) {
    return { records, best: false, previous: before ? before.ms : null, duplicate: true };
  }
  const history = [...records.history, e].slice(-HISTORY_LIMIT);
  const best = { ...records.best };
  const isBest = !before || e.ms < before.ms;
  if (isBest) best[key] = { ms: e.ms, at: e.at, game: e.game, photoName: e.photoName };
  return { records: { v: RECORDS_VERSION, history, best }, best: isBest, previous: before ? before.ms : null, duplicate: false };
}

export function bestFor(records, photoId, pieces) {
  return records.best[bestKey(photoId, pieces)]?.ms ?? null;
}

/**
 * One line per photo and size, most recently played first:
 * [{ photoId, photoName, pieces, best, plays, last }].
 */
export function summary(records) {
  const rows = new Map();
  for (const h of records.history) {
    const key = bestKey(h.photoId, h.pieces);
    const row = rows.get(key) || { photoId: h.photoId, photoName: h.photoName, pieces: h.pieces, best: null, plays: 0, last: 0 };
    row.plays++;
    if (h.at >= row.last) {
      row.last = h.at;
      row.photoName = h.photoName || row.photoName;
    }
    rows.set(key, row);
  }
  for (const [key, b] of Object.entries(records.best)) {
    let row = rows.get(key);
    if (!row) {
      // its games have left the history; the best time stays
      const cut = key.lastIndexOf('|');
      row = { photoId: key.slice(0, cut), photoName: b.photoName, pieces: Number(key.slice(cut + 1)), best: null, plays: 0, last: b.at };
      rows.set(key, row);
    }
    row.best = b.ms;
  }
  return [...rows.values()].sort((a, b) => b.last - a.last);
}
