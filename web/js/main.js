// Pomelyn game page: boot, the menu words the app sends (also reached by the
// toolbar and the letter keys), and the functions the app calls
// (`Pomelyn.UI`, `Pomelyn.menu`). The screens live in home.js and play.js.

import { log, post, isNative } from './store.js';
import { listGames } from './games.js';
import { settings, loadSettings, saveSettings, rememberGame, showPrefs, wirePrefs } from './settings.js';
import { renderHome, addPhotoData, addPhotoURL, openFilePicker, wireHome } from './home.js';
import * as play from './play.js';
import { $, toast, screen, setScreen, closeDialogs, dialogOpen, openDialog, wireTooltips } from './ui.js';
import { loadLanguage, currentLanguage, translateTree } from './i18n.js';

const Pomelyn = (window.Pomelyn = window.Pomelyn || {});
let markReady;
Pomelyn.whenReady = new Promise((resolve) => {
  markReady = resolve;
});

const MENU_KEYS = { p: 'preview', e: 'edges', t: 'tidy', h: 'hint', g: 'ghost', f: 'fit', z: 'undo', r: 'rotate', a: 'gather', n: 'holder', ' ': 'pause', pause: 'pause' };
/** Words that work without a puzzle on screen; the others need one. */
const ANYWHERE = new Set(['home', 'prefs', 'addPhoto']);
/** Words that do nothing to a paused game but carry it on. */
const WHILE_PAUSED = new Set([...ANYWHERE, 'pause']);

async function goHome() {
  closeDialogs();
  $('#preview').hidden = true;
  await play.leaveGame();
  rememberGame(null);
  setScreen('home');
  await renderHome();
}

// ---------------------------------------------------------------- menu
/** A menu word from the app, a toolbar button or a key. Returns true if it did something. */
function menu(word) {
  const { game } = play.current();
  const inGame = play.inGame();
  if (inGame && play.isPaused() && !WHILE_PAUSED.has(word)) return false;
  if (!inGame && !ANYWHERE.has(word)) return false;
  switch (word) {
    case 'home':
      if (screen() !== 'home') goHome();
      else closeDialogs();
      return true;
    case 'prefs':
      showPrefs();
      return true;
    case 'addPhoto':
      openFilePicker();
      return true;
    case 'preview':
      play.togglePreview();
      return true;
    case 'edges':
      toast(game.toggleEdges() ? 'Edge pieces only' : 'All pieces');
      break;
    case 'tidy':
      game.tidy();
      break;
    case 'hint':
      if (!game.hint()) toast('Nothing left to hint');
      break;
    case 'ghost':
      game.toggleGhost();
      break;
    case 'fit':
      game.fit();
      break;
    case 'undo':
      if (!game.undo()) toast(game.undoStack.size ? 'Let go of the piece first' : 'Nothing to undo');
      break;
    case 'rotate':
      if (!game.turns) return false;
      game.turnKey(1);
      break;
    case 'gather': {
      const n = game.gather();
      toast(n ? `${n} ${n === 1 ? 'piece' : 'pieces'} gathered into the tray` : 'No stray pieces to gather');
      break;
    }
    case 'pause':
      play.setPaused(!play.isPaused());
      break;
    case 'holder':
      play.current().holders.add();
      break;
    default:
      log(`unknown menu word: ${word}`);
      return false;
  }
  play.syncToolButtons();
  return true;
}

