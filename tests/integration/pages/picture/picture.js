// Added to the real game page by test_picture.py. Reports each pointer move
// ("picturecalib"), so the test knows where the page lies on the screen; starts a
// puzzle of a sample, lets it come to rest, gives the board the keyboard and
// reports ("pictureready") the colour of P's picture at a grid of points in it,
// read from the picture as drawn; at the first P, where the picture lies on the
// page ("picturebox").

const handler = window.webkit?.messageHandlers?.pomelyn;
const post = (body) => Promise.resolve(handler.postMessage(body));
const put = (key, value) => post({ action: 'store', op: 'set', key, value: JSON.stringify(value) });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function run() {
  window.addEventListener('pointermove', (e) => put('picturecalib', { x: e.clientX, y: e.clientY }), { capture: true });
  await window.Pomelyn.whenReady;
  if (!(await window.Pomelyn.UI.startNew('sample:harbour', 48))) throw new Error('the puzzle did not start');
  const view = window.Pomelyn.debug.view;
  for (let k = 0; k < 800 && !view.settled(); k++) await sleep(25);
  view.host.focus({ preventScroll: true });
  // the picture as P shows it: a sample is shown as a canvas of the size it is drawn at
  const canvas = document.querySelector('#preview canvas');
  if (!canvas) throw new Error('no picture for P');
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const points = [];
  for (let gy = 1; gy < 6; gy++) {
    for (let gx = 1; gx < 8; gx++) {
      const fx = gx / 8;
      const fy = gy / 6;
      // the mean of a small square, where a pixel's neighbours differ little
      const d = ctx.getImageData(Math.round(fx * canvas.width) - 2, Math.round(fy * canvas.height) - 2, 5, 5).data;
      const rgb = [0, 1, 2].map((c) => Math.round(d.filter((_, i) => i % 4 === c).reduce((a, b) => a + b, 0) / 25));
      points.push({ fx, fy, rgb });
    }
  }
  // where the picture lies on the page once P has shown it: inside the canvas's border
  window.addEventListener('keydown', async (e) => {
    if (e.key !== 'p') return;
    const box = document.querySelector('#preview');
    for (let k = 0; k < 400 && box.hidden; k++) await sleep(10);
    const r = canvas.getBoundingClientRect();
    put('picturebox', { left: r.left + canvas.clientLeft, top: r.top + canvas.clientTop, width: canvas.clientWidth, height: canvas.clientHeight });
  }, { once: true });
  await put('pictureready', { points });
}

run().catch((err) => put('pictureready', { error: String(err.message || err) }));
