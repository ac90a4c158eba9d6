// The One-Euro filter (Casiez, Roussel and Vogel, 2012): a low-pass filter whose cut-off rises with the
// signal's speed, so that a still hand is steady and a moving one is followed without lag.
const TWO_PI = 2 * Math.PI;
const alpha = (cutoff, dt) => 1 / (1 + 1 / (TWO_PI * cutoff * dt));

export class OneEuroFilter {
  // minCutoff (Hz): the cut-off at rest; beta: how much the cut-off rises per unit of speed;
  // derivativeCutoff (Hz): the smoothing of the speed estimate itself.
  constructor({ minCutoff = 1, beta = 0, derivativeCutoff = 1 } = {}) {
    this.configure({ minCutoff, beta, derivativeCutoff });
    this.reset();
  }

  configure({ minCutoff, beta, derivativeCutoff }) {
    if (minCutoff !== undefined) this.minCutoff = minCutoff;
    if (beta !== undefined) this.beta = beta;
    if (derivativeCutoff !== undefined) this.derivativeCutoff = derivativeCutoff;
  }

  reset() {
    this.value = null;
    this.speed = 0;
  }

  // The filtered value of x, seen dt seconds after the previous one.
  filter(x, dt) {
    if (this.value === null || !(dt > 0)) {
      if (this.value === null) this.value = x;
      return this.value;
    }
    const rawSpeed = (x - this.value) / dt;
    this.speed += alpha(this.derivativeCutoff, dt) * (rawSpeed - this.speed);
    const cutoff = this.minCutoff + this.beta * Math.abs(this.speed);
    this.value += alpha(cutoff, dt) * (x - this.value);
    return this.value;
  }
}

// The same filter on a vector: one cut-off for all components, raised by the vector's speed, so that a
// movement along one axis does not leave the others lagging behind.
export class VectorOneEuroFilter {
  constructor(options = {}) {
    this.scalar = new OneEuroFilter(options);
    this.reset();
  }

  configure(options) { this.scalar.configure(options); }

  reset() {
    this.value = null;
    this.speed = 0;
  }

  filter(x, dt) {
    const f = this.scalar;
    if (this.value === null || this.value.length !== x.length) {
      this.value = x.slice();
      this.speed = 0;
      return this.value.slice();
    }
    if (!(dt > 0)) return this.value.slice();
    let step = 0;
    for (let i = 0; i < x.length; ++i) step += (x[i] - this.value[i]) ** 2;
    this.speed += alpha(f.derivativeCutoff, dt) * (Math.sqrt(step) / dt - this.speed);
    const a = alpha(f.minCutoff + f.beta * this.speed, dt);
    for (let i = 0; i < x.length; ++i) this.value[i] += a * (x[i] - this.value[i]);
    return this.value.slice();
  }
}
