// Added to the real game page by test_holder_play.py. Starts a small puzzle
// with one holder and reports where a loose piece and the holder lie on the
// page ("holdready"); the test drags the piece into the holder with real
// input, and out of it again, and the page reports where the piece went
// ("holdkept", "holdout"). Then the board gets the focus ("holdkeys"), and
// the page tells when the keyboard has brought the focus to the bar's Home
// ("holdhome"), what Enter there did ("holdleave") and what Enter in the
// question did ("holdstay"). Between the two, the holder's fill menu is
// opened and chosen from ("holdfill", "holdmenu") and the next drag of a loose
// piece is told where to take it ("holdloose") and whether it moved
// ("holdmoved"). The first pointer move is reported ("holdcalib").

const handler = window.webkit?.messageHandlers?.pomelyn;
const post = (body) => Promise.resolve(handler.postMessage(body));
const put = (key, value) => post({ action: 'store', op: 'set', key, value: JSON.stringify(value) });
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
const released = () => new Promise((r) => window.addEventListener('pointerup', r, { once: true, capture: true }));

async function run() {
  window.addEventListener('pointermove', (e) => put('holdcalib', { x: e.clientX, y: e.clientY }), { once: true, capture: true });
  await window.Pomelyn.whenReady;
  const id = await window.Pomelyn.UI.startNew('sample:grove', 48);
  if (!id) throw new Error('the puzzle did not start');
  const game = window.Pomelyn.debug.game;
  const view = window.Pomelyn.debug.view;
  const panel = window.Pomelyn.debug.holders;
  window.Pomelyn.menu('holder');
  await until(() => view.settled() && !document.querySelector('#holders').hidden, 20000, 'the holder');
  await sleep(300);
  // a loose piece alone, well inside the table and away from the panel
  const { pw, ph, pieces } = game.state;
  const edge = box(view.canvas);
  let grab = null;
  for (let i = 0; i < pieces.length && !grab; i++) {
    const p = pieces[i];
    if (p.placed || pieces.some((q, j) => j !== i && q.g === p.g) || game.hitTest(p.x + pw / 2, p.y + ph / 2) !== i) continue;
    const s = view.worldToScreen(p.x + pw / 2, p.y + ph / 2);
    if (s.x > edge.left + 80 && s.x < edge.right - 200 && s.y > edge.top + 140 && s.y < edge.bottom - 80) grab = { piece: i, x: Math.round(s.x), y: Math.round(s.y) };
  }
  if (!grab) throw new Error('no piece to take');
  const holder = document.querySelector('#holders .holder');
  const up = released();
  await put('holdready', { grab, holder: box(holder), panel: box(document.querySelector('#holders')), table: edge });
  await up;
  await sleep(300);
  const thumb = panel.pieceRect(grab.piece);
  const out = released();
  await put('holdkept', { kept: !!pieces[grab.piece].h, thumb: thumb && { x: Math.round(thumb.x + thumb.w / 2), y: Math.round(thumb.y + thumb.h / 2) } });
  await out;
  await until(() => !game.drag && view.settled(), 20000, 'the piece to settle');
  await put('holdout', { kept: !!pieces[grab.piece].h });

  // the holder's fill menu, opened and chosen from with the mouse; then the
  // very next drag of a piece on the table moves it
  await put('holdfill', { button: box(document.querySelector('#holders .holder-fill')) });
  await until(() => document.querySelector('.fill-menu'), 20000, 'the fill menu');
  await put('holdmenu', { item: box(document.querySelector('.fill-menu .fill-item')) });
  await until(() => !document.querySelector('.fill-menu') && pieces.some((p) => p.h), 20000, 'the holder filled');
  await until(() => view.settled(), 20000, 'the table to settle');
  await sleep(300);
  const loose = pieces.findIndex((p, i) => !p.h && !p.placed && !pieces.some((q, j) => j !== i && q.g === p.g) && game.hitTest(p.x + pw / 2, p.y + ph / 2) === i &&
    (({ x, y }) => x > edge.left + 80 && x < edge.right - 200 && y > edge.top + 140 && y < edge.bottom - 80)(view.worldToScreen(p.x + pw / 2, p.y + ph / 2)));
  if (loose < 0) throw new Error('no loose piece left after the fill');
  const from = { x: pieces[loose].x, y: pieces[loose].y };
  const at = view.worldToScreen(from.x + pw / 2, from.y + ph / 2);
  const dragged = released();
  await put('holdloose', { x: Math.round(at.x), y: Math.round(at.y) });
  await dragged;
  await until(() => !game.drag && view.settled(), 20000, 'the piece to settle');
  await put('holdmoved', { moved: Math.hypot(pieces[loose].x - from.x, pieces[loose].y - from.y) > 1 });

  const home = document.querySelector('#game-home');
  const dialog = document.querySelector('#dialog-leave');
  // the player stops at Home: Tabs the test sent before it heard go nowhere
  home.addEventListener('focus', () => {
    window.addEventListener('keydown', (e) => e.key === 'Tab' && e.preventDefault(), true);
    put('holdhome', { focused: true });
  }, { once: true });
  view.host.focus();
  await put('holdkeys', {});
  await until(() => document.activeElement === home, 60000, 'the focus on Home');
  await until(() => !dialog.hidden || window.Pomelyn.debug.screen() !== 'game', 20000, 'Enter on Home');
  await put('holdleave', { asked: !dialog.hidden, screen: window.Pomelyn.debug.screen(), focus: document.activeElement.id });
  await until(() => dialog.hidden, 20000, 'an answer');
  await sleep(100);
  await put('holdstay', { screen: window.Pomelyn.debug.screen(), board: document.activeElement === view.host });
}

if (handler) run().catch((err) => put('holdready', { error: String(err.message || err) }));
