import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FrameBudget, LEVELS, SOFTWARE_LEVEL, WINDOW, softwareGL } from '../../web/js/core/quality.js';

test('software GL is known from the app first, else from the renderer name', () => {
  const cases = [
    [{ software: true, renderer: 'llvmpipe (LLVM 15.0.6, 256 bits)' }, 'Apple GPU', true],
    [{ software: false, renderer: 'Mesa Intel(R) UHD Graphics 620' }, 'llvmpipe', false],
    [undefined, 'Apple GPU', false], // masked: the frame times decide
    [undefined, 'llvmpipe (LLVM 15.0.6, 256 bits)', true],
    [undefined, 'Google SwiftShader', true],
    [{ renderer: 'no verdict' }, 'softpipe', true],
  ];
  for (const [app, name, want] of cases) assert.equal(softwareGL(app, name), want, `${JSON.stringify(app)} / ${name}`);
});

test('the drawing steps down while frames run over budget, and only then', () => {
  const run = (budget, frames) => {
    let steps = 0;
    for (const ms of frames) if (budget.sample(ms)) steps++;
    return steps;
  };
  const fast = new FrameBudget();
  assert.equal(run(fast, Array(10 * WINDOW).fill(16.7)), 0);
  assert.deepEqual(fast.settings, LEVELS[0]);

  // a few stalls (a texture upload, a collection) are not a slow machine
  const stalls = new FrameBudget();
  assert.equal(run(stalls, Array.from({ length: 4 * WINDOW }, (_, k) => (k % 4 === 0 ? 200 : 17))), 0);

  // steady slow frames: one level per window, down to the cheapest, and no further
  const slow = new FrameBudget();
  assert.equal(run(slow, Array(WINDOW).fill(60)), 1);
  assert.equal(slow.level, 1);
  assert.equal(run(slow, Array(20 * WINDOW).fill(60)), LEVELS.length - 2);
  assert.deepEqual(slow.settings, LEVELS[LEVELS.length - 1]);

  // far too slow: the cheapest at once, not a level a window
  const crawl = new FrameBudget();
  assert.equal(run(crawl, Array(WINDOW).fill(180)), 1);
  assert.deepEqual(crawl.settings, LEVELS[LEVELS.length - 1]);

  // software GL starts where the cheap settings are, without anti-aliasing
  const soft = new FrameBudget({ software: true });
  assert.equal(soft.level, SOFTWARE_LEVEL);
  assert.equal(soft.settings.antialias, false);
  assert.equal(soft.settings.maxPixelRatio, 1);
});
