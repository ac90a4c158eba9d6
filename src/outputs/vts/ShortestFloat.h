#pragma once

namespace kanvel::vts {

// Writes `value` exactly as std::to_chars(first, last, value) does: the shortest text that reads
// back as the same float. Magnitudes from 2^-10 to 2^10 (every value the injection sends, angles
// and positions of ±30 included) take an own path that needs one to three 128-bit products; the
// rest goes to std::to_chars. `out` needs room for 32 characters; returns the end of the text.
char* writeShortestFloat(char* out, float value);

}  // namespace kanvel::vts
