/*
 * Sends requests to a BundleSchemeHandler over a temporary web folder and checks its answers for
 * bridge reads, frame uploads and files. A vector of tasks stands in for the main loop: start
 * answers at once, and an uploaded frame reaches the ingest callback only when the posted task is
 * run. Bridge answers carry their bytes in the body, while file answers name a resolved path.
 * Refused paths come back as a failure with status 0 instead of an HTTP status.
 */
#include "stage/BundleSchemeHandler.h"
#include "support/TestFiles.h"

#include "stage/ContainedPath.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kanvel;
using kanvel::testing::TempDir;

namespace {

// One frame as the ingest callback received it, kept so that tests can compare size, orientation
// flag and bytes after the loop has run.
struct Ingested {
  BridgeBytes bytes;
  int width;
  int height;
  bool flip;
};

using kanvel::testing::writeFile;

struct RouterFixture : ::testing::Test {
  // WebVRMx lies beside WebVRM and shares its first letters, so a containment check by plain
  // string prefix would wrongly take secret.txt as inside. The two links tell apart where a link
  // points: escape.txt leads out of the folder, alias.html stays within it.
  RouterFixture() {
    writeFile(webVRM / "index.html", "<html></html>");
    writeFile(webVRM / "js" / "app.js", "export {}");
    writeFile(webVRM / "models" / "sample.vrm", "glTF");
    writeFile(webVRM / "data.xyz", "x");
    writeFile(webVRM / "noext", "n");
    writeFile(webVRM / "Pic.PNG", "p");
    std::filesystem::create_directories(webVRM / "folder");
    writeFile(dir / "WebVRMx" / "secret.txt", "secret");
    std::filesystem::create_symlink(dir / "WebVRMx" / "secret.txt", webVRM / "escape.txt");
    std::filesystem::create_symlink(webVRM / "index.html", webVRM / "alias.html");
  }

  SchemeResponse get(const std::string& url, const std::string& method = "GET") {
    SchemeRequest request;
    request.url = url;
    request.method = method;
    return handler.start(request);
  }
  SchemeResponse post(const std::string& url, BridgeBytes body) {
    SchemeRequest request;
    request.url = url;
    request.method = "POST";
    request.body = std::move(body);
    return handler.start(request);
  }
  // The tasks are moved out before they run, so a task that posts another adds to the emptied
  // vector and not to the one being walked; the new task waits for the next call.
  void runMainLoop() {
    auto tasks = std::move(posted);
    posted.clear();
    for (auto& task : tasks) task();
  }

  // Declaration order matters: the paths are derived from dir, and the handler comes last because
  // its callbacks use the members above it. It is therefore built before the constructor body
  // writes the files, and destroyed before the members its callbacks refer to.
  TempDir dir;
  std::filesystem::path webVRM = dir / "WebVRM";
  std::filesystem::path user = dir / "user";
  std::vector<Ingested> ingested;
  std::vector<std::function<void()>> posted;
  // The resolver for user files cuts the five characters of "user/", so "user/current.vrm" is
  // looked up as "current.vrm" in the user folder. A path shorter than five characters would make
  // substr throw.
  BundleSchemeHandler handler{
      webVRM,
      [this](std::string_view path) { return contained_path::resolveInside(user, path.substr(5)); },
      [this](BridgeBytes bytes, int w, int h, bool flip) { ingested.push_back({std::move(bytes), w, h, flip}); },
      [this](std::function<void()> task) { posted.push_back(std::move(task)); }};
};

}  // namespace

