#pragma once

#include "platform/defaults/DefaultsDomain.h"
#include "settings/AppPreferences.h"
#include "support/FakeAvatarSelection.h"
#include "support/TempDir.h"

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace kanvel::testing {

// A settings store over a private domain file written before the store starts, with every write
// to the domain recorded in order as key=value.
struct WizardFixture {
  explicit WizardFixture(const nlohmann::json& stored = nlohmann::json::object()) {
    std::ofstream(dir / "p.json") << stored.dump();
    domain = std::make_unique<platform::DefaultsDomain>("p", dir.path());
    preferences = std::make_unique<AppPreferences>(*domain, std::make_shared<FakeAvatarSelection>());
    domain->signalChanged.connect([this](const std::string& key) {
      writes.push_back(key + "=" + domain->value(key).value_or(nullptr).dump());
    });
  }

  std::vector<std::string> takeWrites() { return std::exchange(writes, {}); }

  TempDir dir;
  std::unique_ptr<platform::DefaultsDomain> domain;
  std::unique_ptr<AppPreferences> preferences;
  std::vector<std::string> writes;
};

}  // namespace kanvel::testing
