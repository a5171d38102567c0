// Checks on the bytes of a picture file, made before it is decoded. Whether they
// hold the whole picture: browsers draw a cut-off JPEG or PNG without complaint
// (the missing part stays blank). And how many pixels the picture has: decoding
// takes four bytes a pixel, however small the file, so a file of a few
// megabytes can ask for gigabytes.

const isJpeg = (b) => b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff;
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const isPng = (b) => b.length >= 4 && PNG_SIGNATURE.every((v, i) => i >= b.length || b[i] === v);

const u16be = (b, i) => (b[i] << 8) | b[i + 1];
const u16le = (b, i) => b[i] | (b[i + 1] << 8);
const u24le = (b, i) => b[i] | (b[i + 1] << 8) | (b[i + 2] << 16);
const u32be = (b, i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
const i32le = (b, i) => b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (b[i + 3] << 24);
const ascii = (b, i, n) => String.fromCharCode(...b.subarray(i, i + n));

/**
 * A JPEG's markers in order, each as [marker, offset of its 0xFF]. Entropy-coded data after
 * each start-of-scan runs to the next marker that is neither a stuffed 0xFF00 nor a restart
 * marker; progressive files have several scans. Ends early where the bytes are malformed or
 * cut off.
 */
function* jpegMarkers(b) {
  let i = 2;
  while (i + 1 < b.length) {
    if (b[i] !== 0xff) return;
    const m = b[i + 1];
    if (m === 0xff) {
      i++; // fill byte
      continue;
    }
    yield [m, i];
    if (m === 0x01 || (m >= 0xd0 && m <= 0xd7)) {
      i += 2; // markers without a length
      continue;
    }
    if (i + 3 >= b.length) return;
    const len = u16be(b, i + 2);
    if (len < 2) return;
    i += 2 + len;
    if (m === 0xda) {
      // scan data: to the next real marker
      while (i + 1 < b.length && !(b[i] === 0xff && b[i + 1] !== 0x00 && !(b[i + 1] >= 0xd0 && b[i + 1] <= 0xd7))) i++;
    }
  }
}

/** Whether a JPEG's segments run to its end-of-image marker. */
function jpegComplete(b) {
  for (const [m] of jpegMarkers(b)) if (m === 0xd9) return true;
  return false;
}

/** Walks a PNG's chunks to IEND. */
function pngComplete(b) {
  let i = 8;
  while (i + 8 <= b.length) {
    const len = u32be(b, i);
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

/**
 * The most pixels a picture may have to be opened: 160 megapixels, 640 MB once decoded at four
 * bytes a pixel. That is more than any camera makes (the largest sensors give 151 megapixels), a
 * 1200 dpi scan of an A4 page (139) or a stitched 12000 × 9000 panorama (108), yet low enough
 * to keep a machine with little memory safe from a small file that claims a huge picture. The
 * game keeps no more than 2048 pixels on the long side of any picture anyway.
 */
export const MAX_PIXELS = 160_000_000;

/** A JPEG's size, from its first start-of-frame segment; segments before it are skipped whole. */
function jpegSize(b) {
  for (const [m, i] of jpegMarkers(b)) {
    if (m === 0xd9 || m === 0xda) return null; // image data or its end before any frame
    // SOF0–SOF15, except DHT (C4), JPG (C8) and DAC (CC), which share the range
    if (m >= 0xc0 && m <= 0xcf && m !== 0xc4 && m !== 0xc8 && m !== 0xcc) {
      return i + 8 < b.length ? { width: u16be(b, i + 7), height: u16be(b, i + 5) } : null;
    }
  }
  return null;
}

/**
 * A GIF's size: its logical screen, or its first frame where that is larger (decoders grow the
 * screen to fit the first frame).
 */
function gifSize(b) {
  if (b.length < 13) return null;
  let width = u16le(b, 6);
  let height = u16le(b, 8);
  let i = 13 + (b[10] & 0x80 ? 3 << ((b[10] & 7) + 1) : 0); // after the global colour table
  while (i < b.length && b[i] === 0x21) {
    i += 2; // extension introducer and label, then sub-blocks to an empty one
    while (i < b.length && b[i] !== 0) i += b[i] + 1;
    i++;
  }
  if (b[i] === 0x2c && i + 9 <= b.length) {
    width = Math.max(width, u16le(b, i + 5));
    height = Math.max(height, u16le(b, i + 7));
  }
  return { width, height };
}

/** A WebP's size, from its first chunk: lossy, lossless or extended (the canvas). */
function webpSize(b) {
  const chunk = ascii(b, 12, 4);
  if (chunk === 'VP8 ' && b.length >= 30 && b[23] === 0x9d && b[24] === 0x01 && b[25] === 0x2a) {
    return { width: u16le(b, 26) & 0x3fff, height: u16le(b, 28) & 0x3fff };
  }
  if (chunk === 'VP8L' && b.length >= 25 && b[20] === 0x2f) {
    const bits = (b[21] | (b[22] << 8) | (b[23] << 16) | (b[24] << 24)) >>> 0;
    return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  if (chunk === 'VP8X' && b.length >= 30) return { width: u24le(b, 24) + 1, height: u24le(b, 27) + 1 };
  return null;
}

/** A BMP's size: 16-bit in the oldest header, 32-bit and negative when stored top-down in others. */
function bmpSize(b) {
  if (b.length < 26) return null;
  if (i32le(b, 14) === 12) return { width: u16le(b, 18), height: u16le(b, 20) };
  return { width: Math.abs(i32le(b, 18)), height: Math.abs(i32le(b, 22)) };
}

/**
 * The width and height a picture file's header gives, read without decoding it: for PNG, JPEG,
 * GIF, WebP and BMP files. Null for other files, and for a header cut short.
 */
export function imageSize(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (isPng(b)) return b.length >= 24 && ascii(b, 12, 4) === 'IHDR' ? { width: u32be(b, 16), height: u32be(b, 20) } : null;
  if (isJpeg(b)) return jpegSize(b);
  if (b.length >= 6 && /^GIF8[79]a$/.test(ascii(b, 0, 6))) return gifSize(b);
  if (b.length >= 16 && ascii(b, 0, 4) === 'RIFF' && ascii(b, 8, 4) === 'WEBP') return webpSize(b);
  if (b.length >= 2 && b[0] === 0x42 && b[1] === 0x4d) return bmpSize(b);
  return null;
}

/** Whether a picture of `width` × `height` has more pixels than may be opened. */
export function tooManyPixels(width, height) {
  return width * height > MAX_PIXELS;
}
