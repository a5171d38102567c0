// Added to the real game page by test_table_drawing.py. Plays the puzzles the
// test lists ("drawcases" in the store) one after another. For each it starts
// the puzzle, picks a loose piece well inside the window and reports where it
// lies on the page ("drawready"); the test then moves it with real input.
// When the mouse has let go, the piece is chosen for the keyboard and the
// board gets the focus ("drawkeys"); once the keyboard has dropped it, the
// next puzzle starts. The first pointer move is reported ("drawcalib") so the
// test can tell where the page lies on the screen.

const handler = window.webkit?.messageHandlers?.pomelyn;
const post = (body) => Promise.resolve(handler.postMessage(body));
const get = (key) => post({ action: 'store', op: 'get', key });
const put = (key, value) => post({ action: 'store', op: 'set', key, value: JSON.stringify(value) });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(test, ms) {
  const end = performance.now() + ms;
  while (!test()) {
    if (performance.now() > end) throw new Error('timed out');
    await sleep(25);
  }
}

/** A loose piece alone, drawn whole at least `room` px inside the table's part of the page. */
function pickPiece(game, view, room) {
  const { pw, ph, pieces } = game.state;
  const top = view.inset.top + room;
  const bottom = innerHeight - view.inset.bottom - room;
  for (let i = 0; i < pieces.length; i++) {
    const p = pieces[i];
    if (p.placed || pieces.some((q, j) => j !== i && q.g === p.g)) continue;
    const s = view.worldToScreen(p.x + pw / 2, p.y + ph / 2);
    if (game.hitTest(p.x + pw / 2, p.y + ph / 2) !== i) continue;
    if (s.x > room && s.x < innerWidth - 2 * room && s.y > top && s.y < bottom) return { piece: i, x: Math.round(s.x), y: Math.round(s.y) };
  }
  return null;
}

async function run() {
  const cases = JSON.parse(await get('drawcases'));
  window.addEventListener('pointermove', (e) => put('drawcalib', { x: e.clientX, y: e.clientY }), { once: true, capture: true });
  await window.Pomelyn.whenReady;
  for (let k = 0; k < cases.length; k++) {
    const { pieces, style } = cases[k];
    const id = await window.Pomelyn.UI.startNew('sample:grove', pieces, { style });
    if (!id) throw new Error('the puzzle did not start');
    const game = window.Pomelyn.debug.game;
    const view = window.Pomelyn.debug.view;
    await until(() => view.settled(), 20000);
    await sleep(300);
    const scale = view.view.scale;
    // how far from its middle a lifted piece and its shadow may reach on the page
    const reach = Math.ceil((Math.max(game.state.pw, game.state.ph) * 1.15) / scale) + 6;
    const grab = pickPiece(game, view, reach + 120);
    if (!grab) throw new Error('no piece to take');
    const table = { top: view.inset.top, bottom: innerHeight - view.inset.bottom, width: innerWidth };
    const released = new Promise((r) => window.addEventListener('pointerup', r, { once: true, capture: true }));
    await put('drawready', { k, grab, reach, table, step: Math.round((Math.min(game.state.pw, game.state.ph) * 0.25) / scale) });
    await released;
    await until(() => view.settled() && !game.drag, 20000);
    await sleep(300);
    const p = game.state.pieces[grab.piece];
    game.select(p.g, false);
    view.host.focus();
    await until(() => view.settled(), 20000);
    await sleep(300);
    const s = view.worldToScreen(p.x + game.state.pw / 2, p.y + game.state.ph / 2);
    await put('drawkeys', { k, x: Math.round(s.x), y: Math.round(s.y) });
    await until(() => game.held, 60000);
    await until(() => !game.held, 60000);
  }
}

if (handler) run().catch((err) => put('drawready', { error: String(err.message || err) }));
