/*
 * Turns a text key into localized text and fills in its printf-style arguments. A lookup first
 * picks a language folder, from the override or else from the environment, then searches that
 * folder's merged tables, then the English ones, and falls back to the key itself. Tables are read
 * from disk once per folder and kept for the life of the process, while the folder is chosen again
 * on each call, so a changed override shows at the next lookup. The override and the table cache
 * are shared between threads, each behind its own mutex.
 */
#include "settings/L10n.h"

#include "platform/files/AppPaths.h"
#include "platform/files/AtomicFile.h"
#include "platform/log/Log.h"
#include "platform/text/BoundedJSON.h"
#include "platform/text/TextUtil.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

namespace kanvel::L10n {
namespace {

std::mutex overrideMutex;
// Read and written only under overrideMutex; readers get a copy, so no lock is held while a text
// is looked up.
std::optional<std::string> overrideIdentifier;

using Table = std::map<std::string, std::string, std::less<>>;

// The merged content of one folder's tables, filled once by bundleTables and constant from then
// on.
struct Bundle {
  Table table;
  // key → the file names of the tables that define it, for keys defined more than once
  std::map<std::string, std::vector<std::string>> definedIn;
};

std::filesystem::path stringsRoot() { return files::resourcesDirectory() / "strings"; }

// Tables are read once per folder; the folder choice itself is recomputed on every lookup.
const Bundle& bundleTables(const std::filesystem::path& bundle) {
  static std::mutex mutex;
  // References into this map are handed out and used after the lock is gone. That works because
  // std::map does not move its nodes on insertion and no entry is erased or changed once filled.
  static std::map<std::string, Bundle> bundles;
  // Held while the files are read, so a second thread asking for the same folder waits for the
  // complete table instead of seeing a half-filled one.
  std::lock_guard lock(mutex);
  // The entry exists before anything is read, so a folder that is missing or holds no usable table
  // is remembered as empty and not tried again.
  auto [it, inserted] = bundles.try_emplace(bundle.string());
  if (!inserted) return it->second;
  Table& table = it->second.table;
  std::map<std::string, std::vector<std::string>> definedIn;
  std::error_code ec;
  std::vector<std::filesystem::path> paths;
  // With the error code, a folder that cannot be opened gives an empty loop instead of an
  // exception from the constructor.
  for (const auto& entry : std::filesystem::directory_iterator(bundle, ec)) {
    if (entry.path().extension() == ".json") paths.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes the winner of a duplicate key predictable. If
  // a.json and b.json both define a key, b.json is read later and its text replaces the other.
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    std::string text;
    const files::FileResult read = files::readWhole(path, text);
    const auto parsed = read.ok() ? json_text::parseBounded(text) : json_text::BoundedParse{std::nullopt, read.message};
    if (!parsed.value || !parsed.value->is_object()) {
      log::error("l10n", "string table " + path.string() + " is not a JSON object" +
                             (parsed.error.empty() ? std::string() : " (" + parsed.error + ")"));
      // One unreadable table costs only its own keys; the remaining files are still merged.
      continue;
    }
    for (auto entry = parsed.value->begin(); entry != parsed.value->end(); ++entry) {
      // A value that is no string is left out, so its key is treated as missing and can still be
      // found in English.
      if (!entry->is_string()) continue;
      table[entry.key()] = entry->get<std::string>();
      definedIn[entry.key()].push_back(path.filename().string());
    }
  }
  for (auto& [key, files] : definedIn) {
    if (files.size() < 2) continue;
    log::error("l10n", "key " + key + " is defined in " + std::to_string(files.size()) + " tables of " + bundle.string() +
                           "; the text of " + files.back() + " is shown");
    // Moves the list out, so it has to come after the log message that reads it.
    it->second.definedIn.emplace(key, std::move(files));
  }
  return it->second;
}

const Table& tableFor(const std::filesystem::path& bundle) { return bundleTables(bundle).table; }

std::optional<std::filesystem::path> bundleFor(const std::string& language) {
  // An empty name appended to the root would name the root itself, which is a directory and would
  // pass the test below.
  if (language.empty()) return std::nullopt;
  auto path = stringsRoot() / language;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return path;
  return std::nullopt;
}

// "ja_JP.UTF-8" -> "ja_JP"; "C" and "POSIX" carry no language.
std::string localeIdentifierFrom(std::string value) {
  value = value.substr(0, value.find_first_of(".@"));
  if (value == "C" || value == "POSIX") return {};
  return value;
}

// "ja_JP" and "ja-JP" both give "ja"; without a separator the whole identifier is returned.
std::string languageCode(const std::string& identifier) {
  const auto end = identifier.find_first_of("_-");
  return identifier.substr(0, end);
}

// The user's languages in the order gettext honours them.
std::vector<std::string> systemLanguages() {
  std::vector<std::string> result;
  const char* all = std::getenv("LC_ALL");
  // LANGUAGE is a colon-separated priority list that comes before the other variables, except when
  // LC_ALL is exactly "C".
  if (const char* list = std::getenv("LANGUAGE"); list != nullptr && *list != '\0' && !(all && std::string(all) == "C")) {
    std::string text(list);
    size_t start = 0;
    while (start <= text.size()) {
      const size_t end = text.find(':', start);
      auto item = localeIdentifierFrom(text.substr(start, end - start));
      // Empty items, as in "ja::en" or after a trailing colon, are dropped here.
      if (!item.empty()) result.push_back(item);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
      auto item = localeIdentifierFrom(value);
      if (!item.empty()) result.push_back(item);
      // The first variable that is set decides, even when it carries no language: LC_ALL=C with
      // LANG=ja_JP.UTF-8 adds nothing, and LANG is not consulted.
      break;
    }
  }
  return result;
}

// One parsed format specifier. A negative number means that the pattern did not give that part.
struct Spec {
  int position = -1;  // 1-based when positional
  std::string flags;
  int width = -1;
  int precision = -1;
  char conversion = 0;
};

size_t parseNumber(std::string_view text, size_t i, int& out) {
  int value = 0;
  size_t j = i;
  while (j < text.size() && text[j] >= '0' && text[j] <= '9') value = value * 10 + (text[j++] - '0');
  // Without digits `out` keeps the caller's value, which is how parseSpec tells an absent number
  // from a given one.
  if (j > i) out = value;
  return j;
}

// Parses the specifier after '%' starting at i; answers the index after it, or npos when malformed.
size_t parseSpec(std::string_view text, size_t i, Spec& spec) {
  int number = -1;
  // Leading digits are a position only if '$' follows. For "1$@" the position becomes 1; for "05d"
  // i stays put and the same digits are read again as flag '0' and width 5.
  size_t j = parseNumber(text, i, number);
  if (j < text.size() && text[j] == '$' && number > 0) {
    spec.position = number;
    i = j + 1;
  }
  while (i < text.size() && std::string_view("-+ #0'").find(text[i]) != std::string_view::npos) spec.flags += text[i++];
  i = parseNumber(text, i, spec.width);
  if (i < text.size() && text[i] == '.') {
    // A dot without digits means precision 0, so "%.f" prints no decimals.
    spec.precision = 0;
    i = parseNumber(text, i + 1, spec.precision);
  }
  while (i < text.size() && std::string_view("hlqLzjt").find(text[i]) != std::string_view::npos) ++i;
  if (i >= text.size()) return std::string_view::npos;
  spec.conversion = text[i];
  return i + 1;
}

std::string formatDouble(double value, char conversion, int precision) {
  // Large enough for the biggest double in fixed notation with the default six decimals; a
  // precision that does not fit makes to_chars fail and the result empty.
  char buffer[512];
  std::to_chars_result result{};
  switch (conversion) {
    case 'e':
    case 'E':
      result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision < 0 ? 6 : precision);
      break;
    case 'g':
    case 'G':
      result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision < 0 ? 6 : precision);
      break;
    default:
      result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision < 0 ? 6 : precision);
  }
  if (result.ec != std::errc()) return {};
  std::string text(buffer, result.ptr);
  if (conversion == 'E' || conversion == 'G') text = kanvel::text::asciiUppercased(text);
  return text;
}