TEST_F(RouterFixture, BridgeRouteTable) {
  // Only the hands buffer is filled, so the same table can show 204 for tracking and 200 for
  // hands.
  handler.buffers().setHands({1, 2, 3});
  struct Case { std::string url; std::string method; int status; std::string body; };
  // "bridge" may be the host or the first path segment, but is taken off once only:
  // bridge/bridge/tracking is 404. OPTIONS gets 204 even for a name that GET does not find.
  const Case cases[] = {
      {"oculet-vrm://bridge/tracking", "GET", 204, ""},  // nothing pushed yet
      {"oculet-vrm://bridge/hands", "GET", 200, "\x01\x02\x03"},
      {"oculet-vrm://bridge/hands", "get", 200, "\x01\x02\x03"},
      {"oculet-vrm://bundle/bridge/hands", "GET", 200, "\x01\x02\x03"},
      {"oculet-vrm://anyhost/bridge/hands?x=1", "GET", 200, "\x01\x02\x03"},
      {"oculet-vrm://bridge/bridge/tracking", "GET", 404, ""},
      {"oculet-vrm://bridge/tracking/", "GET", 404, ""},
      {"oculet-vrm://bridge/other", "GET", 404, ""},
      {"oculet-vrm://bridge/other", "OPTIONS", 204, ""},
      {"oculet-vrm://bridge/tracking", "POST", 405, ""},
      {"oculet-vrm://bridge/tracking", "DELETE", 405, ""},
  };
  for (const Case& c : cases) {
    const SchemeResponse r = get(c.url, c.method);
    EXPECT_EQ(r.failure, SchemeFailure::none) << c.url;
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.url;
    EXPECT_EQ(r.bodyText(), c.body) << c.url;
    EXPECT_EQ(r.url, c.url);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(c.body.size())) << c.url;
    EXPECT_EQ(r.header("Cache-Control"), "no-store") << c.url;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "oculet-vrm://bundle") << c.url;
    EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "GET, OPTIONS");
    EXPECT_EQ(r.header("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_EQ(r.header("Content-Type"), c.status == 200 ? "application/octet-stream" : "") << c.url;
  }
}

TEST_F(RouterFixture, BridgeReadsRepeatTheSameBytesUntilTheNextPush) {
  handler.buffers().setTracking({9, 9});
  const SchemeResponse first = get("oculet-vrm://bridge/tracking");
  const SchemeResponse second = get("oculet-vrm://bridge/tracking");
  EXPECT_EQ(first.body, second.body) << "the same shared buffer, not a copy";
  // A push has to put a new buffer in place, not write into the old one, because the two earlier
  // answers still share it.
  handler.buffers().setTracking({7});
  EXPECT_EQ(get("oculet-vrm://bridge/tracking").bodyText(), "\x07");
  EXPECT_EQ(first.bodyText(), "\x09\x09") << "an answer already given keeps its bytes";
}

