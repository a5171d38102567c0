import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '../../web');

/** The modules `js/main.js` loads by static imports, and any import that is not a file of the page. */
function bootGraph() {
  const seen = new Set();
  const bare = [];
  const walk = (file) => {
    if (seen.has(file)) return;
    seen.add(file);
    const source = readFileSync(join(web, file), 'utf8');
    for (const [, target] of source.matchAll(/^import\s[^;]*?\sfrom\s+'([^']+)'/gms)) {
      if (target.startsWith('.')) walk(normalize(join(dirname(file), target)));
      else bare.push(`${target} (from ${file})`);
    }
  };
  walk('js/main.js');
  seen.delete('js/main.js');
  return { modules: [...seen].sort(), bare };
}

test('the page preloads exactly the modules the home screen imports, and none of the table\'s', () => {
  const html = readFileSync(join(web, 'index.html'), 'utf8');
  const preloaded = [...html.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((m) => relative('.', normalize(m[1]))).sort();
  const { modules, bare } = bootGraph();
  // three.js and the table's code come after the home screen, by dynamic import
  assert.deepEqual(bare, []);
  assert.ok(!modules.includes('js/table.js') && !modules.includes('js/game.js'), modules.join(' '));
  assert.deepEqual(preloaded, modules);
});
