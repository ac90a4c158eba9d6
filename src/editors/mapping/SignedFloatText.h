#pragma once

#include <optional>
#include <string>
#include <string_view>

// The text forms of the mapping editors' numbers, the same whatever locale GTK set for the process.
namespace kanvel::SignedFloatText {

// Trims white space and line breaks from both ends.
std::string_view trimmed(std::string_view text);

// Whether trimmed text is still on its way to a number ("", "-", ".", "-."): not committed.
bool isUnfinished(std::string_view trimmedText);

// A typed number: commas read as decimal points, then strtof's grammar in the C locale over the whole
// text. Refuses what is not a finite single-precision value (nan, inf, 1e39), since a channel end
// that is not finite cannot be drawn, stored or sent.
std::optional<float> parse(std::string_view text);

// "%g": six significant digits (0.5, 1, 1e-05).
std::string formatG(float value);
// "%.2f", as the live labels print.
std::string formatFixed2(float value);

}  // namespace kanvel::SignedFloatText
