import { test } from 'node:test';
import assert from 'node:assert/strict';

// The page in the app: what the app says about the desktop, a store in
// localStorage, and just enough of a document for the settings to apply.
const stored = new Map();
globalThis.localStorage = {
  getItem: (k) => (stored.has(k) ? stored.get(k) : null),
  setItem: (k, v) => stored.set(k, String(v)),
  removeItem: (k) => stored.delete(k),
};
globalThis.window = new EventTarget();
globalThis.document = { body: { dataset: {} }, documentElement: { dataset: {} }, querySelector: () => null };
const { settings, loadSettings } = await import('../../web/js/settings.js');

function desktopSays(values) {
  window.POMELYN_DESKTOP = values;
  window.dispatchEvent(new Event('pomelyn-desktop'));
}

async function launch(kept, values) {
  if (kept === undefined) stored.delete('pomelyn:settings');
  else stored.set('pomelyn:settings', JSON.stringify(kept));
  Object.assign(settings, { table: 'walnut', tableChosen: false });
  window.POMELYN_DESKTOP = values;
  await loadSettings();
}

test('the table follows the desktop colour scheme at launch and when it changes, until the player chose one', async () => {
  const cases = [
    // label, kept settings, scheme at launch, table then, scheme later, table then
    ['first launch on a light desktop', undefined, 'light', 'linen', 'dark', 'walnut'],
    ['first launch on a dark desktop', undefined, 'dark', 'walnut', 'light', 'linen'],
    ['no preference: the table as before', undefined, '', 'walnut', 'light', 'linen'],
    ['no word from the app (a browser)', undefined, undefined, 'walnut', undefined, 'walnut'],
    ['a chosen table stays', { table: 'slate', tableChosen: true }, 'light', 'slate', 'dark', 'slate'],
    ['a chosen walnut stays', { table: 'walnut', tableChosen: true }, 'light', 'walnut', 'light', 'walnut'],
    ['a colour kept by an older version was chosen', { table: 'felt' }, 'light', 'felt', 'dark', 'felt'],
    ['walnut kept by an older version was its default', { table: 'walnut' }, 'light', 'linen', 'dark', 'walnut'],
    ['a colour not chosen follows again', { table: 'linen', tableChosen: false }, 'dark', 'walnut', 'light', 'linen'],
  ];
  for (const [label, kept, first, tableFirst, later, tableLater] of cases) {
    await launch(kept, first === undefined ? undefined : { colorScheme: first, reducedMotion: false, haptics: false });
    assert.equal(settings.table, tableFirst, `${label}: at launch`);
    assert.equal(document.body.dataset.table, tableFirst, `${label}: shown at launch`);
    if (later !== undefined) desktopSays({ colorScheme: later, reducedMotion: false, haptics: false });
    assert.equal(settings.table, tableLater, `${label}: after the change`);
    assert.equal(document.body.dataset.table, tableLater, `${label}: shown after the change`);
  }
});

test('reduced motion marks the document while the desktop asks for it', async () => {
  await launch(undefined, { colorScheme: '', reducedMotion: true, haptics: false });
  assert.equal(document.documentElement.dataset.motion, 'reduced');
  desktopSays({ colorScheme: '', reducedMotion: false, haptics: false });
  assert.equal(document.documentElement.dataset.motion, '');
  await launch(undefined, undefined);
  assert.equal(document.documentElement.dataset.motion, '');
});