std::string formatInteger(int64_t value, char conversion) {
  char buffer[32];
  int base = 10;
  if (conversion == 'x' || conversion == 'X') base = 16;
  if (conversion == 'o') base = 8;
  std::to_chars_result result{};
  // These conversions show the 64-bit pattern as unsigned, so -1 with 'x' gives sixteen f's,
  // whatever length modifier the pattern had.
  if (conversion == 'u' || base != 10) {
    result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<uint64_t>(value), base);
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  }
  std::string text(buffer, result.ptr);
  if (conversion == 'X') text = kanvel::text::asciiUppercased(text);
  return text;
}

std::string describe(const Argument& argument) {
  if (auto text = std::get_if<std::string>(&argument)) return *text;
  if (auto integer = std::get_if<int64_t>(&argument)) return formatInteger(*integer, 'd');
  char buffer[64];
  // Without a format or precision, to_chars writes the shortest digits that read back as the same
  // double, so 0.5 gives "0.5".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(argument));
  return std::string(buffer, result.ptr);
}

std::string render(const Spec& spec, const Argument& argument) {
  std::string text;
  switch (spec.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      // The argument's type need not match the specifier: a double is truncated (2.9 gives 2) and
      // a string is read as far as it is a number ("12ab" gives 12, "ab" gives 0).
      int64_t value = 0;
      if (auto integer = std::get_if<int64_t>(&argument)) value = *integer;
      else if (auto real = std::get_if<double>(&argument)) value = static_cast<int64_t>(*real);
      else value = std::strtoll(std::get<std::string>(argument).c_str(), nullptr, 10);
      text = formatInteger(value, spec.conversion);
      if (spec.flags.find('+') != std::string::npos && value >= 0) text = "+" + text;
      break;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
      // Stays 0 for a string argument, which "%f" then shows as "0.000000".
      double value = 0;
      if (auto real = std::get_if<double>(&argument)) value = *real;
      else if (auto integer = std::get_if<int64_t>(&argument)) value = static_cast<double>(*integer);
      text = formatDouble(value, spec.conversion, spec.precision);
      if (spec.flags.find('+') != std::string::npos && !text.empty() && text[0] != '-') text = "+" + text;
      break;
    }
    case 'c':
      if (auto integer = std::get_if<int64_t>(&argument)) text = std::string(1, static_cast<char>(*integer));
      break;
    default:  // '@' and 's'
      text = describe(argument);
      if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < text.size()) text.resize(spec.precision);
  }
  if (spec.width > 0 && text.size() < static_cast<size_t>(spec.width)) {
    const size_t pad = spec.width - text.size();
    // '-' is tested first and so wins over '0', as in printf.
    if (spec.flags.find('-') != std::string::npos) {
      text.append(pad, ' ');
    } else if (spec.flags.find('0') != std::string::npos && std::string_view("dfeEgGixXuo").find(spec.conversion) != std::string_view::npos) {
      // Zeros go between sign and digits: -42 with "%05d" needs two and becomes "-0042".
      const size_t sign = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
      text.insert(sign, pad, '0');
    } else {
      text.insert(0, pad, ' ');
    }
  }
  return text;
}

}  // namespace

