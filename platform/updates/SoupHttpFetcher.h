#pragma once

#include "platform/updates/HttpFetcher.h"

#include <filesystem>
#include <memory>

namespace kanvel::updates {

// HttpFetcher over libsoup 3. No response cache is attached to the session, so every GET goes to the
// server; each request gives up after 15 seconds. Certificates are verified against the system's trust
// store, or, when `trustedCertificates` names a PEM file, against the certificates in it alone.
class SoupHttpFetcher final : public HttpFetcher {
 public:
  explicit SoupHttpFetcher(const std::filesystem::path& trustedCertificates = {});
  ~SoupHttpFetcher() override;
  SoupHttpFetcher(const SoupHttpFetcher&) = delete;
  SoupHttpFetcher& operator=(const SoupHttpFetcher&) = delete;

  void get(const std::string& url, std::function<void(HttpResult)> done) override;

  static constexpr unsigned kTimeoutSeconds = 15;

 private:
  struct Session;
  std::shared_ptr<Session> session_;
};

}  // namespace kanvel::updates
