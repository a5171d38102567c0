import { test } from 'node:test';
import assert from 'node:assert/strict';
import { photoName } from '../../web/js/core/names.js';
import { imageComplete } from '../../web/js/core/imagecheck.js';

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
