// Small DOM helpers shared by the screens: element building, icons, the
// toast, which screen is showing, and the modal dialogs.

export const $ = (sel) => document.querySelector(sel);

export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'class') node.className = v;
    else if (k === 'dataset') Object.assign(node.dataset, v);
    else if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
    else node.setAttribute(k, v);
  }
  for (const c of children) if (c != null) node.append(c);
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
  $('#toast-text').textContent = text;
  button.hidden = !action;
  button.textContent = action?.label || '';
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
    region.textContent = text;
  }, 30);
}
