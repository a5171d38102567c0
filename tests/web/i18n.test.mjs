import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';

globalThis.window = {};
const { t, useCatalogue, loadLanguage, currentLanguage } = await import('../../web/js/i18n.js');

const LOCALE = new URL('../../web/locale/', import.meta.url);

test('texts are translated whole, by pattern with their parts translated too, or left as they are', () => {
  useCatalogue({
    'Corner piece': 'Eckteil',
    'on the board': 'auf dem Brett',
    '{kind}, {where}': '{kind}, {where}',
    'Picked up. {what}. Arrow keys move it.': 'Aufgenommen. {what}. Pfeiltasten bewegen es.',
    '{n} pieces': '{n} Teile',
    '{n} pieces, {k} across and {m} down': '{n} Teile, {k} breit und {m} hoch',
    '“{name}” added': '„{name}“ hinzugefügt',
    Untranslated: '',
  }, 'de');
  const cases = [
    ['Corner piece', 'Eckteil'],
    ['  Corner piece\n', '  Eckteil\n'],
    ['Picked up. Corner piece, on the board. Arrow keys move it.', 'Aufgenommen. Eckteil, auf dem Brett. Pfeiltasten bewegen es.'],
    ['24 pieces, 6 across and 4 down', '24 Teile, 6 breit und 4 hoch'],
    ['24 pieces', '24 Teile'],
    // a number's place takes digits only, a text's place anything
    ['Group of 5 pieces', 'Group of 5 pieces'],
    ['“Holiday, 2024” added', '„Holiday, 2024“ hinzugefügt'],
    ['Untranslated', 'Untranslated'],
    ['Something new', 'Something new'],
    ['', ''],
  ];
  for (const [english, expected] of cases) assert.equal(t(english), expected, english);
  assert.equal(currentLanguage(), 'de');
});

test('the first of the player\'s languages with a catalogue is loaded; English and bad names load none', async () => {
  const files = { 'locale/de.json': JSON.stringify({ Start: 'Starten' }), 'locale/fr.json': JSON.stringify({ Start: 'Commencer' }), 'locale/xx.json': '{ broken' };
  const fetched = [];
  const fetchText = async (url) => {
    fetched.push(url);
    return files[url] ?? null;
  };
  const cases = [
    // languages the app names, the word for Start then, catalogues asked for
    [['pt-BR', 'pt', 'fr', 'de'], 'Commencer', ['locale/pt-BR.json', 'locale/pt.json', 'locale/fr.json']],
    [['xx', 'de'], 'Starten', ['locale/xx.json', 'locale/de.json']],
    [['en-GB', 'de'], 'Start', []],
    [['../../etc/x', 'de'], 'Starten', ['locale/de.json']],
    [[], 'Start', []],
    [undefined, 'Start', []],
  ];
  for (const [languages, start, asked] of cases) {
    useCatalogue({});
    fetched.length = 0;
    window.POMELYN_DESKTOP = languages === undefined ? undefined : { languages };
    await loadLanguage(fetchText);
    assert.equal(t('Start'), start, JSON.stringify(languages));
    assert.deepEqual(fetched, asked, JSON.stringify(languages));
  }
});

test('every catalogue translates every text and keeps each part that varies', () => {
  const german = JSON.parse(readFileSync(new URL('de.json', LOCALE), 'utf8'));
  for (const file of readdirSync(LOCALE).filter((f) => f.endsWith('.json'))) {
    const catalogue = JSON.parse(readFileSync(new URL(file, LOCALE), 'utf8'));
    assert.deepEqual(Object.keys(catalogue).sort(), Object.keys(german).sort(), `${file} has the texts the German one has`);
    for (const [english, translated] of Object.entries(catalogue)) {
      assert.ok(typeof translated === 'string' && translated.trim(), `${file}: "${english}" is translated`);
      const parts = (s) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
      assert.deepEqual(parts(translated), parts(english), `${file}: "${english}" keeps its parts`);
    }
  }
});
