import { test } from 'node:test';
import assert from 'node:assert/strict';
import { photoName } from '../../web/js/core/names.js';
import { imageComplete, imageSize, tooManyPixels } from '../../web/js/core/imagecheck.js';

const graphemes = (s) => [...new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(s)].length;

test('photo names: cleaned, and long ones cut at a word with "…"', () => {
  const cases = [
    ['IMG_2034.JPG', 'IMG 2034'],
    ['summer--holiday__2024.jpeg', 'summer holiday 2024'],
    ['   .png', 'Photo'],
    ['', 'Photo'],
    ['x'.repeat(60) + '.jpg', 'x'.repeat(60)],
    ['Our walk along the old harbour wall on the first warm evening of May.jpg', 'Our walk along the old harbour wall on the first warm…'],
    ['a'.repeat(75), 'a'.repeat(59) + '…'],
    // direction overrides go; controls are shown as their pictures
    ['invoice\u202Egnp.exe', 'invoicegnp'],
    ['\u2066a\u2069 \u200Eb\u200F.png', 'a b'],
    ['esc\x1B[31m.png', 'esc\u241B[31m'],
    ['bell\x07\x7F.jpg', 'bell\u2407\u2421'],
  ];
  for (const [input, want] of cases) assert.equal(photoName(input), want, input);
  // never more than 60 characters as drawn, never half a character
  const family = '👨‍👩‍👧‍👦';
  const name = photoName('x'.repeat(58) + family.repeat(4));
  assert.ok(graphemes(name) <= 60);
  assert.ok(name.endsWith(`${family}…`), name);
});

// A JPEG in outline: markers and segments as encoders write them; the scan
// data holds stuffed 0xFF00 bytes and restart markers, which are not ends.
const seg = (marker, body) => [0xff, marker, (body.length + 2) >> 8, (body.length + 2) & 0xff, ...body];
const SCAN = [0x12, 0xff, 0x00, 0x34, 0xff, 0xd0, 0x56, 0xff, 0x00, 0x78];
function jpeg({ progressive = false, thumbnail = false, trailer = [] } = {}) {
  const exif = thumbnail ? [0x45, 0x78, 0x69, 0x66, 0, 0, 0xff, 0xd8, 0xff, 0xd9, 1, 2] : [0x4a, 0x46, 0x49, 0x46, 0];
  const bytes = [0xff, 0xd8, ...seg(thumbnail ? 0xe1 : 0xe0, exif), ...seg(0xdb, Array(65).fill(1)), ...seg(progressive ? 0xc2 : 0xc0, Array(15).fill(2)),
    ...seg(0xc4, Array(20).fill(3)), ...seg(0xda, Array(10).fill(4)), ...SCAN];
  if (progressive) bytes.push(...seg(0xc4, Array(20).fill(3)), ...seg(0xda, Array(8).fill(4)), ...SCAN, ...seg(0xda, Array(8).fill(4)), ...SCAN);
  return new Uint8Array([...bytes, 0xff, 0xd9, ...trailer]);
}
function png(chunks = ['IHDR', 'IDAT', 'IEND']) {
  const out = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  for (const type of chunks) {
    const body = type === 'IEND' ? [] : [9, 9, 9, 9, 9];
    out.push(0, 0, 0, body.length, ...[...type].map((c) => c.charCodeAt(0)), ...body, 1, 2, 3, 4);
  }
  return new Uint8Array(out);
}

test('whole pictures pass; cut-off JPEG and PNG files do not', () => {
  const whole = [
    ['baseline JPEG', jpeg()],
    ['progressive JPEG', jpeg({ progressive: true })],
    ['JPEG with an EXIF thumbnail', jpeg({ thumbnail: true })],
    ['JPEG with data after its end (motion photo)', jpeg({ trailer: [0, 0, 0, 0x18, 0x66, 0x74, 0x79, 0x70] })],
    ['PNG', png()],
    ['not a JPEG or PNG: left to the decoder', new Uint8Array([0x47, 0x49, 0x46, 0x38])],
  ];
  for (const [name, bytes] of whole) assert.equal(imageComplete(bytes), true, name);
  for (const [name, bytes] of whole.slice(0, 5)) {
    // the picture ends with its end marker (JPEG) or end chunk (PNG); data after it does not count
    const end = name === 'PNG' ? bytes.length : bytes.lastIndexOf(0xd9) + 1;
    for (const keep of [4, 40, end - 12, end - 2, end - 1]) assert.equal(imageComplete(bytes.subarray(0, keep)), false, `${name} cut to ${keep}`);
  }
  // the EXIF thumbnail's own end marker does not end the photo
  const t = jpeg({ thumbnail: true });
  assert.equal(imageComplete(t.subarray(0, 30)), false);
  assert.equal(imageComplete(png(['IHDR', 'IDAT'])), false, 'PNG without IEND');
});

