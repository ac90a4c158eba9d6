#pragma once

#include "stage/VRMBridgeBuffers.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kanvel {

// One request of the "oculet-vrm" scheme as the web view hands it over. No route reads a request
// header, so none are carried.
struct SchemeRequest {
  std::optional<std::string> url;
  std::optional<std::string> method;  // none: GET
  std::optional<BridgeBytes> body;    // in-memory body bytes
  // A body that arrives as a stream: reads at most `capacity` bytes into `buffer` and answers how many;
  // zero or less ends the body.
  std::function<std::ptrdiff_t(uint8_t* buffer, std::size_t capacity)> bodyStream;
};

// A task that fails instead of answering with an HTTP response; the codes are the URL-loading errors
// the page sees.
enum class SchemeFailure { none, badURL, fileDoesNotExist, cannotParseResponse };

// The whole answer to one request: a failure, or a status with its headers and either a body in memory
// or a file to stream.
struct SchemeResponse {
  SchemeFailure failure = SchemeFailure::none;
  int status = 0;
  std::string url;
  std::map<std::string, std::string> headers;
  SharedBridgeBytes body;          // none when the answer has no body in memory
  std::filesystem::path file;      // when set, the body is this file's contents

  std::string header(const std::string& name) const;
  std::string bodyText() const;
  bool operator==(const SchemeResponse&) const = default;
};

// The router behind the avatar page's custom scheme: the renderer's own files and the user's avatar
// files (file route), the newest face and hands frames (bridge route), and rendered frames posted back
// (upload route). Engine-free: the web view glue turns its scheme task into a SchemeRequest and the
// response back. Answers synchronously on the caller's thread, which may be any thread.
class BundleSchemeHandler {
 public:
  // Receives an uploaded RGBA frame on the main loop.
  using FrameSink = std::function<void(BridgeBytes bytes, int width, int height, bool flipVertical)>;
  // Runs a task on the main loop, later.
  using MainLoopPost = std::function<void(std::function<void()>)>;
  // The file behind a "user/..." path, or none.
  using UserPathResolver = std::function<std::optional<std::filesystem::path>(std::string_view path)>;

  static constexpr const char* kScheme = "oculet-vrm";
  // The page loads from "oculet-vrm://bundle/index.html"; only that origin may read the answers.
  static constexpr const char* kPageOrigin = "oculet-vrm://bundle";
  static constexpr int kDefaultUploadWidth = 1920;
  static constexpr int kDefaultUploadHeight = 1080;
  static constexpr std::size_t kStreamChunkSize = 65536;
  // A body past this size is refused before it is read further (16384 × 16384 RGBA).
  static constexpr std::size_t kMaxUploadBytes = std::size_t(16384) * 16384 * 4;

  BundleSchemeHandler(std::filesystem::path webVRMFolder, UserPathResolver resolveUserPath, FrameSink ingest,
                      MainLoopPost postToMainLoop);
  ~BundleSchemeHandler();
  BundleSchemeHandler(const BundleSchemeHandler&) = delete;
  BundleSchemeHandler& operator=(const BundleSchemeHandler&) = delete;

  VRMBridgeBuffers& buffers() { return buffers_; }

  SchemeResponse start(const SchemeRequest& request);

  // The MIME type of a file by its extension.
  static std::string mimeType(const std::filesystem::path& file);

  // The request's body: the in-memory bytes when not empty, else what the stream yields (possibly
  // empty), else none. A stream longer than kMaxUploadBytes answers none. `expectedSize` is how many
  // bytes the caller expects, so that a streamed body is read into one allocation.
  static std::optional<BridgeBytes> requestBody(const SchemeRequest& request, std::size_t expectedSize = 0);

 private:
  struct UploadMailbox;

  SchemeResponse handleBridge(const std::string& url, const std::string& method, std::string_view path);
  SchemeResponse handleVcamFrame(const SchemeRequest& request, const std::string& url, const std::string& method,
                                 std::string_view query);
  SchemeResponse handleFile(const std::string& url, const std::string& method, std::string path);

  std::filesystem::path webVRMFolder_;
  UserPathResolver resolveUserPath_;
  MainLoopPost postToMainLoop_;
  VRMBridgeBuffers buffers_;
  // Shared with the posted task, which holds it weakly: a handler gone before the main loop runs the
  // task drops the frame instead of touching freed memory.
  std::shared_ptr<UploadMailbox> uploads_;
};

}  // namespace kanvel