TEST_F(RouterFixture, UploadRouteTable) {
  // Four bytes per pixel give 8,294,400 bytes, the amount needed when the query names no size.
  const std::size_t fullFrame = 1920u * 1080u * 4u;
  // For rows answered 400, and for those without a frame, width and height stay 0, which tells the
  // loop below to expect no ingest call.
  struct Case { std::string url; std::string method; std::size_t bodySize; int status; int width; int height; };
  // A missing, empty or non-numeric size falls back to 1920 or 1080 on its own: w=abc&h=2 needs
  // 1920 * 2 * 4 = 15,360 bytes. The first of two equal keys wins. Several refused rows would pass
  // a careless size check: -4 by -4 multiplies to a positive 64 bytes, 4294967297 cut to 32 bits
  // is 1, and 2147483647 squared times 4 overflows a signed 64-bit integer.
  const Case cases[] = {
      {"oculet-vrm://vcam/frame", "POST", fullFrame, 204, 1920, 1080},
      {"oculet-vrm://vcam/frame", "POST", fullFrame - 1, 400, 0, 0},
      {"oculet-vrm://vcam/frame?w=abc&h=2", "POST", 1920u * 2 * 4, 204, 1920, 2},
      {"oculet-vrm://vcam/frame?w=640&w=320&h=1", "POST", 640u * 4, 204, 640, 1},
      {"oculet-vrm://vcam/frame?w=+4&h=2", "POST", 4u * 2 * 4 + 5, 204, 4, 2},  // extra bytes pass on
      {"oculet-vrm://vcam/frame?w=&h", "POST", fullFrame, 204, 1920, 1080},
      {"oculet-vrm://bundle/vcam/x?w=1&h=1", "POST", 4, 204, 1, 1},
      {"oculet-vrm://vcam/frame?w=0&h=10", "POST", 400, 400, 0, 0},
      {"oculet-vrm://vcam/frame?w=-4&h=-4", "POST", 400, 400, 0, 0},
      {"oculet-vrm://vcam/frame?w=9223372036854775807&h=9223372036854775807", "POST", 64, 400, 0, 0},
      {"oculet-vrm://vcam/frame?w=4294967297&h=1", "POST", 64, 400, 0, 0},
      {"oculet-vrm://vcam/frame?w=2147483647&h=2147483647", "POST", 64, 400, 0, 0},
      {"oculet-vrm://vcam/frame?w=1&h=1", "POST", 0, 400, 0, 0},  // an empty body is no body
      {"oculet-vrm://vcam/frame", "OPTIONS", 0, 204, 0, 0},
      {"oculet-vrm://vcam/frame", "GET", 0, 405, 0, 0},
  };
  for (const Case& c : cases) {
    // Frames pile up in the fixture, so without this the count of one below would fail from the
    // second accepted row on.
    ingested.clear();
    SchemeRequest request;
    request.url = c.url;
    request.method = c.method;
    request.body = BridgeBytes(c.bodySize, 0x5a);
    const SchemeResponse r = handler.start(request);
    runMainLoop();
    EXPECT_EQ(r.status, c.status) << c.url;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "oculet-vrm://bundle");
    EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "POST, OPTIONS");
    if (c.status == 400) {
      EXPECT_EQ(r.bodyText(), "bad body") << c.url;
      EXPECT_EQ(r.header("Content-Length"), "8");
    } else {
      EXPECT_EQ(r.header("Content-Length"), "0");
    }
    if (c.width > 0) {
      ASSERT_EQ(ingested.size(), 1u) << c.url;
      EXPECT_EQ(ingested[0].width, c.width);
      EXPECT_EQ(ingested[0].height, c.height);
      EXPECT_TRUE(ingested[0].flip);
      EXPECT_EQ(ingested[0].bytes.size(), c.bodySize);
    } else {
      EXPECT_TRUE(ingested.empty()) << c.url;
    }
  }
}

TEST_F(RouterFixture, OnlyTheNewestUploadWaitsForTheMainLoop) {
  post("oculet-vrm://vcam/frame?w=1&h=1", {1, 1, 1, 1});
  post("oculet-vrm://vcam/frame?w=1&h=1", {2, 2, 2, 2});
  post("oculet-vrm://vcam/frame?w=1&h=2", {3, 3, 3, 3, 3, 3, 3, 3});
  // The first upload posts the task and the later two only replace the waiting frame. The loop
  // thus handles one frame however many arrive before it turns.
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_TRUE(ingested.empty()) << "the answer never waits for the frame";
  runMainLoop();
  ASSERT_EQ(ingested.size(), 1u);
  EXPECT_EQ(ingested[0].bytes[0], 3);
  // Height 2 shows that the size was replaced together with the bytes; a mix would pair eight
  // bytes with the older height of 1.
  EXPECT_EQ(ingested[0].height, 2);

  // Running the task has to end the waiting state, or this upload would count as a replacement and
  // no task would ever deliver it.
  post("oculet-vrm://vcam/frame?w=1&h=1", {4, 4, 4, 4});
  EXPECT_EQ(posted.size(), 1u) << "the next frame posts again";
}

TEST_F(RouterFixture, AnUploadPostedAfterTheHandlerIsGoneIsDropped) {
  // Both variables live outside the block, so the leftover task can run after the handler is
  // destroyed and the counter can still be read.
  std::vector<std::function<void()>> tasks;
  int delivered = 0;
  {
    BundleSchemeHandler shortLived(webVRM, nullptr, [&](BridgeBytes, int, int, bool) { ++delivered; },
                                   [&](std::function<void()> task) { tasks.push_back(std::move(task)); });
    SchemeRequest request;
    request.url = "oculet-vrm://vcam/frame?w=1&h=1";
    request.method = "POST";
    request.body = BridgeBytes(4, 0);
    EXPECT_EQ(shortLived.start(request).status, 204);
  }
  // The task must notice that its handler is gone before using it: the upload was already answered
  // with 204, but its frame is not delivered.
  for (auto& task : tasks) task();
  EXPECT_EQ(delivered, 0);
}

