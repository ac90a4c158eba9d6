#pragma once

namespace kanvel::vts::ShortestFloatText {

// The bytes std::to_chars(out, out + 32, value) writes (the shortest text that reads back as the
// value, fixed or scientific, whichever is shorter), for finite values; returns the end. The
// values an injection carries most (zero, and 1/64 up to 2^24) are done with 64-bit integers
// alone, the rest by std::to_chars. `out` holds at least 32 characters.
char* write(char* out, float value);

}  // namespace kanvel::vts::ShortestFloatText
