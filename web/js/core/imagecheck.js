// Whether the bytes of a picture file hold the whole picture. Browsers draw a
// cut-off JPEG or PNG without complaint (the missing part stays blank), so a
// photo is checked before it goes into the library.

const isJpeg = (b) => b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff;
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const isPng = (b) => b.length >= 4 && PNG_SIGNATURE.every((v, i) => i >= b.length || b[i] === v);

/**
 * Walks a JPEG's segments to its end-of-image marker. Entropy-coded data
 * after each start-of-scan runs to the next marker that is neither a stuffed
 * 0xFF00 nor a restart marker; progressive files have several scans.
 */
function jpegComplete(b) {
  let i = 2;
  while (i + 1 < b.length) {
    if (b[i] !== 0xff) return false;
    const m = b[i + 1];
    if (m === 0xff) {
      i++; // fill byte
      continue;
    }
    if (m === 0xd9) return true;
    if (m === 0x01 || (m >= 0xd0 && m <= 0xd7)) {
      i += 2; // markers without a length
      continue;
    }
    if (i + 3 >= b.length) return false;
    const len = (b[i + 2] << 8) | b[i + 3];
    if (len < 2) return false;
    i += 2 + len;
    if (m === 0xda) {
      // scan data: to the next real marker
      while (i + 1 < b.length && !(b[i] === 0xff && b[i + 1] !== 0x00 && !(b[i + 1] >= 0xd0 && b[i + 1] <= 0xd7))) i++;
    }
  }
  return false;
}

/** Walks a PNG's chunks to IEND. */
function pngComplete(b) {
  let i = 8;
  while (i + 8 <= b.length) {
    const len = ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
    const type = String.fromCharCode(b[i + 4], b[i + 5], b[i + 6], b[i + 7]);
    const next = i + 12 + len;
    if (next > b.length) return false;
    if (type === 'IEND') return true;
    i = next;
  }
  return false;
}

/**
 * False when the bytes are a JPEG or PNG that ends before the picture does;
 * true otherwise (other formats are left to the decoder).
 */
export function imageComplete(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (isJpeg(b)) return jpegComplete(b);
  if (isPng(b)) return pngComplete(b);
  return true;
}
