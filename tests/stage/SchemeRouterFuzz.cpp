// Any request either fails or answers a status of the routes; a file it serves always lies inside the
// renderer folder or the user folder. Input: the method up to the first newline, the URL up to the
// second, then the body.
#include "stage/BundleSchemeHandler.h"
#include "stage/ContainedPath.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>

namespace {

// Builds the folder tree on disk that the requests are resolved against. WebVRMx lies beside
// WebVRM and shares the start of its name, so a containment check that only compared the beginning
// of the path text would let secret.txt through.
struct Folders {
  Folders() {
    root = std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") / "scheme-router-fuzz";
    std::filesystem::create_directories(root / "WebVRM" / "js");
    std::filesystem::create_directories(root / "WebVRMx");
    std::filesystem::create_directories(root / "user");
    std::ofstream(root / "WebVRM" / "index.html") << "<html></html>";
    std::ofstream(root / "WebVRM" / "js" / "app.js") << "export {}";
    std::ofstream(root / "WebVRMx" / "secret.txt") << "secret";
    std::ofstream(root / "user" / "current.vrm") << "glTF";
    // canonical needs the folder to exist, so it comes after the creation above. It also resolves
    // links, for example in HOME.
    webVRM = std::filesystem::canonical(root / "WebVRM");
    user = std::filesystem::canonical(root / "user");
  }
  std::filesystem::path root, webVRM, user;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the tree and the handler are built on the first input and shared by all later ones.
  static Folders folders;
  // The resolver drops the first five characters of the path; substr throws on a shorter one, so
  // it relies on the handler to pass at least five. The last callback runs each task at once,
  // inside the call that posts it.
  static kanvel::BundleSchemeHandler handler(
      folders.webVRM, [](std::string_view path) { return kanvel::contained_path::resolveInside(folders.user, path.substr(5)); },
      [](kanvel::BridgeBytes, int width, int height, bool) {
        if (width < 1 || height < 1) std::abort();
      },
      [](std::function<void()> task) { task(); });
  static const std::set<int> statuses{200, 204, 400, 404, 405};

  std::string_view input(reinterpret_cast<const char*>(data), size);
  // "GET", a newline and a URL give first = 3 and second = npos. The length npos - first - 1 is
  // then cut by substr to the end of the input, so the URL takes the rest and the body stays
  // empty.
  const std::size_t first = input.find('\n');
  const std::size_t second = first == std::string_view::npos ? first : input.find('\n', first + 1);
  kanvel::SchemeRequest request;
  request.method = std::string(input.substr(0, first));
  if (first != std::string_view::npos) request.url = std::string(input.substr(first + 1, second - first - 1));
  if (second != std::string_view::npos) {
    const std::string_view body = input.substr(second + 1);
    request.body = kanvel::BridgeBytes(body.begin(), body.end());
  }
  const kanvel::SchemeResponse response = handler.start(request);
  if (response.failure != kanvel::SchemeFailure::none) return 0;
  // abort is how a broken rule reaches the fuzzer, which keeps the input that led to it.
  if (!statuses.count(response.status)) std::abort();
  if (response.header("Access-Control-Allow-Origin") != kanvel::BundleSchemeHandler::kPageOrigin) std::abort();
  if (!response.file.empty() && !kanvel::contained_path::isInside(folders.webVRM, response.file) &&
      !kanvel::contained_path::isInside(folders.user, response.file)) {
    std::abort();
  }
  return 0;
}