TEST_F(RouterFixture, AStreamedBodyIsTheSameAsOneInMemory) {
  BridgeBytes bytes(200000);
  // Multiplying by the odd number 7 runs through all 256 byte values before repeating, so most
  // lost or shifted pieces show up in the comparison. The length is exactly 100 * 500 * 4.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  std::size_t offset = 0;
  SchemeRequest request;
  request.url = "oculet-vrm://vcam/frame?w=100&h=500";
  request.method = "POST";
  request.body = BridgeBytes{};  // empty in memory: the stream is read
  // Each call fills at most a third of the buffer, so the reader must append the count returned,
  // not the capacity, and must not take a short read for the end. Zero ends the body.
  request.bodyStream = [&](uint8_t* buffer, std::size_t capacity) -> std::ptrdiff_t {
    EXPECT_EQ(capacity, BundleSchemeHandler::kStreamChunkSize);
    const std::size_t n = std::min<std::size_t>(capacity / 3, bytes.size() - offset);  // short reads
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer);
    offset += n;
    return static_cast<std::ptrdiff_t>(n);
  };
  EXPECT_EQ(handler.start(request).status, 204);
  runMainLoop();
  ASSERT_EQ(ingested.size(), 1u);
  EXPECT_EQ(ingested[0].bytes, bytes);

  SchemeRequest empty;
  empty.url = "oculet-vrm://vcam/frame?w=1&h=1";
  empty.method = "POST";
  // A stream that ends at once is treated like an empty body in memory and refused.
  empty.bodyStream = [](uint8_t*, std::size_t) -> std::ptrdiff_t { return 0; };
  EXPECT_EQ(handler.start(empty).bodyText(), "bad body");
}

TEST_F(RouterFixture, FileRouteTable) {
  writeFile(user / "current.vrm", "usermodel");
  // Status 0 marks a request that fails without an HTTP answer. An empty file on a 200 row means
  // HEAD, which returns headers but no path.
  struct Case { std::string url; std::string method; int status; std::filesystem::path file; std::string type; };
  // Dots are not refused as such: js/../index.html is served because it ends inside the folder.
  // Query and fragment are dropped before the lookup, and the extension is matched without regard
  // to case.
  const Case cases[] = {
      {"oculet-vrm://bundle/", "GET", 200, webVRM / "index.html", "text/html"},
      {"oculet-vrm://bundle", "GET", 200, webVRM / "index.html", "text/html"},
      {"oculet-vrm://bundle/index.html?v=2#top", "GET", 200, webVRM / "index.html", "text/html"},
      {"oculet-vrm://bundle/js/app.js", "GET", 200, webVRM / "js" / "app.js", "text/javascript"},
      {"oculet-vrm://bundle/js/../index.html", "GET", 200, webVRM / "index.html", "text/html"},
      {"oculet-vrm://bundle/models/sample.vrm", "GET", 200, webVRM / "models" / "sample.vrm", "application/octet-stream"},
      {"oculet-vrm://bundle/Pic.PNG", "GET", 200, webVRM / "Pic.PNG", "image/png"},
      {"oculet-vrm://bundle/data.xyz", "GET", 200, webVRM / "data.xyz", "application/octet-stream"},
      {"oculet-vrm://bundle/noext", "GET", 200, webVRM / "noext", "application/octet-stream"},
      {"oculet-vrm://bundle/alias.html", "GET", 200, webVRM / "index.html", "text/html"},  // a link inside is fine
      {"oculet-vrm://bundle/vcamx", "GET", 0, {}, ""},  // a file request, not an upload
      {"oculet-vrm://bundle/user/current.vrm", "GET", 200, user / "current.vrm", "application/octet-stream"},
      {"oculet-vrm://bundle/index.html", "HEAD", 200, {}, "text/html"},
      {"oculet-vrm://bundle/index.html", "head", 200, {}, "text/html"},
      {"oculet-vrm://bundle/index.html", "POST", 405, {}, ""},
      {"oculet-vrm://bundle/index.html", "PUT", 405, {}, ""},
  };
  for (const Case& c : cases) {
    const SchemeResponse r = get(c.url, c.method);
    if (c.status == 0) {
      EXPECT_EQ(r.failure, SchemeFailure::fileDoesNotExist) << c.url;
      continue;
    }
    ASSERT_EQ(r.failure, SchemeFailure::none) << c.url;
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.url;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "oculet-vrm://bundle");
    if (c.status == 405) {
      EXPECT_EQ(r.header("Allow"), "GET, HEAD");
      EXPECT_TRUE(r.file.empty());
      continue;
    }
    EXPECT_EQ(r.header("Content-Type"), c.type) << c.url;
    // The handler reports the path with links resolved, so the expected one is made canonical too;
    // alias.html therefore comes back as index.html.
    EXPECT_EQ(r.file, c.file.empty() ? std::filesystem::path() : std::filesystem::canonical(c.file)) << c.url;
    // HEAD still has to report the length GET would give, here the size of index.html, although it
    // names no file.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(std::filesystem::file_size(c.file.empty() ? webVRM / "index.html" : c.file)));
    EXPECT_EQ(r.body, nullptr);
  }
}

