// Photo names shown on cards and tiles, made from file names.

export const NAME_LIMIT = 60;

const graphemes = (text) =>
  typeof Intl?.Segmenter === 'function'
    ? [...new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text)].map((s) => s.segment)
    : Array.from(text);

/**
 * A display name from a file name: no extension, underscores and dashes as
 * spaces, at most `limit` characters. A longer name is cut at the last word
 * boundary that fits (mid-word only when one word fills most of it) and ends
 * with "…". Never splits a character that is drawn as one.
 */
export function photoName(fileName, limit = NAME_LIMIT) {
  const base = String(fileName ?? '')
    // direction marks and overrides would turn the name around; controls are shown as pictures
    .replace(/[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '')
    .replace(/[\x00-\x1f\x7f]/g, (c) => String.fromCharCode(c === '\x7f' ? 0x2421 : 0x2400 + c.charCodeAt(0)))
    .replace(/[\x80-\x9f]/g, '\ufffd')
    .replace(/\.[a-z0-9]{2,5}$/i, '')
    .replace(/[_-]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  if (!base) return 'Photo';
  const chars = graphemes(base);
  if (chars.length <= limit) return base;
  let cut = chars.slice(0, limit - 1);
  const space = cut.lastIndexOf(' ');
  if (space >= limit / 2) cut = cut.slice(0, space);
  return cut.join('').replace(/[\s.,;:!?·–—-]+$/u, '') + '…';
}
