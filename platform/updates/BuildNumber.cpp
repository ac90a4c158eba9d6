/*
 * Reads the leading integer of a build number: the sign is settled first, from_chars takes the
 * digits, and what it leaves over must be a well-formed dotted tail, or the result is 0.
 */
#include "platform/updates/BuildNumber.h"

#include <charconv>

namespace kanvel::updates {
namespace {

// ".3.4": dot-separated groups of at least one digit each.
bool isDottedTail(std::string_view tail) {
  if (tail.empty()) return true;
  if (tail.front() != '.') return false;
  std::size_t groupLength = 0;
  for (std::size_t i = 1; i < tail.size(); ++i) {
    if (tail[i] == '.') {
      if (groupLength == 0) return false;
      groupLength = 0;
    } else if (tail[i] >= '0' && tail[i] <= '9') {
      ++groupLength;
    } else {
      return false;
    }
  }
  return groupLength > 0;
}

}  // namespace

int64_t parseBuildNumber(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    // from_chars accepts a minus but no plus, so the plus is dropped by hand; without this test
    // "+-5" would read as -5.
    if (digits.starts_with('-')) return 0;
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end == digits.data()) return 0;
  // "12.3.4" leaves ".3.4" and gives 12, while "12." and "12x" give 0.
  if (!isDottedTail(std::string_view(end, static_cast<std::size_t>(digits.data() + digits.size() - end)))) return 0;
  return value;
}

}  // namespace kanvel::updates
