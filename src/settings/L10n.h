#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// Localized text by key. The string tables are JSON objects in resources/strings/<language>/*.json
// (one folder per localization, one file per area); a folder plays the part of a localization bundle.
namespace kanvel::L10n {

using Argument = std::variant<std::string, int64_t, double>;

// The process-wide in-app language override ("en", "ja"), or none to follow the system.
void setOverrideLocale(std::optional<std::string> localeIdentifier);
std::optional<std::string> overrideLocale();

// The lookup locale: the override when set, else the user's current locale from the environment.
std::string lookupLocale();

// The folder texts come from, chosen afresh on every call.
std::filesystem::path localizationBundle();

// The folder that the system's language choice picks when there is no override.
std::filesystem::path mainBundle();

// The text for `key` from `bundle`, else from the English table, else the key itself.
std::string lookup(const std::filesystem::path& bundle, std::string_view key);

// printf-style formatting with Apple's specifiers (%@, %d, %ld, %lld, %u, %f, %.2f, %e, %g, %%, and
// positional %1$@). Numbers never depend on the process locale.
std::string format(std::string_view pattern, const std::vector<Argument>& arguments);

std::string t(std::string_view key);

template <class... Args>
std::string t(std::string_view key, Args&&... args) {
  std::vector<Argument> arguments;
  auto add = [&arguments](auto&& value) {
    using T = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<T, bool>) {
      arguments.emplace_back(static_cast<int64_t>(value));
    } else if constexpr (std::is_integral_v<T>) {
      arguments.emplace_back(static_cast<int64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
      arguments.emplace_back(static_cast<double>(value));
    } else {
      arguments.emplace_back(std::string(value));
    }
  };
  (add(std::forward<Args>(args)), ...);
  return format(lookup(localizationBundle(), key), arguments);
}

std::string statusFpsA11y(const std::string& face, const std::string& hand, const std::string& render);

// Every key of every table of a bundle (for checks that both languages hold the same keys).
std::vector<std::string> allKeys(const std::filesystem::path& bundle);

// A key that more than one table of a bundle defines, with the tables' file names in reading order.
// Only the last table's text is ever shown, so which text a user sees would hang on file names.
struct DuplicateKey {
  std::string key;
  std::vector<std::string> tables;
  bool operator==(const DuplicateKey&) const = default;
};
std::vector<DuplicateKey> duplicateKeys(const std::filesystem::path& bundle);

}  // namespace kanvel::L10n
