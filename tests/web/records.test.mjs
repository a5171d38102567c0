import { test } from 'node:test';
import assert from 'node:assert/strict';
import { emptyRecords, addFinished, bestFor, parseRecords, summary, HISTORY_LIMIT } from '../../web/js/core/records.js';

const game = (over) => ({ game: 'g', photoId: 'sample:grove', photoName: 'Grove', pieces: 48, style: 'classic', rotate: false, ms: 60000, at: 1000, ...over });

test('best times are per photo and size; slower games and repeats do not replace them', () => {
  let r = emptyRecords();
  const steps = [
    // [game, expected best?, expected previous best]
    [game({ game: 'a', ms: 90000, at: 1 }), true, null],
    [game({ game: 'b', ms: 80000, at: 2 }), true, 90000],
    [game({ game: 'c', ms: 85000, at: 3 }), false, 80000],
    [game({ game: 'd', ms: 99000, at: 4, pieces: 96 }), true, null],
    [game({ game: 'e', ms: 10000, at: 5, photoId: 'photo:x', photoName: 'Cat' }), true, null],
  ];
  for (const [g, best, previous] of steps) {
    const out = addFinished(r, g);
    assert.equal(out.best, best, g.game);
    assert.equal(out.previous, previous, g.game);
    r = out.records;
  }
  assert.equal(bestFor(r, 'sample:grove', 48), 80000);
  assert.equal(bestFor(r, 'sample:grove', 96), 99000);
  assert.equal(bestFor(r, 'sample:grove', 24), null);
  const again = addFinished(r, game({ game: 'b', ms: 1 }));
  assert.equal(again.duplicate, true);
  assert.equal(again.records, r);
  assert.throws(() => addFinished(r, { photoId: '', pieces: 48, ms: 1 }));
  assert.deepEqual(summary(r).map((x) => [x.photoName, x.pieces, x.best, x.plays]), [
    ['Cat', 48, 10000, 1], ['Grove', 96, 99000, 1], ['Grove', 48, 80000, 3],
  ]);
});

test('the history keeps the newest games; best times outlive it', () => {
  let r = emptyRecords();
  r = addFinished(r, game({ game: 'first', ms: 5, at: 0, photoId: 'photo:old', photoName: 'Old' })).records;
  for (let i = 0; i < HISTORY_LIMIT + 5; i++) r = addFinished(r, game({ game: `g${i}`, ms: 1000 + i, at: 10 + i })).records;
  assert.equal(r.history.length, HISTORY_LIMIT);
  assert.equal(r.history.at(-1).game, `g${HISTORY_LIMIT + 4}`);
  assert.equal(bestFor(r, 'photo:old', 48), 5);
  assert.ok(summary(r).some((x) => x.photoName === 'Old' && x.best === 5 && x.plays === 0));
});

test('stored records round-trip; bad entries are dropped and bad text is refused', () => {
  let r = emptyRecords();
  r = addFinished(r, game({ game: 'a' })).records;
  const back = parseRecords(JSON.stringify(r));
  assert.equal(back.ok, true);
  assert.deepEqual(back.records, r);
  assert.deepEqual(parseRecords(null), { ok: true, records: emptyRecords() });
  const mixed = JSON.stringify({ v: 1, history: [game({ game: 'ok' }), { photoId: 'x' }, null, game({ ms: -1 })], best: { 'p|48': { ms: 5 }, junk: { ms: 1 }, 'q|3': 'x' } });
  const m = parseRecords(mixed);
  assert.equal(m.ok, true);
  assert.deepEqual(m.records.history.map((h) => h.game), ['ok']);
  assert.deepEqual(Object.keys(m.records.best), ['p|48']);
  for (const text of ['{', '[]', '{"v":2,"history":[]}', '"records"']) assert.equal(parseRecords(text).ok, false, text);
});
