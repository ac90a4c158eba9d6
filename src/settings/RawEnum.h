#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kanvel {

// One case of an enumeration stored by its raw value, with the localization keys of its texts.
template <class E>
struct RawCase {
  E value;
  std::string_view raw;
  std::string_view titleKey = {};
  std::string_view summaryKey = {};
};

// Specialised next to each enumeration: `static constexpr std::array<RawCase<E>, N> cases` in table order.
template <class E>
struct RawEnumTable;

// Exact, case-sensitive comparison with the raw values; any other text yields no case.
template <class E>
constexpr std::optional<E> enumFromRaw(std::string_view raw) {
  for (const auto& c : RawEnumTable<E>::cases) {
    if (c.raw == raw) return c.value;
  }
  return std::nullopt;
}

template <class E>
constexpr const RawCase<E>& enumCase(E value) {
  for (const auto& c : RawEnumTable<E>::cases) {
    if (c.value == value) return c;
  }
  return RawEnumTable<E>::cases.front();
}

template <class E>
constexpr std::string_view rawValue(E value) {
  return enumCase(value).raw;
}

template <class E>
std::vector<E> allCases() {
  std::vector<E> result;
  for (const auto& c : RawEnumTable<E>::cases) result.push_back(c.value);
  return result;
}

}  // namespace kanvel
