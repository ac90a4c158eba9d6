#pragma once

#include <string_view>

namespace kanvel {

// The file-browser ordering of two UTF-8 texts: case-insensitive, runs of digits compared by their
// numeric value, white space before punctuation before digits before letters. It is fixed in code
// and never consults the process locale, so a sort comes out the same on every machine. Returns a
// negative, zero or positive number; zero only for identical texts (texts that differ only in
// leading zeros or case are ordered by those differences: fewer zeros, then lower case, first).
int localizedStandardCompare(std::string_view a, std::string_view b);

}  // namespace kanvel
