// Goes through the game's screens (home, Settings, the new-puzzle dialog, a
// game, paused, the picture, a holder, the puzzle finished, home with its
// record) and reports, for
// each, the texts a player can see or hear (text, tooltips, names for screen
// readers) and every element whose text does not fit. The test runs it in a
// language whose every text is wrapped in ⟦ ⟧: a text without them escaped
// translation. Reported under "langcheck" through the real bridge. With
// window.langcheckScreens set, each screen is first captured by the test
// (see shoot).

import { snapshot } from './core/undo.js';
import { homeOf } from './core/board.js';

const P = () => window.Pomelyn;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(test, ms) {
  const end = performance.now() + ms;
  while (!test()) {
    if (performance.now() > end) throw new Error(`timed out: ${test}`);
    await sleep(50);
  }
}

function shown(element) {
  if (!element || element.closest('[hidden]')) return false;
  if (element.closest('#announce, #toast')) return true;
  return element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden';
}

// Where each shown text's last character is drawn, in the page's pixels: in the marked
// language, the closing mark, which the screen check looks for on the X screen.
function lastCharacters() {
  const found = [];
  // an open dialog covers the screen below it: only its own texts are in sight
  const dialog = [...document.querySelectorAll('[role="dialog"]')].find((d) => shown(d));
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.nodeValue.trimEnd();
    const parent = node.parentElement;
    if (!text.endsWith('⟧') || !shown(parent) || parent.closest('#announce, [aria-hidden="true"]')) continue;
    if (dialog && !dialog.contains(parent)) continue;
    if (parent.closest('#toast')) continue; // gone before its captures; the DOM check has it
    const range = document.createRange();
    range.setStart(node, text.length - 1);
    range.setEnd(node, text.length);
    const r = range.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) found.push({ text: text.trim(), where: describe(parent), x: r.left, y: r.top, w: r.width, h: r.height });
  }
  return found;
}

// With the screen check on: the screen is captured with its texts drawn and again with every
// text transparent; the test answers each capture with F8. What differs is where text is drawn.
let shots = 0;
const put = (key, value) => window.webkit.messageHandlers.pomelyn.postMessage({ action: 'store', op: 'set', key, value: JSON.stringify(value) });
const answered = () => new Promise((resolve) => {
  const on = (e) => {
    if (e.key !== 'F8') return;
    e.preventDefault();
    e.stopPropagation();
    window.removeEventListener('keydown', on, true);
    resolve();
  };
  window.addEventListener('keydown', on, true);
});

async function settled() {
  // what is still moving into place (a dialog's or a toast's entrance) has come to rest
  const moving = document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity);
  await Promise.race([Promise.all(moving.map((a) => a.finished.catch(() => {}))), sleep(3000)]);
  await sleep(300);
}

async function shoot(screen) {
  await settled();
  const marks = lastCharacters();
  put('shot', { n: ++shots, screen, phase: 'ink', marks });
  await answered();
  const blank = document.createElement('style');
  blank.textContent = '*, *::before, *::after { color: transparent !important; -webkit-text-fill-color: transparent !important; text-shadow: none !important; caret-color: transparent !important; transition: none !important; }';
  document.head.append(blank);
  await settled();
  put('shot', { n: ++shots, screen, phase: 'blank' });
  await answered();
  blank.remove();
  await sleep(100);
}

async function look(screen, seen) {
  if (window.langcheckScreens) await shoot(screen);
  const texts = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.nodeValue.trim();
    const parent = node.parentElement;
    if (!/\p{L}/u.test(text) || ['SCRIPT', 'STYLE'].includes(parent.nodeName) || !shown(parent)) continue;
    texts.push({ text, where: describe(parent) });
  }
  for (const element of document.body.querySelectorAll('[title], [aria-label], [alt], [data-tip], [aria-roledescription]')) {
    if (!shown(element)) continue;
    for (const name of ['title', 'aria-label', 'alt', 'data-tip', 'aria-roledescription']) {
      const text = element.getAttribute(name);
      if (text && /\p{L}/u.test(text)) texts.push({ text, where: `${describe(element)}[${name}]` });
    }
  }
  const clipped = [];
  for (const element of document.body.querySelectorAll('*')) {
    // elements that hold text themselves (a list that scrolls is no cut-off text)
    const ownText = [...element.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && /\p{L}/u.test(n.nodeValue));
    if (!ownText || !shown(element) || element.closest('#announce')) continue;
    const style = getComputedStyle(element);
    if (style.overflowX === 'visible' && style.textOverflow !== 'ellipsis' && style.whiteSpace !== 'nowrap') continue;
    if (element.scrollWidth > element.clientWidth + 1) clipped.push({ text: element.textContent.trim(), where: `${describe(element)}, ${element.scrollWidth} > ${element.clientWidth} px wide` });
  }
  seen.push({ screen, texts, clipped });
}

function describe(element) {
  const id = element.closest('[id]')?.id;
  return `${element.nodeName.toLowerCase()}${element.className && typeof element.className === 'string' ? `.${element.className.split(' ')[0]}` : ''}${id ? ` in #${id}` : ''}`;
}

async function run() {
  const seen = [];
  if (window.langcheckScreens) {
    // where the page is on the screen: the test moves the pointer to a point it knows
    window.addEventListener('pointermove', (e) => put('shotcalib', { x: e.clientX, y: e.clientY, width: innerWidth, height: innerHeight }), { once: true, capture: true });
  }
  await until(() => P()?.whenReady, 15000);
  await P().whenReady;
  await sleep(500);
  await look('home', seen);
  P().menu('prefs');
  await sleep(300);
  await look('settings', seen);
  P().menu('home');
  await sleep(300);
  document.querySelector('#sample-list .tile')?.click();
  await until(() => !document.querySelector('#dialog-start').hidden, 10000);
  await sleep(300);
  await look('new puzzle', seen);
  document.querySelector('#start-style').value = 'easy';
  document.querySelector('#start-rotate').checked = true;
  document.querySelector('#start-go').click();
  await until(() => P().debug.screen() === 'game' && P().debug.game?.state, 30000);
  await sleep(1500);
  P().menu('holder');
  await sleep(500);
  document.querySelector('#table').focus();
  P().debug.game.announceBoard();
  await sleep(300);
  await look('game', seen);
  P().menu('edges');
  await sleep(200);
  await look('game, a toast', seen);
  P().menu('preview');
  await sleep(300);
  await look('the picture', seen);
  P().menu('preview');
  P().menu('pause');
  await sleep(300);
  await look('paused', seen);
  P().menu('pause');
  await sleep(300);
  // every piece put where it belongs at once: the puzzle ends as a last snap ends it
  const game = P().debug.game;
  const before = snapshot(game.state);
  game.state.pieces.forEach((p, i) => Object.assign(p, homeOf(game.state, i), { r: 0 }));
  game.settle([...new Set(game.state.pieces.map((p) => p.g))], before);
  await until(() => !document.querySelector('#dialog-done').hidden && document.querySelector('#done-best').textContent, 20000);
  await look('finished', seen);
  // home now has the puzzle's record
  document.querySelector('#done-home').click();
  await until(() => P().debug.screen() === 'home' && document.querySelector('#records-list .record'), 20000);
  // the list of finished puzzles opened, as a player would to read it
  document.querySelector('#records details').open = true;
  await sleep(500);
  await look('home, a record', seen);
  return seen;
}

function report(value) {
  return window.webkit.messageHandlers.pomelyn.postMessage({ action: 'store', op: 'set', key: 'langcheck', value: JSON.stringify(value) });
}

run().then(report, (err) => report({ error: String(err && err.stack || err) }));
