#pragma once

#include "platform/result/Result.h"
#include "vroidhub/VRoidHubError.h"
#include "vroidhub/VRoidHubHTTPMessages.h"

#include <functional>
#include <memory>

namespace kanvel {

// The HTTP requests of the VRoid Hub integration over libsoup, asynchronous on the calling thread's
// main context. Every request times out after 60 seconds of silence and is never retried. Answers
// stop when the client is destroyed: a request still in flight is cancelled and its callback dropped.
class VRoidHubHTTPClient {
 public:
  using ReplyDone = std::function<void(Result<VRoidHubHTTPReply, VRoidHubError>)>;
  using DownloadDone = std::function<void(Result<VRoidHubDownloadedFile, VRoidHubError>)>;

  VRoidHubHTTPClient();
  ~VRoidHubHTTPClient();
  VRoidHubHTTPClient(const VRoidHubHTTPClient&) = delete;
  VRoidHubHTTPClient& operator=(const VRoidHubHTTPClient&) = delete;

  // The whole reply, whatever its status; only a transport failure fails. No content coding is
  // asked for, and a reply body that is not UTF-8 reads as empty text.
  void send(const VRoidHubHTTPRequest& request, ReplyDone done);

  // Streams a file to a new private file, undoing a gzip transfer coding. A redirect is followed to
  // an https (or loopback) location without the request's headers, so that the service's bearer
  // token and API headers never reach the file host. Fails with `http(status, "")` for a final
  // status outside 2xx or an empty file, and with `downloadFailed` past the size limit, for an
  // insecure or looping redirect, or when the file cannot be written.
  void download(const VRoidHubHTTPRequest& request, const VRoidHubDownloadLimits& limits, DownloadDone done);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace kanvel
