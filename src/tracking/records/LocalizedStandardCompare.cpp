#include "tracking/records/LocalizedStandardCompare.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kanvel {

namespace {

enum class CharClass : int { space = 0, punctuation = 1, digits = 2, letter = 3, otherScript = 4 };

struct Element {
  CharClass kind;
  uint32_t folded = 0;       // case-folded code point (not used for digit runs)
  uint32_t original = 0;     // code point as written
  std::string_view digits;   // a digit run without its leading zeros
  size_t leadingZeros = 0;
};

uint32_t decodeUtf8(std::string_view text, size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  auto continuation = [&](size_t k) {
    return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
  };
  auto bits = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F); };
  uint32_t cp = b0;
  size_t length = 1;
  if (b0 >= 0xC0 && b0 < 0xE0 && continuation(1)) {
    cp = ((b0 & 0x1Fu) << 6) | bits(1);
    length = 2;
  } else if (b0 >= 0xE0 && b0 < 0xF0 && continuation(1) && continuation(2)) {
    cp = ((b0 & 0x0Fu) << 12) | (bits(1) << 6) | bits(2);
    length = 3;
  } else if (b0 >= 0xF0 && continuation(1) && continuation(2) && continuation(3)) {
    cp = ((b0 & 0x07u) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
    length = 4;
  }
  i += length;  // an invalid byte stands for itself
  return cp;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::vector<Element> tokenize(std::string_view text) {
  std::vector<Element> elements;
  size_t i = 0;
  while (i < text.size()) {
    if (isDigit(text[i])) {
      size_t start = i;
      while (i < text.size() && isDigit(text[i])) ++i;
      std::string_view run = text.substr(start, i - start);
      size_t zeros = 0;
      while (zeros + 1 < run.size() && run[zeros] == '0') ++zeros;
      elements.push_back(Element{CharClass::digits, 0, 0, run.substr(zeros), zeros});
      continue;
    }
    const uint32_t cp = decodeUtf8(text, i);
    Element e{CharClass::otherScript, cp, cp, {}, 0};
    if (cp == ' ' || (cp >= 0x09 && cp <= 0x0D)) {
      e.kind = CharClass::space;
    } else if (cp >= 'A' && cp <= 'Z') {
      e.kind = CharClass::letter;
      e.folded = cp - 'A' + 'a';
    } else if (cp >= 'a' && cp <= 'z') {
      e.kind = CharClass::letter;
    } else if (cp < 0x80) {
      e.kind = CharClass::punctuation;
    }
    elements.push_back(e);
  }
  return elements;
}

int sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int comparePrimary(const Element& a, const Element& b) {
  if (a.kind != b.kind) return sign(static_cast<int>(a.kind) - static_cast<int>(b.kind));
  if (a.kind == CharClass::digits) {
    if (a.digits.size() != b.digits.size()) return sign(static_cast<int64_t>(a.digits.size()) - b.digits.size());
    return sign(a.digits.compare(b.digits));
  }
  return sign(static_cast<int64_t>(a.folded) - b.folded);
}

}  // namespace

int localizedStandardCompare(std::string_view a, std::string_view b) {
  const std::vector<Element> left = tokenize(a);
  const std::vector<Element> right = tokenize(b);
  const size_t common = std::min(left.size(), right.size());
  for (size_t i = 0; i < common; ++i) {
    if (int c = comparePrimary(left[i], right[i])) return c;
  }
  if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;

  // Equal at first sight: order by the differences a reader notices least, so that the order
  // never depends on where the texts stood in the input.
  for (size_t i = 0; i < common; ++i) {
    if (left[i].leadingZeros != right[i].leadingZeros) return left[i].leadingZeros < right[i].leadingZeros ? -1 : 1;
  }
  for (size_t i = 0; i < common; ++i) {
    if (left[i].original != right[i].original) return left[i].original > right[i].original ? -1 : 1;
  }
  return sign(a.compare(b));
}

}  // namespace kanvel