void setOverrideLocale(std::optional<std::string> localeIdentifier) {
  std::lock_guard lock(overrideMutex);
  overrideIdentifier = std::move(localeIdentifier);
}

std::optional<std::string> overrideLocale() {
  std::lock_guard lock(overrideMutex);
  return overrideIdentifier;
}

std::string lookupLocale() {
  if (auto identifier = overrideLocale()) return *identifier;
  auto languages = systemLanguages();
  return languages.empty() ? std::string("en") : languages.front();
}

std::filesystem::path mainBundle() {
  for (const auto& identifier : systemLanguages()) {
    // The full identifier comes before its bare language, so for "ja_JP" a ja_JP folder is
    // preferred to ja.
    if (auto bundle = bundleFor(identifier)) return *bundle;
    if (auto bundle = bundleFor(languageCode(identifier))) return *bundle;
  }
  if (auto bundle = bundleFor("en")) return *bundle;
  // This path may not exist; its table is then empty and lookups answer with the key.
  return stringsRoot() / "en";
}

std::filesystem::path localizationBundle() {
  auto identifier = overrideLocale();
  if (!identifier) return mainBundle();
  std::string code = languageCode(*identifier);
  if (code.empty()) code = *identifier;
  std::vector<std::string> tried;
  // An override without a folder of its own ends in English, not in the system's language, which
  // is reached only if there is no English folder either. For "ja-JP" the candidates are "ja",
  // "ja" again (skipped) and "en".
  for (std::string candidate : {code, code.substr(0, 2), std::string("en")}) {
    if (candidate.empty() || std::find(tried.begin(), tried.end(), candidate) != tried.end()) continue;
    tried.push_back(candidate);
    if (auto bundle = bundleFor(candidate)) return *bundle;
  }
  return mainBundle();
}

std::string lookup(const std::filesystem::path& bundle, std::string_view key) {
  const Table& table = tableFor(bundle);
  if (auto found = table.find(key); found != table.end()) return found->second;
  // A text missing from a translation shows in English rather than as its key.
  if (auto english = bundleFor("en"); english && *english != bundle) {
    const Table& fallback = tableFor(*english);
    if (auto found = fallback.find(key); found != fallback.end()) return found->second;
  }
  return std::string(key);
}

std::string format(std::string_view pattern, const std::vector<Argument>& arguments) {
  std::string out;
  // Counts only specifiers without a position. With arguments a and b, "%2$@ %@" gives "b a",
  // since the first specifier does not advance it.
  size_t next = 0;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    Spec spec;
    const size_t end = parseSpec(pattern, i + 1, spec);
    if (end == std::string_view::npos) {
      // An unfinished specifier at the end is kept as written, so "50%" stays "50%".
      out.append(pattern.substr(i));
      break;
    }
    const size_t index = spec.position > 0 ? static_cast<size_t>(spec.position - 1) : next++;
    // A specifier without a matching argument disappears from the text.
    if (index < arguments.size()) out += render(spec, arguments[index]);
    i = end;
  }
  return out;
}

// Does not go through format, so a "%%" in such a text stays doubled.
std::string t(std::string_view key) { return lookup(localizationBundle(), key); }

std::string statusFpsA11y(const std::string& face, const std::string& hand, const std::string& render) {
  // The order matters: the table's text addresses these as arguments 1, 2 and 3.
  return t("status.fps.a11y", face, hand, render);
}

std::vector<std::string> allKeys(const std::filesystem::path& bundle) {
  std::vector<std::string> keys;
  // Keys come out sorted and without the English fallback, so a missing translation shows as a
  // missing key.
  for (const auto& [key, text] : tableFor(bundle)) keys.push_back(key);
  return keys;
}

std::vector<DuplicateKey> duplicateKeys(const std::filesystem::path& bundle) {
  std::vector<DuplicateKey> duplicates;
  for (const auto& [key, files] : bundleTables(bundle).definedIn) duplicates.push_back({key, files});
  return duplicates;
}

}  // namespace kanvel::L10n
