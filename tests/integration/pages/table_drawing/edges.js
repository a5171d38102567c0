// Added to the real game page by test_table_drawing.py. For each case the
// test lists ("edgecases" in the store: a cut style, a quarter turn and a
// zoom), starts the puzzle, lays a loose piece turned in the middle of the
// empty board, alone, zooms about it and reports points along its cut line on the page, each with the way
// out of the piece ("edgeready"); the test reads the screen there and
// answers with the case's number ("edgeseen") before the next case.

import { piecePath, pathToPolygon } from './core/cut.js';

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

/** Points about `every` px apart along piece i's cut line on the page, with the outward normal. */
function cutLine(state, view, i, every) {
  const { pw, ph } = state;
  const p = state.pieces[i];
  const turn = ((p.r || 0) % 4 + 4) % 4;
  const onPage = ([x, y]) => {
    // about the middle of the cell, a quarter turn clockwise on screen at a time
    let lx = x - pw / 2;
    let ly = y - ph / 2;
    for (let k = 0; k < turn; k++) [lx, ly] = [-ly, lx];
    return view.worldToScreen(p.x + pw / 2 + lx, p.y + ph / 2 + ly);
  };
  const poly = pathToPolygon(piecePath(state.cut, i), 16).map(onPage);
  let area = 0;
  poly.forEach((a, k) => {
    const b = poly[(k + 1) % poly.length];
    area += a.x * b.y - b.x * a.y;
  });
  const out = area > 0 ? -1 : 1; // clockwise on the page (y down): the outside lies left of the way
  const points = [];
  poly.forEach((a, k) => {
    const b = poly[(k + 1) % poly.length];
    const len = Math.hypot(b.x - a.x, b.y - a.y);
    for (let s = 0; s < len; s += every) {
      const t = s / len;
      points.push({ x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t, nx: (out * (b.y - a.y)) / len, ny: (-out * (b.x - a.x)) / len });
    }
  });
  return points;
}

async function run() {
  const cases = JSON.parse(await get('edgecases'));
  await window.Pomelyn.whenReady;
  window.addEventListener('pointermove', (e) => put('edgecalib', { x: e.clientX, y: e.clientY }), { once: true, capture: true });
  let started = null;
  for (let k = 0; k < cases.length; k++) {
    const { style, turn, px } = cases[k];
    if (started !== style) {
      if (!(await window.Pomelyn.UI.startNew('sample:grove', 48, { style, rotate: true }))) throw new Error('the puzzle did not start');
      started = style;
    }
    const game = window.Pomelyn.debug.game;
    const view = window.Pomelyn.debug.view;
    const state = game.state;
    await until(() => view.settled(), 20000);
    const i = state.pieces.findIndex((q) => !q.placed);
    const p = state.pieces[i];
    p.x = state.boardW / 2 - state.pw / 2;
    p.y = state.boardH / 2 - state.ph / 2;
    p.r = turn;
    view.syncPiece(i, true);
    // the piece `px` page pixels wide, in the middle of the table's part of the page
    view.fit();
    const mid = { x: p.x + state.pw / 2, y: p.y + state.ph / 2 };
    let at = view.worldToScreen(mid.x, mid.y);
    view.zoomAt(at.x, at.y, view.view.scale / (Math.min(state.pw, state.ph) / px));
    at = view.worldToScreen(mid.x, mid.y);
    const r = view.canvas.getBoundingClientRect();
    view.panBy(r.left + r.width / 2 - at.x, r.top + (view.inset.top + r.height - view.inset.bottom) / 2 - at.y);
    await until(() => view.settled(), 20000);
    await sleep(300);
    await put('edgeready', { k, points: cutLine(state, view, i, 2), scale: view.view.scale });
    for (;;) {
      // the test may be halfway through writing it
      const seen = await get('edgeseen').catch(() => '');
      if (seen && seen.trim() === String(k)) break;
      await sleep(100);
    }
  }
}

if (handler) run().catch((err) => put('edgeready', { error: String(err.message || err) }));
