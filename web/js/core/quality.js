// How much the table's drawing may cost. The page starts from what it is
// told about the GPU (software rasterisers get the cheap settings at once)
// and steps down further while measured frame times stay over budget (at
// once to the cheapest when they are far over), so a slow real GPU is spared
// too. It never steps back up within a session:
// a level that was too slow once would be again.

/** From costly to cheap; each level gives up what shows least. */
export const LEVELS = [
  { antialias: true, maxPixelRatio: 2, anisotropy: 4, shadows: 2 },
  { antialias: true, maxPixelRatio: 2, anisotropy: 1, shadows: 2 },
  { antialias: false, maxPixelRatio: 2, anisotropy: 1, shadows: 2 },
  { antialias: false, maxPixelRatio: 1, anisotropy: 1, shadows: 2 },
  { antialias: false, maxPixelRatio: 1, anisotropy: 1, shadows: 1 },
];
/** Where software GL starts. */
export const SOFTWARE_LEVEL = LEVELS.length - 1;

/** A frame slower than this (about 28 a second) is over budget. */
export const FRAME_BUDGET_MS = 36;
/** Frames per verdict. */
export const WINDOW = 12;
/** Frames this far over budget go straight to the cheapest level. */
const FAR_OVER = 3;

/**
 * Tells whether the GPU is a software one: the app's word when it gave one
 * (`window.POMELYN_GL = { software, renderer }`), else the renderer's name,
 * which engines may mask ("Apple GPU"); unknown counts as hardware and the
 * frame times decide.
 */
export function softwareGL(appSays, rendererName) {
  if (appSays && typeof appSays.software === 'boolean') return appSays.software;
  return /llvmpipe|softpipe|swiftshader|software|swrast/i.test(String(rendererName || ''));
}

export class FrameBudget {
  constructor({ software = false, budgetMs = FRAME_BUDGET_MS, window = WINDOW } = {}) {
    this.level = software ? SOFTWARE_LEVEL : 0;
    this.budgetMs = budgetMs;
    this.window = window;
    this.samples = [];
  }

  get settings() {
    return LEVELS[this.level];
  }

  /**
   * Records the interval between two frames drawn back to back. Returns true
   * when the level just stepped down (the caller applies `settings`).
   */
  sample(ms) {
    if (!(ms > 0) || this.level === LEVELS.length - 1) return false;
    this.samples.push(ms);
    if (this.samples.length < this.window) return false;
    const sorted = [...this.samples].sort((a, b) => a - b);
    this.samples = [];
    const median = sorted[sorted.length >> 1];
    if (median <= this.budgetMs) return false;
    this.level = median > FAR_OVER * this.budgetMs ? LEVELS.length - 1 : this.level + 1;
    return true;
  }
}
