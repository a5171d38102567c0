// Benchmark side of bench/first_show.py, added to the real game page: starts
// the puzzle the driver asks for ("pictureconfig" in the store), lets it come
// to rest, gives the board the keyboard and reports "pictureready"; the driver
// then presses P with real input and reads the screen.

const handler = window.webkit?.messageHandlers?.pomelyn;
const post = (body) => Promise.resolve(handler.postMessage(body));
const get = (key) => post({ action: 'store', op: 'get', key });
const put = (key, value) => post({ action: 'store', op: 'set', key, value: JSON.stringify(value) });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function run() {
  const cfg = JSON.parse(await get('pictureconfig'));
  await window.Pomelyn.whenReady;
  const id = await window.Pomelyn.UI.startNew('sample:grove', cfg.pieces);
  if (!id) throw new Error('the puzzle did not start');
  const view = window.Pomelyn.debug.view;
  for (let k = 0; k < 400 && !view.settled(); k++) await sleep(25);
  await sleep(cfg.restMs);
  await put('pictureready', { ok: true });
}

run().catch((err) => put('pictureready', { error: String(err.message || err) }));

// Where a press's time goes inside the page, stored as "picturemarks" after each press: from
// the key's event time to its handler (input delivery), to the first animation frame after the
// app's handler (the frame the change is drawn in) and to the frame after it.
const marks = [];
window.addEventListener('keydown', (e) => {
  if (e.key !== 'p' && e.key !== ' ') return;
  const t0 = performance.now();
  const mark = { key: e.key, toHandler: Math.round(t0 - e.timeStamp) };
  setTimeout(() => { mark.handlersDone = Math.round(performance.now() - t0); });
  requestAnimationFrame((t1) => {
    mark.toFrame = Math.round(t1 - t0);
    requestAnimationFrame((t2) => {
      mark.toNextFrame = Math.round(t2 - t0);
      marks.push(mark);
      put('picturemarks', marks);
    });
  });
}, true);
