#pragma once

#include "platform/result/Result.h"

#include <functional>
#include <string>

namespace kanvel::updates {

struct HttpResponse {
  int status = 0;
  std::string body;
  bool operator==(const HttpResponse&) const = default;
};

// The request never reached an answer: no network, a refused or untrusted TLS peer, a timeout.
struct HttpFailure {
  std::string message;
  bool operator==(const HttpFailure&) const = default;
};

using HttpResult = Result<HttpResponse, HttpFailure>;

// A plain GET of one document, answered on the main loop. The answer never comes after the fetcher
// is destroyed.
class HttpFetcher {
 public:
  virtual ~HttpFetcher() = default;
  virtual void get(const std::string& url, std::function<void(HttpResult)> done) = 0;
};

}  // namespace kanvel::updates
