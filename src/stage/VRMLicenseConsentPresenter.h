#pragma once

#include "stage/VRMLicensePrompt.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kanvel {

// The consent sheet's rules, free of any widget: which meta rows it shows and how their values read in
// the user's language, which texts become links, and when Accept may answer. The sheet decides
// nothing and stores nothing: it calls the action it was given, once per press. One presenter per
// prompt, so the checkbox starts unticked for every question.
class VRMLicenseConsentPresenter {
 public:
  struct Row {
    std::string label;  // localized
    std::string value;  // as shown
    bool operator==(const Row&) const = default;
  };
  struct Link {
    std::string titleKey;
    std::string url;
    bool operator==(const Link&) const = default;
  };
  enum class Key { escape, enter, other };

  VRMLicenseConsentPresenter(VRMLicensePrompt prompt, std::function<void()> onAccept, std::function<void()> onDecline);

  const VRMLicensePrompt& prompt() const { return prompt_; }

  // Name, authors, version and copyright, then the permission table, in the sheet's order.
  std::vector<Row> detailRows() const;
  // Only rows whose value exists, in the fixed table order.
  static std::vector<Row> permissionRows(const VRMModelMeta& meta);
  // The licence link (from `licenseUrl`, else `otherPermissionUrl`) and the other-licence link.
  static std::vector<Link> links(const VRMModelMeta& meta);
  // Licence addresses that are set but may not be opened: the sheet shows them as plain text.
  static std::vector<std::string> unopenableAddresses(const VRMModelMeta& meta);
  // The translated text of a permission value, or the value unchanged when it names no known term.
  static std::string humanize(const std::string& value);
  // A link only for an address that parses with an http or https scheme, in any case.
  static std::optional<std::string> linkURL(const std::optional<std::string>& text);

  bool acceptedTerms() const { return acceptedTerms_; }
  void setAcceptedTerms(bool accepted) { acceptedTerms_ = accepted; }
  bool acceptEnabled() const { return acceptedTerms_; }

  void accept();
  void decline();
  // Escape always declines; Return accepts only while Accept is enabled. Answers whether the key was used.
  bool handleKey(Key key);
  // Hands `url` to `opener` only when it passes the link rule; answers whether it did.
  static bool openLink(const std::string& url, const std::function<void(const std::string&)>& opener);

 private:
  VRMLicensePrompt prompt_;
  std::function<void()> onAccept_;
  std::function<void()> onDecline_;
  bool acceptedTerms_ = false;
};

}  // namespace kanvel