// Headers as encoders write them, of a picture of `w` × `h`.
const be16 = (v) => [v >> 8, v & 0xff];
const le16 = (v) => [v & 0xff, v >> 8];
const le32 = (v) => [v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >>> 24) & 0xff];
const bytesOf = (s) => [...s].map((c) => c.charCodeAt(0));
const sof = (marker, w, h) => seg(marker, [8, ...be16(h), ...be16(w), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]);
function jpegHead(marker, w, h) {
  // an EXIF block holding a thumbnail with its own frame, which is not the photo's
  const thumb = [0xff, 0xd8, ...sof(0xc0, 160, 120), 0xff, 0xd9];
  return new Uint8Array([0xff, 0xd8, ...seg(0xe1, [...bytesOf('Exif\0\0'), ...thumb]), 0xff, ...seg(0xdb, Array(65).fill(1)),
    ...seg(0xc4, Array(20).fill(3)), ...sof(marker, w, h), ...seg(0xc4, Array(20).fill(3)), ...seg(0xda, Array(10).fill(4)), ...SCAN, 0xff, 0xd9]);
}
const pngHead = (w, h) => new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, ...bytesOf('IHDR'),
  ...[w, h].flatMap((v) => [v >>> 24, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff]), 8, 6, 0, 0, 0, 1, 2, 3, 4]);
function gifHead(screen, frame) {
  const table = Array(3 * 4).fill(0); // a global colour table of 4 entries
  const comment = [0x21, 0xfe, 3, ...bytesOf('hi!'), 2, 0, 0, 0];
  const control = [0x21, 0xf9, 4, 0, 0, 0, 0, 0];
  return new Uint8Array([...bytesOf('GIF89a'), ...le16(screen[0]), ...le16(screen[1]), 0x81, 0, 0, ...table,
    ...comment, ...control, 0x2c, 0, 0, 0, 0, ...le16(frame[0]), ...le16(frame[1]), 0, 2, 1, 0, 0, 0x3b]);
}
const riff = (chunk, data) => new Uint8Array([...bytesOf('RIFF'), ...le32(12 + data.length), ...bytesOf('WEBP'), ...bytesOf(chunk), ...le32(data.length), ...data]);
const vp8 = (w, h) => riff('VP8 ', [0x50, 0x01, 0x00, 0x9d, 0x01, 0x2a, ...le16(w), ...le16(h), 0, 0]);
const vp8l = (w, h) => riff('VP8L', [0x2f, ...le32((w - 1) | ((h - 1) << 14)), 0, 0]);
const vp8x = (w, h) => riff('VP8X', [0x10, 0, 0, 0, ...le32(w - 1).slice(0, 3), ...le32(h - 1).slice(0, 3)]);
const bmp = (header, w, h) => new Uint8Array([0x42, 0x4d, ...le32(0), 0, 0, 0, 0, ...le32(14 + header), ...le32(header),
  ...(header === 12 ? [...le16(w), ...le16(h), 1, 0, 24, 0] : [...le32(w), ...le32(h), 1, 0, 24, 0, ...Array(header - 16).fill(0)])]);

test('picture sizes read from file headers, without decoding', () => {
  const cases = [
    ['PNG', pngHead(4000, 3000), [4000, 3000]],
    ['PNG claiming 20000 × 20000', pngHead(20000, 20000), [20000, 20000]],
    ['PNG wider than 2^31', pngHead(0x80000001, 2), [0x80000001, 2]],
    ['baseline JPEG, past an EXIF thumbnail', jpegHead(0xc0, 6000, 4500), [6000, 4500]],
    ['progressive JPEG', jpegHead(0xc2, 12000, 9000), [12000, 9000]],
    ['JPEG claiming 65535 × 65535', jpegHead(0xc1, 65535, 65535), [65535, 65535]],
    ['GIF', gifHead([300, 200], [300, 200]), [300, 200]],
    ['GIF whose first frame is larger than its screen', gifHead([10, 10], [30000, 30000]), [30000, 30000]],
    ['lossy WebP', vp8(1920, 1080), [1920, 1080]],
    ['lossless WebP', vp8l(16383, 9000), [16383, 9000]],
    ['extended WebP', vp8x(20000, 20000), [20000, 20000]],
    ['BMP', bmp(40, 640, 480), [640, 480]],
    ['BMP stored top-down', bmp(124, 20000, -20000), [20000, 20000]],
    ['BMP with the oldest header', bmp(12, 800, 600), [800, 600]],
  ];
  for (const [name, bytes, [width, height]] of cases) {
    assert.deepEqual(imageSize(bytes), { width, height }, name);
    // a header cut short gives no size (a GIF cut before its first frame, its screen's), never a wrong one
    for (let keep = 0; keep < bytes.length; keep++) {
      const size = imageSize(bytes.subarray(0, keep));
      if (size && !(name.startsWith('GIF') && size.width === 10)) assert.deepEqual(size, { width, height }, `${name} cut to ${keep}`);
    }
  }
  // a GIF cut before its first frame has the size of its screen
  assert.deepEqual(imageSize(gifHead([10, 10], [30000, 30000]).subarray(0, 40)), { width: 10, height: 10 });
  // a JPEG whose image data comes before any frame has no size
  assert.equal(imageSize(new Uint8Array([0xff, 0xd8, ...seg(0xda, [1, 2]), 0xff, 0xd9])), null);
  for (const other of ['', 'II*\0 a TIFF', '<svg xmlns="http://www.w3.org/2000/svg"/>', '\0\0\0\x18ftypheic']) {
    assert.equal(imageSize(new Uint8Array(bytesOf(other))), null, JSON.stringify(other));
  }
});

test('pictures of too many pixels are refused, photos and panoramas are not', () => {
  for (const [w, h] of [[6000, 4500], [12000, 9000], [14204, 10652], [65000, 60], [1, 1]]) assert.equal(tooManyPixels(w, h), false, `${w} × ${h}`);
  for (const [w, h] of [[20000, 20000], [16000, 10001], [65535, 65535], [0x80000001, 2]]) assert.equal(tooManyPixels(w, h), true, `${w} × ${h}`);
});