TEST_F(RouterFixture, PathsThatLeaveTheirFolderAreRefused) {
  writeFile(user / "current.vrm", "usermodel");
  // Escapes are covered as well as plain dots, since %2e%2e and %2f turn into ".." and "/" once
  // decoded. The double slash matters because joining a folder with an absolute path in
  // std::filesystem yields the absolute path alone. Broken escapes such as %zz and %2 are refused,
  // not taken literally.
  const std::string refused[] = {
      "oculet-vrm://bundle//etc/passwd",
      "oculet-vrm://bundle/../../../../etc/passwd",
      "oculet-vrm://bundle/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
      "oculet-vrm://bundle/%2E%2E/WebVRMx/secret.txt",
      "oculet-vrm://bundle/../WebVRMx/secret.txt",
      "oculet-vrm://bundle/js%2f..%2f..%2fWebVRMx%2fsecret.txt",
      "oculet-vrm://bundle/js%5c..%5c..%5cWebVRMx%5csecret.txt",
      "oculet-vrm://bundle/index.html%00.png",
      "oculet-vrm://bundle/index.html%zz",
      "oculet-vrm://bundle/index.html%2",
      "oculet-vrm://bundle/escape.txt",   // a link pointing out of the folder
      "oculet-vrm://bundle/folder",       // not a file
      "oculet-vrm://bundle/missing.js",
      "oculet-vrm://bundle/user/../user/../../WebVRMx/secret.txt",
      "oculet-vrm://bundle/user/",
      "oculet-vrm://bundle/user/missing.vrm",
  };
  for (const std::string& url : refused) {
    const SchemeResponse r = get(url);
    EXPECT_EQ(r.failure, SchemeFailure::fileDoesNotExist) << url;
    EXPECT_EQ(r.status, 0) << url;
  }
  SchemeRequest withNul;
  // The explicit length of 35 keeps the NUL and what follows. Built from the literal alone, the
  // string would stop after 30 characters, at index.html, which is served normally.
  withNul.url = std::string("oculet-vrm://bundle/index.html\0.png", 35);
  EXPECT_EQ(handler.start(withNul).failure, SchemeFailure::fileDoesNotExist);
}

// A request that cannot be read as a URL has its own failure, distinct from the one for a
// well-formed URL whose file is not found.
TEST_F(RouterFixture, ARequestWithoutAUsableURLIsABadURL) {
  EXPECT_EQ(handler.start(SchemeRequest{}).failure, SchemeFailure::badURL);
  EXPECT_EQ(get("not a url").failure, SchemeFailure::badURL);
}
