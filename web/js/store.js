// Persistence and messages to the native app. Inside the app everything goes
// through the "pomelyn" message handler; in a plain browser (development)
// the data lives in localStorage and messages go to the console.

const handler = globalThis.window?.webkit?.messageHandlers?.pomelyn;
export const isNative = !!handler;
const LOCAL_PREFIX = 'pomelyn:';

/** Sends a message to the app; resolves with its reply (null outside the app). */
export function post(body) {
  if (!handler) return Promise.resolve(null);
  try {
    return Promise.resolve(handler.postMessage(body));
  } catch (err) {
    return Promise.reject(err);
  }
}

export const store = {
  async get(key) {
    if (isNative) {
      const v = await post({ action: 'store', op: 'get', key });
      return typeof v === 'string' ? v : null;
    }
    return localStorage.getItem(LOCAL_PREFIX + key);
  },
  /** Stores text; null or undefined removes the key. */
  async set(key, value) {
    if (isNative) {
      const body = { action: 'store', op: 'set', key };
      if (typeof value === 'string') body.value = value;
      return (await post(body)) === true;
    }
    if (typeof value === 'string') localStorage.setItem(LOCAL_PREFIX + key, value);
    else localStorage.removeItem(LOCAL_PREFIX + key);
    return true;
  },
  async keys(prefix) {
    if (isNative) {
      const v = await post({ action: 'store', op: 'keys', key: prefix });
      return Array.isArray(v) ? v.filter((k) => typeof k === 'string') : [];
    }
    const out = [];
    for (let i = 0; i < localStorage.length; i++) {
      const k = localStorage.key(i);
      if (k && k.startsWith(LOCAL_PREFIX + prefix)) out.push(k.slice(LOCAL_PREFIX.length));
    }
    return out;
  },
  async getJSON(key) {
    const text = await this.get(key);
    if (text == null) return null;
    try {
      return JSON.parse(text);
    } catch {
      return null;
    }
  },
};

/** The page's own log lines: to the app's log inside the app, else the console. */
export function log(...parts) {
  const text = parts.map((p) => (typeof p === 'string' ? p : p instanceof Error ? `${p.message}` : JSON.stringify(p))).join(' ');
  if (isNative) post({ action: 'log', text }).catch(() => {});
  else console.info('[pomelyn]', text);
}

export function haptic(kind = 'light') {
  post({ action: 'haptic', kind }).catch(() => {});
}
