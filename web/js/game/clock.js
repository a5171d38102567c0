// The time a puzzle has been played: it runs only while the puzzle is on screen and not paused.

export class Clock {
  /** Starts stopped, at `base` milliseconds already played. */
  constructor(base = 0) {
    this.base = base;
    this.since = 0;
    this.running = false;
  }

  start() {
    if (this.running) return;
    this.running = true;
    this.since = performance.now();
  }

  stop() {
    if (!this.running) return;
    this.base += performance.now() - this.since;
    this.running = false;
  }

  /** Milliseconds played, the running stretch included. */
  elapsed() {
    return this.base + (this.running ? performance.now() - this.since : 0);
  }
}
