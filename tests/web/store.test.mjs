import { test } from 'node:test';
import assert from 'node:assert/strict';
import { partEnds } from '../../web/js/store.js';

test('long values are cut into parts of at most the length, never inside a surrogate pair', () => {
  const smile = '\u{1F600}'; // two code units
  const cases = [
    // text, length, ends
    ['', 4, []],
    ['abcd', 4, [4]],
    ['abcde', 4, [4, 5]],
    [`abc${smile}d`, 4, [3, 6]], // the pair would be cut after its first half
    [`ab${smile}cd`, 4, [4, 6]], // the pair ends the part: kept whole
    ['abc\ud800de', 4, [3, 6]], // a lone first half is cut off like the first half of a pair
    ['abc\udc00de', 4, [4, 6]],
    [smile.repeat(5), 3, [2, 4, 6, 8, 10]],
  ];
  for (const [text, length, ends] of cases) {
    assert.deepEqual(partEnds(text, length), ends, JSON.stringify(text));
    let start = 0;
    for (const end of ends) {
      assert.ok(end > start && end - start <= length);
      start = end;
    }
  }
});
