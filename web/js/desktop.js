// What the app tells the page about the desktop: `window.POMELYN_DESKTOP`,
// set before the page's scripts run and replaced (with a 'pomelyn-desktop'
// event on the window) when the desktop's settings change. It holds
// `colorScheme` ('dark', 'light' or '' for no preference), `reducedMotion`
// and `haptics` (whether haptic feedback exists). In a browser the app says
// nothing and the page behaves as it always has.

export function desktop() {
  const d = globalThis.window?.POMELYN_DESKTOP;
  return d && typeof d === 'object' ? d : {};
}

/** Whether the desktop asks for no animations. */
export function reducedMotion() {
  return desktop().reducedMotion === true;
}

/** Whether the Haptics setting means anything here: not where the app says there is none. */
export function hapticsExist() {
  return desktop().haptics !== false;
}

/** The table colour that goes with the desktop's colour scheme. */
export function schemeTable(fallback) {
  const scheme = desktop().colorScheme;
  return scheme === 'light' ? 'linen' : scheme === 'dark' ? 'walnut' : fallback;
}

/** Calls `fn()` now and whenever the app says the desktop's settings changed. */
export function followDesktop(fn) {
  fn();
  globalThis.window?.addEventListener('pomelyn-desktop', () => fn());
}
