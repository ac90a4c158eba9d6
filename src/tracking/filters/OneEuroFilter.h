#pragma once

namespace kanvel {

// Adaptive low-pass filter of one scalar (the "1 euro" filter): its cutoff rises with the filtered
// speed of the signal, so slow movement is smoothed strongly and fast movement follows with little
// lag. The parameters and the state are plain fields: the owner tunes them and may seed or reset
// the state directly. Not synchronized; one owner, one thread.
class OneEuroFilter {
 public:
  float minCutoff = 1.0f;  // Hz
  float beta = 0.007f;     // cutoff rise per unit of filtered speed
  float dCutoff = 1.0f;    // Hz, for the speed estimate
  bool initialized = false;
  float xPrev = 0;   // last output
  float dxPrev = 0;  // last filtered speed, units per second

  // Starts the state at `value` with no speed, as if it had been following it.
  void seed(float value) {
    initialized = true;
    xPrev = value;
    dxPrev = 0;
  }
  // Forgets the state; the next sample passes through.
  void reset() {
    initialized = false;
    xPrev = 0;
    dxPrev = 0;
  }

  // Takes a sample and the seconds since the previous one; the first sample passes through.
  float filter(float x, float dt);

  // The smoothing factor of a first-order low-pass at cutoff `cutoff` Hz for a step of `dt` seconds.
  static float smoothingFactor(float cutoff, float dt);
};

}  // namespace kanvel
