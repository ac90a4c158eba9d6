#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kanvel {

// One outside component the application links or ships, with its notice file
// "Licenses/<resourceName>.txt" in the resources.
struct LicenseEntry {
  std::string id;
  std::string title;       // a product's name: not translated
  std::string summaryKey;  // the string-table key of its one-line description
  std::optional<std::string> url;
  std::string resourceName;

  bool operator==(const LicenseEntry&) const = default;
};

// The notices the application carries, in display order.
struct LicenseCatalog {
  static const std::vector<LicenseEntry>& entries();

  // The notice text of `entry`: Licenses/<name>.txt, else <name>.txt at the top of the resources; a
  // missing file or one that is not UTF-8 gives a fixed line in its place.
  static std::string licenseText(const LicenseEntry& entry);
  static std::string licenseText(const LicenseEntry& entry, const std::filesystem::path& resources);

  static constexpr const char* kNotFoundText = "(License text not found in app bundle.)";
  static constexpr const char* kUnreadableText = "(Could not read license text.)";
};

}  // namespace kanvel
