#pragma once

#include "platform/updates/HttpFetcher.h"
#include "platform/updates/UserDriver.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kanvel::testing {

// A fetcher whose requests wait until the test answers them.
class QueuedFetcher final : public updates::HttpFetcher {
 public:
  struct Pending {
    std::string url;
    std::function<void(updates::HttpResult)> done;
  };
  void get(const std::string& url, std::function<void(updates::HttpResult)> done) override {
    pending.push_back({url, std::move(done)});
  }
  std::deque<Pending> pending;
};

// Dialogs that record what they were asked to show and answer with the choice the test scripted.
class ScriptedUserDriver final : public updates::UserDriver {
 public:
  void showUpdateFound(const updates::UpdateItem& item, bool showVersionHistory,
                       std::function<void(updates::UpdateChoice)> reply) override {
    offered.push_back(item);
    lastShowedHistory = showVersionHistory;
    reply(nextChoice);
  }
  void showUpToDate() override { ++upToDateShown; }
  void showError(const std::string& description) override { errors.push_back(description); }
  bool openReleasePage(const std::string& url) override {
    openedPages.push_back(url);
    return browserOpens;
  }

  updates::UpdateChoice nextChoice = updates::UpdateChoice::dismiss;
  bool browserOpens = true;
  std::vector<updates::UpdateItem> offered;
  bool lastShowedHistory = true;
  int upToDateShown = 0;
  std::vector<std::string> errors;
  std::vector<std::string> openedPages;
};

}  // namespace kanvel::testing
