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

// A longer value goes to the app in parts of this many UTF-16 code units, one message each: the
// app's main thread takes each message in one piece, so one of 50 MB would hold it (and the
// window) up for most of a second, and a part of 256 Ki units takes a few milliseconds.
export const PART_LENGTH = 1 << 18;
let uploads = 0;

/** Where `text` is cut into parts: never between the two halves of a surrogate pair. */
export function partEnds(text, length = PART_LENGTH) {
  const ends = [];
  for (let start = 0; start < text.length;) {
    let end = Math.min(text.length, start + length);
    const code = text.charCodeAt(end - 1);
    if (end < text.length && end - 1 > start && code >= 0xd800 && code <= 0xdbff) end -= 1;
    ends.push(end);
    start = end;
  }
  return ends;
}

/**
 * Sends `value` in parts, each awaited before the next; whether the whole of it was stored. A part
 * the app refuses (a lone surrogate has no UTF-8 form) rejects, as a whole value with one does;
 * the parts sent before it are dropped first.
 */
async function setInParts(key, value) {
  const upload = `u${++uploads}`;
  const ends = partEnds(value);
  const message = (part, start) => ({ action: 'store', op: 'set', key, value: value.slice(start, ends[part]), part, parts: ends.length, upload });
  for (let part = 0, start = 0; part < ends.length; start = ends[part++]) {
    let reply;
    try {
      reply = await post(message(part, start));
    } catch (err) {
      // A part past the last is out of order: the app drops what came of this upload.
      await post({ action: 'store', op: 'set', key, part: ends.length, parts: ends.length, upload }).catch(() => {});
      throw err;
    }
    if (reply !== true) return false;
  }
  return true;
}

/** The app's store: every call a message, long values in parts. */
const appStore = {
  async get(key) {
    const v = await post({ action: 'store', op: 'get', key });
    return typeof v === 'string' ? v : null;
  },
  async set(key, value) {
    if (typeof value === 'string' && value.length > PART_LENGTH) return setInParts(key, value);
    const body = { action: 'store', op: 'set', key };
    if (typeof value === 'string') body.value = value;
    return (await post(body)) === true;
  },
  async keys(prefix) {
    const v = await post({ action: 'store', op: 'keys', key: prefix });
    return Array.isArray(v) ? v.filter((k) => typeof k === 'string') : [];
  },
};

/** A plain browser's store (development): localStorage under the page's own prefix. */
const browserStore = {
  async get(key) {
    return localStorage.getItem(LOCAL_PREFIX + key);
  },
  async set(key, value) {
    if (typeof value === 'string') localStorage.setItem(LOCAL_PREFIX + key, value);
    else localStorage.removeItem(LOCAL_PREFIX + key);
    return true;
  },
  async keys(prefix) {
    const out = [];
    for (let i = 0; i < localStorage.length; i++) {
      const k = localStorage.key(i);
      if (k && k.startsWith(LOCAL_PREFIX + prefix)) out.push(k.slice(LOCAL_PREFIX.length));
    }
    return out;
  },
};

const backend = isNative ? appStore : browserStore;

export const store = {
  /** The text under `key`, or null. */
  get: (key) => backend.get(key),
  /** Stores text; null or undefined removes the key. Resolves whether it was stored. */
  set: (key, value) => backend.set(key, value),
  /** The keys that start with `prefix`. */
  keys: (prefix) => backend.keys(prefix),
  async getJSON(key) {
    const text = await backend.get(key);
    if (text == null) return null;
    try {
      return JSON.parse(text);
    } catch {
      return null;
    }
  },
};

/** The page's own log lines: to the app's log inside the app, else the console. */
export const log = isNative
  ? (...parts) => {
    post({ action: 'log', text: logText(parts) }).catch(() => {});
  }
  : (...parts) => console.info('[pomelyn]', logText(parts));

function logText(parts) {
  return parts.map((p) => (typeof p === 'string' ? p : p instanceof Error ? `${p.message}` : JSON.stringify(p))).join(' ');
}

export function haptic(kind = 'light') {
  post({ action: 'haptic', kind }).catch(() => {});
}
