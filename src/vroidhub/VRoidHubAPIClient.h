#pragma once

#include "platform/dispatch/WeakFactory.h"
#include "platform/result/Result.h"
#include "vroidhub/VRoidHubConfig.h"
#include "vroidhub/VRoidHubError.h"
#include "vroidhub/VRoidHubHTTPClient.h"
#include "vroidhub/VRoidHubRecords.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kanvel {

// Every authorised call to the VRoid Hub REST API: the account, the own and hearted model lists page
// by page, and a model file through a short-lived download licence. Never stores, refreshes or
// retries; main thread only. Destroying the client cancels what is in flight, without answers.
class VRoidHubAPIClient {
 public:
  using ConfigSource = std::function<VRoidHubConfig()>;

  struct ModelPage {
    std::vector<VRoidHubCharacterModel> models;  // in the reply's order
    std::optional<std::string> nextMaxId;        // none on the last page
    bool operator==(const ModelPage&) const = default;
  };

  template <class T>
  using Done = std::function<void(Result<T, VRoidHubError>)>;

  explicit VRoidHubAPIClient(ConfigSource config, VRoidHubDownloadLimits limits = {});

  void fetchAccount(const std::string& accessToken, Done<VRoidHubCurrentUser> done);
  void fetchAccountCharacterModels(const std::string& accessToken, const std::optional<std::string>& maxId, int count,
                                   const std::string& publication, Done<ModelPage> done);
  void fetchHeartCharacterModels(const std::string& accessToken, const std::optional<std::string>& maxId, int count,
                                 Done<ModelPage> done);
  // The model's file in a private temporary file; the caller moves or removes it.
  void downloadVRM(const std::string& characterModelId, const std::string& accessToken, Done<VRoidHubDownloadedFile> done);

  // The "max_id" of the next link, resolved against the service (relative or absolute); none when the
  // link, its href or a non-empty "max_id" is missing.
  static std::optional<std::string> nextMaxId(const std::optional<VRoidHubLinks>& links, const std::string& baseURL);

 private:
  VRoidHubHTTPRequest request(const VRoidHubConfig& config, const std::string& method, const std::string& pathAndQuery,
                              const std::string& accessToken) const;
  void fetchModelPage(const VRoidHubConfig& config, const std::string& pathAndQuery, const std::string& accessToken, Done<ModelPage> done);
  void createLicense(const VRoidHubConfig& config, const std::string& characterModelId, const std::string& accessToken,
                     Done<VRoidHubDownloadLicense> done);
  void deleteLicense(const VRoidHubConfig& config, const std::string& licenseId, const std::string& accessToken);

  ConfigSource config_;
  VRoidHubDownloadLimits limits_;
  VRoidHubHTTPClient http_;
  WeakFactory<VRoidHubAPIClient> weakFactory_{this};
};

}  // namespace kanvel
