#!/usr/bin/env node
// Loading a saved 1000-piece game, A/B in one run: the game's save code of a base revision
// (default: the commit before HEAD) against the working tree's. Each side saves the same played
// game with its own code (100 undo steps; on a side that has them, 10 holders keeping pieces and a
// 100-piece selection) and then reads it back (parseGame) over and over, the two sides
// interleaved. Reported: the median time of a read per side, their ratio, and the load average.
//
//     node bench/save_load.mjs [--base REV] [--rounds N]

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir, loadavg } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const arg = (name, fallback) => {
  const k = process.argv.indexOf(name);
  return k > 0 ? process.argv[k + 1] : fallback;
};
const base = arg('--base', 'HEAD~1');
const rounds = Number(arg('--rounds', 30));

async function side(core) {
  const load = (m) => import(pathToFileURL(join(core, m)).href);
  const board = await load('board.js');
  const save = await load('save.js');
  const undo = await load('undo.js');
  let holders = null;
  try {
    holders = await load('holders.js');
  } catch {
    // a revision before holders
  }
  return { board, save, undo, holders };
}

/** The same game played with either side's code: moves, joins, holders and a selection. */
function played({ board, save, undo, holders }) {
  const s = board.createBoard({ seed: 4242, cols: 40, rows: 25, boardW: 1600, boardH: 1000, style: 'classic', rotate: true });
  const stack = new undo.UndoStack();
  const home = (i) => board.homeOf(s, i);
  for (let k = 0; k < 100; k++) {
    const before = undo.snapshot(s);
    const i = (k * 37) % s.pieces.length;
    board.rotateGroup(s, s.pieces[i].g, 4 - (s.pieces[i].r || 0));
    board.moveGroup(s, s.pieces[i].g, home(i).x + 2 - s.pieces[i].x, home(i).y - 1 - s.pieces[i].y);
    board.dropGroup(s, s.pieces[i].g);
    stack.record(before, s);
  }
  let selection = null;
  if (holders) {
    for (let k = 0; k < 10; k++) {
      const h = holders.createHolder(s, `Holder ${k + 1}`);
      holders.putInHolder(s, s.pieces.map((_, i) => i).filter((i) => i % 10 === k && i % 3 === 0), h.id);
    }
    selection = new Set(s.pieces.map((_, i) => i).filter((i) => !s.pieces[i].placed && !s.pieces[i].h).slice(0, 100));
  }
  const meta = { id: 'bench', photoId: 'sample:grove', photoName: 'Grove', elapsed: 1000, created: 1 };
  return save.serializeGame(meta, s, stack, selection);
}

const median = (list) => {
  const v = [...list].sort((a, b) => a - b);
  return v[Math.floor(v.length / 2)];
};

const tmp = mkdtempSync(join(tmpdir(), 'pomelyn-save-'));
try {
  const archive = execFileSync('git', ['-C', root, 'archive', base, 'web/js/core']);
  execFileSync('tar', ['-x', '-C', tmp], { input: archive });
  const a = await side(join(tmp, 'web', 'js', 'core'));
  const b = await side(join(root, 'web', 'js', 'core'));
  const texts = { a: played(a), b: played(b) };
  for (const [k, m] of [['a', a], ['b', b]]) if (!m.save.parseGame(texts[k]).ok) throw new Error(`side ${k} cannot read its own save`);
  const times = { a: [], b: [] };
  for (let r = 0; r < rounds + 3; r++) {
    for (const [k, m] of [['a', a], ['b', b]]) {
      const t0 = process.hrtime.bigint();
      m.save.parseGame(texts[k]);
      const ms = Number(process.hrtime.bigint() - t0) / 1e6;
      if (r >= 3) times[k].push(ms); // the first rounds warm the engine up
    }
  }
  const ma = median(times.a);
  const mb = median(times.b);
  console.log(`save of 1000 pieces: A ${base} ${(texts.a.length / 1024).toFixed(0)} KiB, B tree ${(texts.b.length / 1024).toFixed(0)} KiB (10 holders, 100 selected)`);
  console.log(`read (median of ${rounds}): A ${ma.toFixed(1)} ms, B ${mb.toFixed(1)} ms, B/A ${(mb / ma).toFixed(2)}x; load ${loadavg()[0].toFixed(1)}`);
} finally {
  rmSync(tmp, { recursive: true, force: true });
}
