#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kanvel::testing {

// The English words left in a text meant for a Japanese reader: every run of two or more ASCII
// letters that is not one of `kept` (units and symbols such as "ms" or "fx", product names).
inline std::vector<std::string> englishWordsIn(std::string_view text, const std::set<std::string>& kept = {}) {
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    if (word.size() >= 2 && !kept.count(word)) words.push_back(word);
    word.clear();
  };
  for (char c : text) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter) {
      word.push_back(c);
    } else {
      flush();
    }
  }
  flush();
  return words;
}

}  // namespace kanvel::testing