// ---------------------------------------------------------------- wiring
function wire() {
  wireTooltips();
  wireHome();
  wirePrefs();
  play.wirePlay();
  document.querySelectorAll('[data-menu]').forEach((b) => b.addEventListener('click', () => menu(b.dataset.menu)));
  document.querySelectorAll('[data-close]').forEach((b) => b.addEventListener('click', closeDialogs));
  document.querySelectorAll('.dialog').forEach((d) => d.addEventListener('pointerdown', (e) => {
    if (e.target === d) closeDialogs();
  }));
  $('#preview').addEventListener('click', () => menu('preview'));

  $('#done-home').addEventListener('click', () => goHome());
  // the bar's Home leaves at a click; pressed from the keyboard (Enter also
  // picks up and drops on the board) it asks first while a puzzle is under way
  $('#game-home').addEventListener('click', (e) => {
    if (e.detail === 0 && play.inGame() && !play.current().game.finished && !play.isPaused()) {
      openDialog('#dialog-leave');
      // staying is what Enter answers
      $('#leave-stay').focus({ preventScroll: true });
    } else menu('home');
  });
  $('#leave-go').addEventListener('click', () => menu('home'));
  $('#leave-stay').addEventListener('click', () => {
    closeDialogs();
    play.current().view?.host.focus({ preventScroll: true });
  });
  $('#done-again').addEventListener('click', () => {
    const { game } = play.current();
    const { photoId } = game.meta;
    const { state } = game;
    closeDialogs();
    play.startNew(photoId, state.pieces.length, { style: state.cut.style, rotate: !!state.rotate });
  });

  // Enter in a dialog does what its main button does wherever the focus is
  // (the new-puzzle dialog opens with the focus on the chosen size, as radio
  // groups do); a focused push button answers Enter itself
  document.querySelectorAll('.dialog').forEach((d) => d.addEventListener('keydown', (e) => {
    const pushButton = e.target instanceof HTMLButtonElement && e.target.getAttribute('role') !== 'radio';
    if (e.key !== 'Enter' || e.repeat || pushButton || e.target instanceof HTMLTextAreaElement) return;
    const go = d.querySelector('.card-actions .btn.primary');
    // a destructive answer is never the default
    if (!go || go.classList.contains('danger')) return;
    e.preventDefault();
    go.click();
  }));

  window.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      if (closeDialogs()) return;
      if (play.previewShown()) play.togglePreview(false);
      else if (play.isPaused()) play.setPaused(false);
      return;
    }
    const editing = e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement || e.target instanceof HTMLSelectElement;
    // Ctrl+Z undoes too: the app's menu has no Undo item, so the key reaches the page
    if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 'z' && !editing && screen() === 'game' && !dialogOpen()) {
      e.preventDefault();
      menu('undo');
      return;
    }
    if (e.ctrlKey || e.metaKey || e.altKey || e.repeat) return;
    if (editing) return;
    // Space pauses and carries on wherever the focus is in a game, a toolbar
    // button or the board included; the paused card's other button keeps it
    const ownSpace = screen() !== 'game' || (e.target.closest?.('#paused') && e.target.id !== 'resume');
    if (e.key === ' ' && e.target instanceof HTMLButtonElement && ownSpace) return;
    // 1 to 9 put the selection (or the chosen or pointed piece) in that holder
    if (/^[1-9]$/.test(e.key) && play.inGame() && !play.isPaused() && !dialogOpen()) {
      e.preventDefault();
      if (play.current().game.keepInNth(Number(e.key)) < 0) toast(`There is no holder ${e.key}: N makes one`);
      return;
    }
    const word = MENU_KEYS[e.key.toLowerCase()];
    if (word && screen() === 'game' && !dialogOpen()) {
      e.preventDefault();
      menu(word);
    }
  });
}

// ---------------------------------------------------------------- public
Pomelyn.UI = {
  addPhotoData,
  addPhotoURL,
  /** Saves everything now; resolves when stored. */
  async flush() {
    const results = await Promise.all([play.saveGame(), saveSettings()]);
    return results.every(Boolean);
  },
  showHome: goHome,
  startNew: play.startNew,
  resumeGame: play.resumeGame,
};
Pomelyn.menu = menu;
// read-only peeks for the self-test
Pomelyn.debug = {
  get game() {
    return play.current().game;
  },
  get view() {
    return play.current().view;
  },
  get holders() {
    return play.current().holders;
  },
  screen,
  settings,
  listGames,
  updateHud: play.updateHud,
};

async function boot() {
  // the player's language first, so that nothing shows in English before it
  await loadLanguage().catch((err) => log(`no catalogue: ${err.message}`));
  translateTree(document.documentElement);
  document.documentElement.lang = currentLanguage();
  wire();
  try {
    await loadSettings();
  } catch (err) {
    log(`settings could not be read: ${err.message}`);
  }
  try {
    await renderHome();
  } catch (err) {
    log(`home could not be drawn: ${err.message}`);
  }
  log(`page ready (${isNative ? 'app' : 'browser'}), version ${window.POMELYN_VERSION || 'dev'}`);
  markReady();
  post({ action: 'ready' }).catch(() => {});
  // carry on where the player left off (the self-test always starts at home)
  if (settings.lastGame && !/(^|[?&])selftest\b/.test(location.search.slice(1))) {
    const id = settings.lastGame;
    if (!(await play.resumeGame(id).catch(() => false))) {
      rememberGame(null);
      setScreen('home');
      renderHome();
    }
  }
  // while the player looks at the photos, load the table's code (three.js is
  // the biggest part of a first Start); nothing is drawn or made yet. Not
  // before the home screen has been drawn: compiling it on the page's thread
  // held the first picture of the home screen back.
  requestAnimationFrame(() => setTimeout(() => {
    import('./table.js').catch(() => {});
    import('./game.js').catch(() => {});
  }, 2000));
}

window.addEventListener('error', (e) => log(`page error: ${e.message} at ${e.filename}:${e.lineno}`));
window.addEventListener('unhandledrejection', (e) => log(`unhandled: ${e.reason?.message || e.reason}`));
boot();
