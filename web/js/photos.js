// The photo library: importing (downscaled JPEG data URLs), thumbnails,
// listing, and loading a puzzle's picture (a stored photo or a sample).
// Keys: "photo:<id>" = data URL of the picture, "thumb:<id>" = JSON
// { id, name, added, w, h, thumb }.

import { store, log } from './store.js';
import { SAMPLES, sampleById, renderSample } from './samples.js';
import { photoName } from './core/names.js';
import { imageComplete, imageSize, tooManyPixels } from './core/imagecheck.js';

export const MAX_SIDE = 2048;
const THUMB_SIDE = 360;

const NOT_A_PICTURE = 'this file could not be read as a picture';

/** Rejects a picture of more pixels than can be decoded safely. */
function checkPixels(width, height) {
  if (tooManyPixels(width, height)) throw new Error(`this picture is too large to open (${width} × ${height} pixels)`);
}

/**
 * An image of `src`; with `decode`, decoded before it resolves (off the page's thread). Rejects
 * a picture of too many pixels before decoding it: an image loads (and knows its size) before
 * its pixels are decoded, which happens when it is first drawn or asked to decode.
 */
async function loadImage(src, decode = false) {
  const img = new Image();
  img.crossOrigin = 'anonymous'; // photos come from another host of the scheme; pixels are read
  const loaded = new Promise((resolve, reject) => {
    img.onload = resolve;
    img.onerror = () => reject(new Error(NOT_A_PICTURE));
  });
  img.src = src;
  await loaded;
  try {
    checkPixels(img.naturalWidth, img.naturalHeight);
  } catch (err) {
    img.removeAttribute('src');
    throw err;
  }
  if (decode) await img.decode().catch(() => Promise.reject(new Error(NOT_A_PICTURE)));
  return img;
}

/**
 * Rejects the picture in `bytes` (as `blob`) when it has too many pixels, by its file's header;
 * for a type whose header is not read here, by an image of it, which loads without decoding.
 */
async function checkPixelsOf(bytes, blob) {
  const size = imageSize(bytes);
  if (size) return checkPixels(size.width, size.height);
  const url = URL.createObjectURL(blob);
  try {
    (await loadImage(url)).removeAttribute('src');
  } finally {
    URL.revokeObjectURL(url);
  }
}

/**
 * A canvas of `source` (an image, bitmap or canvas) at no more than `maxSide` on its long side,
 * on `background` when given. A picture more than twice that size is first halved, as often as
 * it stays at least that size: a bilinear halving averages each 2 × 2 block, where one large
 * step would sample only some of the pixels and show fine patterns as moiré.
 */
function scaled(source, maxSide, background = null) {
  let w = source.naturalWidth || source.width;
  let h = source.naturalHeight || source.height;
  const k = Math.min(1, maxSide / Math.max(w, h));
  const width = Math.max(1, Math.round(w * k));
  const height = Math.max(1, Math.round(h * k));
  let from = source;
  while (Math.max(w, h) >= 2 * Math.max(width, height)) {
    w = Math.round(w / 2);
    h = Math.round(h / 2);
    from = drawn(from, w, h);
  }
  return drawn(from, width, height, background);
}

function drawn(source, width, height, background = null) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  // Drawn and read on the CPU: these canvases are read back (to check them, to store them), and
  // reading back a canvas drawn on the GPU costs more than drawing it here.
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (background) {
    ctx.fillStyle = background;
    ctx.fillRect(0, 0, width, height);
  }
  ctx.imageSmoothingQuality = 'low'; // bilinear: with the halvings above, better than bicubic
  ctx.drawImage(source, 0, 0, width, height);
  return canvas;
}

/** Whether the bottom row of `canvas` is opaque: what a picture that was cut off lacks. */
function opaqueBottom(canvas) {
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const row = ctx.getImageData(0, canvas.height - 1, canvas.width, 1).data;
  for (let i = 3; i < row.length; i += 4) if (row[i] !== 255) return false;
  return true;
}

function newId() {
  return Date.now().toString(36) + Math.floor(Math.random() * 1e6).toString(36);
}

/**
 * Adds a picture given as its file's bytes. Resolves with its record; rejects
 * a file that is not a picture or ends before its picture does (a cut-off
 * download would otherwise come out blank where its data is missing), and a
 * picture of too many pixels to decode safely (MAX_PIXELS), before decoding it.
 */
