// Small synthesised sounds (no audio files): a soft wooden click on a snap
// and a little chime when a puzzle is finished.

let ctx = null;

function audio() {
  if (!ctx) {
    const AC = window.AudioContext || window.webkitAudioContext;
    if (!AC) return null;
    try {
      ctx = new AC();
    } catch {
      return null;
    }
  }
  if (ctx.state === 'suspended') ctx.resume().catch(() => {});
  return ctx;
}

function tone(ac, freq, start, length, gain, type = 'sine', drop = 0.6) {
  const osc = ac.createOscillator();
  const g = ac.createGain();
  osc.type = type;
  osc.frequency.setValueAtTime(freq, start);
  osc.frequency.exponentialRampToValueAtTime(freq * drop, start + length);
  g.gain.setValueAtTime(0.0001, start);
  g.gain.exponentialRampToValueAtTime(gain, start + 0.006);
  g.gain.exponentialRampToValueAtTime(0.0001, start + length);
  osc.connect(g).connect(ac.destination);
  osc.start(start);
  osc.stop(start + length + 0.02);
}

export function playSnap(bigger = false) {
  const ac = audio();
  if (!ac) return;
  const t = ac.currentTime;
  tone(ac, bigger ? 520 : 700, t, 0.09, 0.18, 'triangle', 0.5);
  tone(ac, 1800, t, 0.03, 0.05, 'sine', 0.7);
}

export function playDone() {
  const ac = audio();
  if (!ac) return;
  const t = ac.currentTime;
  [523.25, 659.25, 783.99, 1046.5].forEach((f, k) => tone(ac, f, t + k * 0.12, 0.5, 0.12, 'sine', 0.98));
}
