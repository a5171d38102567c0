// Small DOM helpers shared by the screens: element building, icons, the
// toast, which screen is showing, and the modal dialogs. Texts given to them
// are shown in the player's language (i18n.js).

import { t as translate } from './i18n.js';

export const $ = (sel) => document.querySelector(sel);

export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'class') node.className = v;
    else if (k === 'dataset') Object.assign(node.dataset, v);
    else if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
    else node.setAttribute(k, k === 'title' || k === 'aria-label' || k === 'alt' ? translate(v) : v);
  }
  for (const c of children) if (c != null) node.append(typeof c === 'string' ? translate(c) : c);
  return node;
}

export function icon(name) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  const use = document.createElementNS('http://www.w3.org/2000/svg', 'use');
  use.setAttribute('href', `#i-${name}`);
  svg.append(use);
  return svg;
}

let toastTimer = 0;
/**
 * Shows a short message; with `action` ({ label, run }) it carries a button
 * (e.g. Undo) that works until the message goes.
 */
export function toast(text, ms = 2600, action = null) {
  const t = $('#toast');
  const button = $('#toast-action');
  $('#toast-text').textContent = translate(text);
  button.hidden = !action;
  button.textContent = translate(action?.label || '');
  button.onclick = action
    ? () => {
        hide();
        action.run();
      }
    : null;
  t.classList.toggle('actionable', !!action);
  t.classList.add('show');
  clearTimeout(toastTimer);
  const hide = () => {
    clearTimeout(toastTimer);
    t.classList.remove('show', 'actionable');
    button.onclick = null;
  };
  toastTimer = setTimeout(hide, ms);
}

export function screen() {
  return document.body.dataset.screen;
}

export function setScreen(name) {
  document.body.dataset.screen = name;
}

export function openDialog(id) {
  $(id).hidden = false;
  $(id).querySelector('.btn.primary, input, button')?.focus({ preventScroll: true });
}

/** Closes every open dialog; true when one was open. */
export function closeDialogs() {
  let closed = false;
  document.querySelectorAll('.dialog').forEach((d) => {
    if (!d.hidden) closed = true;
    d.hidden = true;
  });
  return closed;
}

export function dialogOpen() {
  return document.querySelectorAll('.dialog:not([hidden])').length > 0;
}

/** Says something to screen readers (the words stay out of sight). */
export function announce(text) {
  const region = $('#announce');
  if (!region) return;
  // emptied first, so the same words twice are read twice
  region.textContent = '';
  setTimeout(() => {
    region.textContent = translate(text);
  }, 30);
}

/**
 * Tooltips of our own for elements with a title: shown below the element
 * (above, near the bottom), always inside the window.
 */
export function wireTooltips() {
  const tip = el('div', { class: 'tip', role: 'tooltip' });
  tip.hidden = true;
  document.body.append(tip);
  let timer = 0;
  let owner = null;
  const hide = () => {
    clearTimeout(timer);
    tip.hidden = true;
    owner = null;
  };
  document.addEventListener('pointerover', (e) => {
    const t = e.target.closest?.('[title], [data-tip]');
    if (!t || t === owner) return;
    hide();
    // the engine's own tooltip would show too, and may be cut off by the window's edge
    if (t.hasAttribute('title')) {
      t.dataset.tip = t.getAttribute('title');
      if (!t.hasAttribute('aria-label')) t.setAttribute('aria-label', t.dataset.tip);
      t.removeAttribute('title');
    }
    owner = t;
    timer = setTimeout(() => {
      if (owner !== t || !t.isConnected) return;
      tip.textContent = t.dataset.tip;
      tip.hidden = false;
      const r = t.getBoundingClientRect();
      const w = tip.offsetWidth;
      const h = tip.offsetHeight;
      const x = Math.min(window.innerWidth - w - 8, Math.max(8, r.left + r.width / 2 - w / 2));
      const below = r.bottom + 8 + h <= window.innerHeight - 8;
      tip.style.left = `${x}px`;
      tip.style.top = `${below ? r.bottom + 8 : Math.max(8, r.top - 8 - h)}px`;
    }, 450);
  });
  document.addEventListener('pointerout', (e) => {
    if (owner && !owner.contains(e.relatedTarget)) hide();
  });
  document.addEventListener('pointerdown', hide, true);
  document.addEventListener('keydown', hide, true);
}
