// Benchmark side of bench/table_drag.py, added to the real game page. Starts
// the puzzle the driver asks for, reports where to grab a piece and where the
// board lies on the page ("benchready"), tells where the driver's first
// pointer move landed ("benchcalib") so it can place the window on the
// screen, and while the driver drags the piece with real input, records each
// frame the table draws: its wall-clock time and where the grabbed point was
// drawn ("benchdrag"). In the app it talks through the store; in the bare
// WebKitGTK host (bench/tools/bare_host) the puzzle comes from benchconfig.json
// beside the page and the reports go to its message handler; in a browser
// (the same page served over http) the puzzle comes from the address
// (#pieces) and the reports are posted to the server at /report/KEY.

const handler = window.webkit?.messageHandlers?.pomelyn;
const bare = window.webkit?.messageHandlers?.bare;
const post = (body) => Promise.resolve(handler.postMessage(body));
const get = (key) => post({ action: 'store', op: 'get', key });
const put = (key, value) => {
  if (handler) return post({ action: 'store', op: 'set', key, value: JSON.stringify(value) });
  if (bare) return Promise.resolve(bare.postMessage({ report: key, body: JSON.stringify(value) }));
  return fetch(`/report/${key}`, { method: 'POST', body: JSON.stringify(value) });
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const wall = () => performance.timeOrigin + performance.now();

async function config() {
  if (handler) return JSON.parse(await get('benchconfig'));
  if (bare) return (await fetch('benchconfig.json')).json();
  return JSON.parse(decodeURIComponent(location.hash.slice(1)));
}

/** The renderer WebGL reports here, as the page's own probe sees it. */
function glName() {
  const c = document.createElement('canvas');
  const gl = c.getContext('webgl2');
  const ext = gl?.getExtension('WEBGL_debug_renderer_info');
  const name = gl ? String(gl.getParameter(ext ? ext.UNMASKED_RENDERER_WEBGL : gl.RENDERER)) : null;
  gl?.getExtension('WEBGL_lose_context')?.loseContext();
  return name;
}

/** Makes `count` holders keeping half the pieces between them (a page that has holders). */
async function keepInHolders(game, count) {
  const panel = window.Pomelyn.debug.holders;
  if (!panel) return;
  const n = game.state.pieces.length;
  for (let k = 0; k < count; k++) {
    panel.add(`Bench ${k + 1}`);
    const h = game.state.holders.at(-1);
    game.keep(h.id, [...Array(n).keys()].filter((i) => i % (2 * count) === k));
  }
  await sleep(500);
  window.Pomelyn.menu('fit');
}

async function run() {
  const cfg = await config();
  await window.Pomelyn.whenReady;
  // ready: from Start to the first frame that shows the new puzzle
  // the table is made with the first puzzle; a frame drawn while startNew is still saving counts
  const drawnBefore = window.Pomelyn.debug.view?.stats.frames ?? 0;
  const t0 = performance.now();
  const id = await window.Pomelyn.UI.startNew(cfg.sample, cfg.pieces);
  if (!id) throw new Error('the puzzle did not start');
  const game = window.Pomelyn.debug.game;
  const view = window.Pomelyn.debug.view;
  for (let k = 0; k < 400 && view.stats.frames === drawnBefore; k++) await new Promise((r) => requestAnimationFrame(r));
  const readyMs = Math.round(performance.now() - t0);
  for (let k = 0; k < 400 && !view.settled(); k++) await sleep(25);
  if (cfg.holders || cfg.selection) {
    // the whole table in sight, as F shows it, with holders keeping pieces beside it
    window.Pomelyn.menu('fit');
    if (cfg.holders) await keepInHolders(game, cfg.holders);
  }
  await sleep(1500);

  // a loose piece in the tray left of the board, taken by its middle
  const { pw, ph, pieces, boardW, boardH } = game.state;
  const order = pieces.map((p, i) => i).filter((i) => !pieces[i].placed).sort((a, b) => pieces[a].x - pieces[b].x);
  let grab = null;
  for (const i of order) {
    const p = pieces[i];
    const w = { x: p.x + pw / 2, y: p.y + ph / 2 };
    const s = view.worldToScreen(w.x, w.y);
    if (game.hitTest(w.x, w.y) === i && s.y > 120 && s.y < innerHeight - 40 && s.x > 20) {
      grab = { piece: i, dx: w.x - p.x, dy: w.y - p.y, x: Math.round(s.x), y: Math.round(s.y) };
      break;
    }
  }
  if (!grab) throw new Error('no piece to grab');
  // a selection: the grabbed piece and the loose pieces nearest to it, dragged together
  if (cfg.selection > 1 && game.setSelection) {
    const at = (i) => pieces[i];
    const g = at(grab.piece);
    const near = pieces.map((p, i) => i).filter((i) => !pieces[i].placed && !pieces[i].h)
      .sort((i, j) => Math.hypot(at(i).x - g.x, at(i).y - g.y) - Math.hypot(at(j).x - g.x, at(j).y - g.y));
    game.setSelection(new Set(near.slice(0, cfg.selection)));
  }
  const a = view.worldToScreen(0, 0);
  const b = view.worldToScreen(boardW, boardH);
  // how far from the grabbed point a lifted piece and its shadow may reach on the page
  const reach = Math.ceil((Math.max(pw, ph) * 1.2) / view.view.scale) + 6;
  // how far from the grabbed point the carried pieces lie on the page: the table changes there
  const at = view.worldToScreen(pieces[grab.piece].x + grab.dx, pieces[grab.piece].y + grab.dy);
  const spread = reach + Math.ceil(Math.max(0, ...[...(game.sel || [])].map((i) => {
    const s = view.worldToScreen(pieces[i].x + pw / 2, pieces[i].y + ph / 2);
    return Math.max(Math.abs(s.x - at.x), Math.abs(s.y - at.y));
  })));
  const table = { top: view.inset.top, bottom: innerHeight - view.inset.bottom, width: innerWidth };
  // the part of the board in view (a big puzzle may open zoomed in)
  const board = {
    left: Math.round(Math.max(a.x, 8)),
    top: Math.round(Math.max(a.y, table.top + reach + 8)),
    right: Math.round(Math.min(b.x, innerWidth - 8)),
    bottom: Math.round(Math.min(b.y, table.bottom - reach - 8)),
  };

  let calib = null;
  let down = false;
  const frames = [];
  let seen = view.stats.frames;
  let spent = view.stats.ms;
  const start = { frames: 0 };
  window.addEventListener('pointermove', (e) => {
    if (calib) return;
    calib = { x: e.clientX, y: e.clientY };
    put('benchcalib', calib);
  }, true);
  let moves = 0;
  const ages = [];
  window.addEventListener('pointermove', (e) => {
    if (!down) return;
    moves++;
    // how old a move is when the page gets it (its time stamp is the input's)
    ages.push(performance.now() - e.timeStamp);
  }, true);
  window.addEventListener('pointerdown', () => {
    down = true;
    start.frames = seen = view.stats.frames;
    spent = view.stats.ms;
  }, true);
  const done = new Promise((resolve) => window.addEventListener('pointerup', () => {
    down = false;
    resolve(view.stats.frames - start.frames);
  }, { once: true, capture: true }));
  // each frame the table draws, recorded as it is drawn: when, and where the grabbed point was
  const tick = view.tick.bind(view);
  view.tick = (time) => {
    tick(time);
    if (!down || view.stats.frames === seen) return;
    seen = view.stats.frames;
    const p = pieces[grab.piece];
    frames.push([wall(), view.worldToScreen(p.x + grab.dx, p.y + grab.dy).x, Math.round(view.stats.ms - spent), view.stats.cached || 0]);
    spent = view.stats.ms;
  };
  const gl = window.POMELYN_GL || { renderer: glName() };
  await put('benchready', { grab, board, reach, spread, table, width: innerWidth, height: innerHeight, gl, readyMs, count: pieces.length });
  const drawn = await done;
  ages.sort((x, y) => x - y);
  const age = ages.length ? Math.round(ages[ages.length >> 1]) : null;
  await put('benchdrag', { frames, drawn, moves, age, level: view.budget?.level ?? null });
}

run().catch((err) => put('benchdrag', { error: String(err.message || err) }));
