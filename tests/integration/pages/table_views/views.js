// Added to the real game page by test_table_views.py. Starts a small puzzle
// and then answers each step the test takes with real input, once the screen
// it leads to has come to rest: where the board's frame must lie on the page
// for the table to be fitted to the window as it is now ("views<n>"), and
// where the next thing to click is. The first pointer move is reported
// ("viewscalib").

import { frameBox, startView } from './core/view.js';

const handler = window.webkit?.messageHandlers?.pomelyn;
const put = (key, value) => Promise.resolve(handler.postMessage({ action: 'store', op: 'set', key, value: JSON.stringify(value) }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(test, ms, what) {
  const end = performance.now() + ms;
  while (!test()) {
    if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}

const box = (el) => {
  const r = el.getBoundingClientRect();
  return { left: Math.round(r.left), top: Math.round(r.top), right: Math.round(r.right), bottom: Math.round(r.bottom) };
};
const middle = (el) => {
  const b = box(el);
  return { x: Math.round((b.left + b.right) / 2), y: Math.round((b.top + b.bottom) / 2) };
};

/**
 * The band of the board's frame on the page as the first view of this puzzle shows it in the
 * window as it is now (computed here, not asked of the table), and the canvas's box.
 */
function fitted() {
  const { view, game } = window.Pomelyn.debug;
  const { state } = game;
  const canvas = box(view.host);
  const screen = { width: canvas.right - canvas.left, height: canvas.bottom - canvas.top, inset: view.inset };
  const v = startView(state, frameBox(state), screen);
  const at = (x, y) => ({ x: canvas.left + screen.width / 2 + (x - v.cx) / v.scale, y: canvas.top + screen.height / 2 + (y - v.cy) / v.scale });
  const gap = Math.min(state.pw, state.ph) * 0.12;
  const a = at(-gap / 2, -gap / 2);
  const b = at(state.boardW + gap / 2, state.boardH + gap / 2);
  return { frame: { left: a.x, top: a.y, right: b.x, bottom: b.y }, canvas };
}

let step = 0;
const report = (value) => put(`views${++step}`, value);

async function atRest() {
  const { view } = window.Pomelyn.debug;
  await until(() => window.Pomelyn.debug.screen() === 'game' && view?.settled() && !view.frame, 30000, 'the table at rest');
  await sleep(400);
}

async function atHome() {
  await until(() => window.Pomelyn.debug.screen() === 'home' && document.querySelector('#continue-list .resume'), 30000, 'home with the game to carry on');
  await sleep(400);
}

async function run() {
  window.addEventListener('pointermove', (e) => put('viewscalib', { x: e.clientX, y: e.clientY }), { once: true, capture: true });
  await window.Pomelyn.whenReady;
  if (!(await window.Pomelyn.UI.startNew('sample:grove', 24))) throw new Error('the puzzle did not start');
  const zoomed = () => new Promise((resolve) => window.addEventListener('wheel', resolve, { once: true, capture: true }));
  // 1: the first puzzle; the test zooms in with the wheel
  await atRest();
  let wheel = zoomed();
  await report({ ...fitted(), home: middle(document.querySelector('#game-home')) });
  await wheel;
  await sleep(300);
  await atRest();
  // 2: zoomed; the test goes home
  await report({ home: middle(document.querySelector('#game-home')) });
  // 3: home; the test carries on with the game
  await atHome();
  await report({ card: middle(document.querySelector('#continue-list .resume')) });
  // 4: the game again, as the player zoomed it; the test goes home
  await atRest();
  await report({ home: middle(document.querySelector('#game-home')) });
  // 5: home; the test makes the window smaller
  await atHome();
  const before = innerWidth;
  await report({});
  await until(() => innerWidth < before, 30000, 'a smaller window');
  await sleep(400);
  // 6: home in the smaller window; the test carries on with the game
  await report({ card: middle(document.querySelector('#continue-list .resume')) });
  // 7: the game fitted to the smaller window; the test goes home
  await atRest();
  await report({ ...fitted(), home: middle(document.querySelector('#game-home')) });
  // 8: home; the test picks a sample
  await atHome();
  await report({ tile: middle(document.querySelector('#sample-list .tile')) });
  // 9: the new-puzzle dialog; the test starts it
  await until(() => !document.querySelector('#dialog-start').hidden, 20000, 'the new-puzzle dialog');
  await sleep(300);
  await report({ start: middle(document.querySelector('#start-go')) });
  // 10: a new puzzle, fitted; the test makes the window larger, as a window manager
  // maximising a window just shown does
  await until(() => window.Pomelyn.debug.game.meta, 30000, 'the new puzzle');
  await atRest();
  const narrow = innerWidth;
  await report(fitted());
  // 11: the puzzle untouched since it opened, fitted to the larger window
  await until(() => innerWidth > narrow, 30000, 'a larger window');
  await atRest();
  await report(fitted());
}

run().catch((err) => put('viewserror', { error: String(err?.stack || err) }));
