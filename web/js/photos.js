// The photo library: importing (downscaled JPEG data URLs), thumbnails,
// listing, and loading a puzzle's picture (a stored photo or a sample).
// Keys: "photo:<id>" = data URL of the picture, "thumb:<id>" = JSON
// { id, name, added, w, h, thumb }.

import { store, log } from './store.js';
import { SAMPLES, sampleById, renderSample } from './samples.js';

export const MAX_SIDE = 2048;
const THUMB_SIDE = 360;

function loadImage(src) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('this file could not be read as a picture'));
    img.src = src;
  });
}

function scaled(img, maxSide) {
  const w = img.naturalWidth || img.width;
  const h = img.naturalHeight || img.height;
  const k = Math.min(1, maxSide / Math.max(w, h));
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(w * k));
  canvas.height = Math.max(1, Math.round(h * k));
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#fff'; // transparent PNGs get a white card behind them
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
  return canvas;
}

function newId() {
  return Date.now().toString(36) + Math.floor(Math.random() * 1e6).toString(36);
}

function cleanName(name) {
  const base = String(name || 'Photo').replace(/\.[a-z0-9]{2,5}$/i, '').replace(/[_-]+/g, ' ').trim();
  return (base || 'Photo').slice(0, 60);
}

/** Adds a picture given as a URL (usually a data URL). Resolves with its record. */
export async function importImageUrl(name, url) {
  const img = await loadImage(url);
  if (!(img.naturalWidth > 0 && img.naturalHeight > 0)) throw new Error('empty picture');
  const big = scaled(img, MAX_SIDE);
  const data = big.toDataURL('image/jpeg', 0.88);
  const thumb = scaled(big, THUMB_SIDE).toDataURL('image/jpeg', 0.8);
  const record = { id: newId(), name: cleanName(name), added: Date.now(), w: big.width, h: big.height, thumb };
  if (!(await store.set(`photo:${record.id}`, data))) throw new Error('the photo could not be saved');
  await store.set(`thumb:${record.id}`, JSON.stringify(record));
  log(`photo added: ${record.name} ${record.w}x${record.h}`);
  return record;
}

export function importBase64(name, b64, mime) {
  const type = typeof mime === 'string' && mime.startsWith('image/') ? mime : 'image/jpeg';
  return importImageUrl(name, `data:${type};base64,${String(b64).replace(/\s+/g, '')}`);
}

export function importFile(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => importImageUrl(file.name, reader.result).then(resolve, reject);
    reader.onerror = () => reject(reader.error || new Error('could not read the file'));
    reader.readAsDataURL(file);
  });
}

/** The library, newest first. */
export async function listPhotos() {
  const keys = await store.keys('thumb:');
  const records = await Promise.all(keys.map((k) => store.getJSON(k)));
  return records.filter((r) => r && typeof r.id === 'string').sort((a, b) => (b.added || 0) - (a.added || 0));
}

export async function deletePhoto(id) {
  await store.set(`photo:${id}`, null);
  await store.set(`thumb:${id}`, null);
}

const sampleThumbs = new Map();
export function sampleThumb(sample) {
  if (!sampleThumbs.has(sample.id)) sampleThumbs.set(sample.id, renderSample(sample, THUMB_SIDE).toDataURL('image/jpeg', 0.85));
  return sampleThumbs.get(sample.id);
}

export function samples() {
  return SAMPLES;
}

/** A thumbnail data URL for any photo id, or null when it is gone. */
export async function thumbFor(photoId) {
  const sample = sampleById(photoId);
  if (sample) return sampleThumb(sample);
  const rec = await store.getJSON(`thumb:${photoId}`);
  return rec?.thumb || null;
}

/**
 * The full picture for a puzzle as a canvas or image element, with its
 * aspect. Rejects when the photo is no longer stored.
 */
export async function loadPicture(photoId) {
  const sample = sampleById(photoId);
  if (sample) {
    const canvas = renderSample(sample, 1600);
    return { source: canvas, width: canvas.width, height: canvas.height, name: sample.name };
  }
  const data = await store.get(`photo:${photoId}`);
  if (!data) throw new Error('this photo is no longer in the library');
  const img = await loadImage(data);
  const rec = await store.getJSON(`thumb:${photoId}`);
  return { source: img, width: img.naturalWidth, height: img.naturalHeight, name: rec?.name || 'Photo' };
}
