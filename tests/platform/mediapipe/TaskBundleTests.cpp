// The bundle format: what a well-made bundle holds, and what each kind of damage is reported as.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>

#include "platform/mediapipe/Sha256.h"
#include "platform/mediapipe/StoredZip.h"
#include "platform/mediapipe/TaskBundle.h"
#include "support/TempDir.h"

namespace kanvel::mediapipe {
namespace {

std::vector<std::byte> bytesOf(const std::string& text) {
  std::vector<std::byte> bytes(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = std::byte(static_cast<unsigned char>(text[i]));
  return bytes;
}

std::vector<std::byte> handBundle(const std::string& palm = "palm graph", const std::string& hand = "hand graph") {
  return TaskBundle::make(TaskKind::handLandmarker,
                          {{"palm_detector", "palm.onnx", bytesOf(palm)}, {"hand_landmarks", "hand.onnx", bytesOf(hand)}},
                          {{"", "LICENSE", bytesOf("the licence")}});
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string errorOf(std::vector<std::byte> bytes, TaskKind kind = TaskKind::handLandmarker) {
  auto bundle = TaskBundle::fromBytes(std::move(bytes), kind);
  return bundle ? std::string() : bundle.error();
}

// Replaces the first `from` with `to` (of the same length) in the bundle's bytes.
std::vector<std::byte> patched(std::vector<std::byte> bytes, const std::string& from, const std::string& to) {
  const auto text = std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  for (std::size_t i = 0; i < to.size(); ++i) bytes[at + i] = std::byte(static_cast<unsigned char>(to[i]));
  return bytes;
}

TEST(TaskBundle, AWellMadeBundleGivesItsGraphsByRole) {
  auto bundle = TaskBundle::fromBytes(handBundle(), TaskKind::handLandmarker);
  ASSERT_TRUE(bundle) << bundle.error();
  const auto& palm = bundle->graph("palm_detector");
  EXPECT_EQ(palm.file, "palm.onnx");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(palm.bytes.data()), palm.bytes.size()), "palm graph");
  EXPECT_EQ(palm.sha256, sha256Hex(bytesOf("palm graph")));
  EXPECT_EQ(bundle->graph("hand_landmarks").file, "hand.onnx");
  // The same inputs make the same bytes: a rebuild does not change an installed bundle.
  EXPECT_EQ(handBundle(), handBundle());
}

TEST(StoredZip, ItsArchivesAreZipArchivesOfStoredEntries) {
  const auto data = bytesOf("some bytes");
  const auto archive = StoredZip::write({{"a.txt", data}, {"b/c.bin", data}});
  auto entries = StoredZip::read(archive);
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[1].name, "b/c.bin");
  EXPECT_EQ(std::vector<std::byte>((*entries)[1].data.begin(), (*entries)[1].data.end()), data);
  EXPECT_TRUE((*entries)[1].intact());
  EXPECT_EQ(crc32(bytesOf("123456789")), 0xcbf43926u) << "the standard check value";
}

TEST(TaskBundle, EachKindOfDamageIsNamed) {
  const auto good = handBundle();
  const std::string png = "\x89PNG\r\n\x1a\n and then an image";
  struct Case {
    const char* what;
    std::vector<std::byte> bytes;
    TaskKind kind;
    std::string expected;
  } cases[] = {
      {"empty", {}, TaskKind::handLandmarker, "it is not a bundle: it is empty"},
      {"a PNG renamed", bytesOf(png), TaskKind::handLandmarker, "it is not a bundle: it is a PNG image"},
      {"cut after the first entry", std::vector<std::byte>(good.begin(), good.begin() + 600), TaskKind::handLandmarker,
       "it is truncated: the zip directory at its end is missing"},
      {"cut inside its directory", std::vector<std::byte>(good.begin(), good.end() - 30), TaskKind::handLandmarker,
       "it is truncated: the zip directory at its end is missing"},
      {"a zip without a manifest", StoredZip::write({{"model.onnx", bytesOf("x")}}), TaskKind::handLandmarker,
       "it is not a bundle: the zip archive holds no manifest.json"},
      {"the other task's bundle", good, TaskKind::poseLandmarker,
       "it is a bundle for the task \"hand_landmarker\", not for pose_landmarker"},
      {"a graph's bytes changed", patched(good, "hand graph", "hand grape"), TaskKind::handLandmarker,
       "the graph hand.onnx does not match the SHA-256 its manifest gives"},
      {"a compressed entry", patched(good, std::string("\x50\x4b\x01\x02\x0a\x00\x0a\x00\x00\x00\x00\x00", 12),
                                    std::string("\x50\x4b\x01\x02\x0a\x00\x0a\x00\x00\x00\x08\x00", 12)),
       TaskKind::handLandmarker, "the entry manifest.json is compressed (method 8); a bundle holds stored entries only"},
      {"the manifest's bytes changed", patched(good, "kanvel-mediapipe-task", "kanvel-mediapipe-tusk"), TaskKind::handLandmarker,
       "its manifest.json is damaged (its CRC does not match)"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.bytes, c.kind), c.expected) << c.what;
}

// A bundle whose archive is sound but whose manifest does not describe it.
TEST(TaskBundle, AManifestThatDoesNotDescribeTheBundleIsRefused) {
  const auto graph = bytesOf("graph");
  const auto manifestOnly = [&](const std::string& manifest, bool withGraph = true) {
    std::vector<ZipInput> inputs{{kManifestEntry, {reinterpret_cast<const std::byte*>(manifest.data()), manifest.size()}}};
    if (withGraph) inputs.push_back({"g.onnx", graph});
    return StoredZip::write(inputs);
  };
  const std::string sha = sha256Hex(graph);
  const auto entry = [&](const std::string& role, const std::string& file, const std::string& sum) {
    return R"({"role": ")" + role + R"(", "file": ")" + file + R"(", "sha256": ")" + sum + R"("})";
  };
  const auto manifest = [&](const std::string& graphs, const std::string& task = "hand_landmarker") {
    return R"({"format": "kanvel-mediapipe-task", "version": 1, "task": ")" + task + R"(", "graphs": [)" + graphs + "]}";
  };
  const std::string both = entry("palm_detector", "g.onnx", sha) + "," + entry("hand_landmarks", "g.onnx", sha);
  struct Case {
    std::string manifest;
    std::string expected;
  } cases[] = {
      {manifest(both), ""},
      {"not json", "its manifest.json is not a JSON object"},
      {R"({"format": "something else"})", "its manifest is not of the format kanvel-mediapipe-task"},
      {R"({"format": "kanvel-mediapipe-task", "version": 2})", "its manifest has a version other than 1"},
      {manifest(entry("palm_detector", "g.onnx", sha)), "its manifest names no hand_landmarks graph"},
      {manifest(entry("palm_detector", "g.onnx", sha) + "," + entry("hand_landmarks", "missing.onnx", sha)),
       "its manifest names missing.onnx, which it does not hold"},
      {manifest(entry("palm_detector", "g.onnx", sha) + "," + entry("hand_landmarks", "g.onnx", std::string(64, '0'))),
       "the graph g.onnx does not match the SHA-256 its manifest gives"},
      {manifest(R"({"role": "palm_detector"})"), "its manifest lists a graph without role, file or sha256"},
      // The same SHA-256 in capitals is the same SHA-256; what is not one says the form expected.
      {manifest(entry("palm_detector", "g.onnx", upper(sha)) + "," + entry("hand_landmarks", "g.onnx", upper(sha))), ""},
      {manifest(entry("palm_detector", "g.onnx", sha.substr(0, 63) + "g") + "," + entry("hand_landmarks", "g.onnx", sha)),
       "its manifest gives the graph g.onnx a sha256 that is not 64 hexadecimal digits"},
      {manifest(entry("palm_detector", "g.onnx", sha.substr(0, 40)) + "," + entry("hand_landmarks", "g.onnx", sha)),
       "its manifest gives the graph g.onnx a sha256 that is not 64 hexadecimal digits"},
      // Which of two graphs of one role a reader took would be up to the reader.
      {manifest(both + "," + entry("hand_landmarks", "g.onnx", sha)), "its manifest lists the role hand_landmarks twice"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(manifestOnly(c.manifest)), c.expected) << c.manifest;
}

// A bundle whose manifest and entries are sound but many, large or deep: each bound is met by a
// bundle that opens, and passed by one refused with the bound it passed.
class TaskBundleBounds : public ::testing::Test {
 protected:
  std::vector<std::byte> graph = bytesOf("graph");
  std::string sha = sha256Hex(graph);

  static std::string entry(const std::string& role, const std::string& sum) {
    return R"({"role": ")" + role + R"(", "file": "g.onnx", "sha256": ")" + sum + R"("})";
  }
  // The two roles a hand bundle needs, `extra` further roles, and `tail` inside the manifest's object.
  std::string manifest(std::size_t extra, const std::string& tail = "") const {
    std::string graphs = entry("palm_detector", sha) + "," + entry("hand_landmarks", sha);
    for (std::size_t i = 0; i < extra; ++i) graphs += "," + entry("extra" + std::to_string(i), sha);
    return R"({"format": "kanvel-mediapipe-task", "version": 1, "task": "hand_landmarker", "graphs": [)" + graphs + "]" +
           tail + "}";
  }
  std::string errorWith(const std::string& manifestText) const {
    return errorOf(StoredZip::write({{kManifestEntry, {reinterpret_cast<const std::byte*>(manifestText.data()), manifestText.size()}},
                                     {"g.onnx", graph}}));
  }
  // A manifest of exactly `size` bytes: the given one with a string of spaces added.
  std::string manifestOfSize(std::size_t size) const {
    const std::string base = manifest(0, R"(, "note": "")");
    std::string text = manifest(0, R"(, "note": ")" + std::string(size - base.size(), ' ') + R"(")");
    EXPECT_EQ(text.size(), size);
    return text;
  }
  // A manifest whose deepest value lies `depth` levels down (the manifest itself is the first).
  std::string manifestOfDepth(int depth) const {
    return manifest(0, R"(, "note": )" + std::string(static_cast<std::size_t>(depth - 1), '[') +
                           std::string(static_cast<std::size_t>(depth - 1), ']'));
  }
};

TEST_F(TaskBundleBounds, TheNumberOfGraphsIsBounded) {
  EXPECT_EQ(errorWith(manifest(kMaxBundleGraphs - 2)), "");
  EXPECT_EQ(errorWith(manifest(kMaxBundleGraphs - 1)), "its manifest lists 9 graphs, more than the 8 a bundle may hold");
  // One graph listed a hundred thousand times never comes to be hashed: the manifest is too large.
  std::string many = entry("palm_detector", sha);
  for (int i = 0; i < 100000; ++i) many += "," + entry("hand_landmarks", sha);
  const std::string repeated = R"({"format": "kanvel-mediapipe-task", "version": 1, "task": "hand_landmarker", "graphs": [)" + many + "]}";
  EXPECT_EQ(errorWith(repeated), "its manifest.json is " + std::to_string(repeated.size()) +
                                     " bytes, more than the 65536 a manifest may have");
}

TEST_F(TaskBundleBounds, TheManifestsSizeAndDepthAreBoundedBeforeItIsParsed) {
  EXPECT_EQ(errorWith(manifestOfSize(kMaxManifestBytes)), "");
  EXPECT_EQ(errorWith(manifestOfSize(kMaxManifestBytes + 1)), "its manifest.json is 65537 bytes, more than the 65536 a manifest may have");
  EXPECT_EQ(errorWith(manifestOfDepth(kMaxManifestDepth)), "");
  EXPECT_EQ(errorWith(manifestOfDepth(kMaxManifestDepth + 1)), "its manifest.json nests more than 8 levels deep");
  // Nested arrays to the size bound are refused for their depth, not parsed.
  const std::string deep = std::string(kMaxManifestBytes / 2, '[') + std::string(kMaxManifestBytes / 2, ']');
  EXPECT_EQ(errorWith(deep), "its manifest.json nests more than 8 levels deep");
}

TEST_F(TaskBundleBounds, TheNumberOfEntriesIsBoundedAndEachNameIsOnce) {
  const std::string text = manifest(0);
  const auto another = bytesOf("another graph");
  const auto archive = [&](std::size_t further, bool again) {
    std::vector<ZipInput> inputs{{kManifestEntry, {reinterpret_cast<const std::byte*>(text.data()), text.size()}}, {"g.onnx", graph}};
    for (std::size_t i = 0; i < further; ++i) inputs.push_back({"licence-" + std::to_string(i), graph});
    if (again) inputs.push_back({"g.onnx", another});
    return StoredZip::write(inputs);
  };
  EXPECT_EQ(errorOf(archive(kMaxZipEntries - 2, false)), "");
  EXPECT_EQ(errorOf(archive(kMaxZipEntries - 1, false)), "its zip directory lists 65 entries, more than the 64 a bundle may hold");
  EXPECT_EQ(errorOf(archive(20000, false)), "its zip directory lists 20002 entries, more than the 64 a bundle may hold");
  EXPECT_EQ(errorOf(archive(0, true)), "its zip directory lists the entry g.onnx twice");
}

TEST(TaskBundle, AFileIsNamedInItsError) {
  kanvel::testing::TempDir folder;
  const auto path = folder / "hand_landmarker.task";
  const auto good = handBundle();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(good.data()), 700);
  auto opened = TaskBundle::open(path, TaskKind::handLandmarker);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), path.string() + ": it is truncated: the zip directory at its end is missing");
  auto missing = TaskBundle::open(folder / "none.task", TaskKind::handLandmarker);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (folder / "none.task").string() + ": there is no such file");
}

}  // namespace
}  // namespace kanvel::mediapipe
