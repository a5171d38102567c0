// The game's texts in the player's language. The app names the player's
// languages (window.POMELYN_DESKTOP.languages, most wanted first); the first
// one with a catalogue in locale/ is loaded, else the texts stay English.
//
// A catalogue (locale/<language>.json) maps each English text to its
// translation. A text with parts that vary names them in braces, in English
// and in the translation alike: "{n} pieces gathered into the tray". Texts
// are translated where they are shown (the page's own HTML at start, the
// toast, announcements and built elements), so the English text in the code
// is the key; the parts that fill a pattern are translated too when they are
// texts of their own ("Picked up. {what}. …" with "Corner piece, …"). The
// names n, k and m stand for whole numbers, any other name for any text.

import { desktop } from './desktop.js';

let exact = new Map();
let patterns = [];
let language = 'en';

const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** Takes `catalogue` ({ English: translation }) as the one in use. */
export function useCatalogue(catalogue, lang = 'en') {
  exact = new Map();
  patterns = [];
  language = lang;
  for (const [english, translated] of Object.entries(catalogue || {})) {
    if (typeof translated !== 'string' || !translated) continue;
    const names = [...english.matchAll(/\{(\w+)\}/g)].map((m) => m[1]);
    if (!names.length) {
      exact.set(english, translated);
      continue;
    }
    // n, k and m stand for numbers; any other name for a text
    const parts = english.split(/\{\w+\}/).map(escape);
    const source = parts.reduce((all, part, i) => all + (i ? (/^[nkm]$/.test(names[i - 1]) ? '(\\d+)' : '(.+?)') : '') + part, '');
    patterns.push({ re: new RegExp(`^${source}$`, 's'), names, translated, fixed: english.replace(/\{\w+\}/g, '').length });
  }
  // the pattern with the most fixed text wins where several fit
  patterns.sort((a, b) => b.fixed - a.fixed);
}

/** The language of the texts shown ('en' when none was loaded). */
export function currentLanguage() {
  return language;
}

/** `text` (a finished English text) in the player's language; itself when there is no translation. */
export function t(text) {
  if (typeof text !== 'string' || (!exact.size && !patterns.length)) return text;
  const trimmed = text.trim();
  if (!trimmed) return text;
  const found = exact.get(trimmed) ?? fill(trimmed);
  if (found === undefined) return text;
  return trimmed === text ? found : text.replace(trimmed, found);
}

function fill(text) {
  for (const p of patterns) {
    const m = p.re.exec(text);
    if (!m) continue;
    const values = Object.fromEntries(p.names.map((name, i) => [name, t(m[i + 1])]));
    return p.translated.replace(/\{(\w+)\}/g, (all, name) => (name in values ? values[name] : all));
  }
  return undefined;
}

const ATTRIBUTES = ['title', 'aria-label', 'aria-roledescription', 'alt', 'placeholder', 'data-tip'];

/** Translates the texts and the spoken or hinted attributes under `root`. */
export function translateTree(root) {
  if (!exact.size && !patterns.length) return;
  const walker = root.ownerDocument.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentNode?.nodeName;
    if (parent === 'SCRIPT' || parent === 'STYLE') continue;
    const translated = t(node.nodeValue);
    if (translated !== node.nodeValue) node.nodeValue = translated;
  }
  const elements = root.querySelectorAll ? [root, ...root.querySelectorAll('*')] : [];
  for (const element of elements) {
    for (const name of ATTRIBUTES) {
      const value = element.getAttribute?.(name);
      if (value) element.setAttribute(name, t(value));
    }
  }
}

/** Loads the catalogue of the first of the player's languages that has one. */
export async function loadLanguage(fetchText = (url) => fetch(url).then((r) => (r.ok ? r.text() : null))) {
  const wanted = Array.isArray(desktop().languages) ? desktop().languages : [];
  for (const tag of wanted) {
    if (typeof tag !== 'string' || !/^[A-Za-z]{2,8}(-[A-Za-z0-9]{1,8})*$/.test(tag)) continue;
    if (/^en\b/i.test(tag)) return false;
    const text = await fetchText(`locale/${tag}.json`).catch(() => null);
    if (!text) continue;
    try {
      useCatalogue(JSON.parse(text), tag);
      return true;
    } catch {
      // a broken catalogue is no catalogue
    }
  }
  return false;
}