export async function importBytes(name, bytes, type) {
  if (!imageComplete(bytes)) throw new Error(NOT_A_PICTURE);
  const url = URL.createObjectURL(new Blob([bytes], { type: type || '' }));
  try {
    return await importImage(name, await loadImage(url));
  } finally {
    URL.revokeObjectURL(url);
  }
}

const isJpegType = (mime) => /^image\/(jpeg|jpg|pjpeg)$/i.test(String(mime));

/**
 * Decodes the photo the app serves at `url` (once) at no more than `maxSide` on its long side,
 * as a canvas; the full-size decode is let go as soon as the smaller copy exists. Rejects like
 * importBytes.
 *
 * A JPEG goes straight to an image element, the quickest way to a decoded picture, and is
 * checked afterwards: JPEG has no transparency, and the engine leaves transparent what the
 * file lacks. Other types are checked by their bytes first, as they may be transparent.
 */
export async function decodePhoto(url, maxSide = MAX_SIDE, mime = '') {
  let source;
  if (isJpegType(mime)) {
    source = await loadImage(url, true);
  } else {
    const response = await fetch(url);
    if (!response.ok) throw new Error('this file could not be read');
    const bytes = new Uint8Array(await response.arrayBuffer());
    if (!imageComplete(bytes)) throw new Error(NOT_A_PICTURE);
    const blob = new Blob([bytes], { type: response.headers.get('content-type') || '' });
    await checkPixelsOf(bytes, blob);
    source = await createImageBitmap(blob).catch(() => {
      throw new Error(NOT_A_PICTURE);
    });
  }
  try {
    const picture = scaled(source, maxSide);
    if (isJpegType(mime) && !opaqueBottom(picture)) throw new Error(NOT_A_PICTURE);
    return picture;
  } finally {
    if (source instanceof HTMLImageElement) source.removeAttribute('src');
    else source.close();
  }
}

/** The stored photo whose file had the SHA-256 `digest`, or null. */
export async function photoWithDigest(digest) {
  if (!digest) return null;
  return (await listPhotos()).find((r) => r.digest === digest) || null;
}

/**
 * Adds the photo the app serves at `url`; `digest` is the SHA-256 of its file. Resolves with its
 * record. A photo of the same file already in the library is not added again: its record comes
 * back with `duplicate` set.
 */
export async function importPhotoURL(name, url, mime, digest = '') {
  const known = await photoWithDigest(digest);
  if (known) return { ...known, duplicate: true };
  return importImage(name, await decodePhoto(url, MAX_SIDE, mime), digest);
}

/** Stores a picture (an image, bitmap or canvas) and its thumbnail. Resolves with its record. */
async function importImage(name, img, digest = '') {
  if (!((img.naturalWidth || img.width) > 0 && (img.naturalHeight || img.height) > 0)) throw new Error('empty picture');
  const big = scaled(img, MAX_SIDE, '#fff'); // transparent PNGs get a white card behind them
  const data = big.toDataURL('image/jpeg', 0.88);
  const thumb = scaled(big, THUMB_SIDE).toDataURL('image/jpeg', 0.8);
  const record = { id: newId(), name: photoName(name), added: Date.now(), w: big.width, h: big.height, thumb };
  if (digest) record.digest = digest;
  if (!(await store.set(`photo:${record.id}`, data))) throw new Error('the photo could not be saved');
  await store.set(`thumb:${record.id}`, JSON.stringify(record));
  log(`photo added: ${record.name} ${record.w}x${record.h}`);
  return record;
}

export async function importBase64(name, b64, mime) {
  const type = typeof mime === 'string' && mime.startsWith('image/') ? mime : 'image/jpeg';
  const bytes = await (await fetch(`data:${type};base64,${String(b64).replace(/\s+/g, '')}`)).arrayBuffer();
  return importBytes(name, new Uint8Array(bytes), type);
}

export async function importFile(file) {
  return importBytes(file.name, new Uint8Array(await file.arrayBuffer()), file.type);
}

/** The library, newest first. */
export async function listPhotos() {
  const keys = await store.keys('thumb:');
  const records = await Promise.all(keys.map((k) => store.getJSON(k)));
  return records.filter((r) => r && typeof r.id === 'string').sort((a, b) => (b.added || 0) - (a.added || 0));
}

/** The store keys that hold a photo: its picture and its record. */
export function photoKeys(id) {
  return [`photo:${id}`, `thumb:${id}`];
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
