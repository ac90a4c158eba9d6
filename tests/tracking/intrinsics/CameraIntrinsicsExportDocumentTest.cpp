#include "tracking/intrinsics/CameraIntrinsicsExportDocument.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>

namespace kanvel {
namespace {

using focalis::CameraIntrinsics;

std::vector<std::string> keysInOrder(const std::string& text) {
  // Top-level keys as they appear in the text: lines indented by exactly two blanks.
  std::vector<std::string> keys;
  size_t start = 0;
  while ((start = text.find("\n  \"", start)) != std::string::npos) {
    const size_t begin = start + 4;
    const size_t end = text.find('"', begin);
    keys.push_back(text.substr(begin, end - begin));
    start = end;
  }
  return keys;
}

const CameraIntrinsics kInUse{1293.517f, 970.1375f, 954.593f, 538.6998f, 1920, 1080, "fallback"};

TEST(CameraIntrinsicsExportDocumentTest, BuiltFromTheIntrinsicsInUse) {
  const auto document = CameraIntrinsicsExportDocument::make(kInUse, "sample-clip", "Sample clip");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->format, "kanvel-camera-intrinsics");
  EXPECT_EQ(document->formatVersion, 1);
  EXPECT_EQ(document->deviceID, "sample-clip");
  EXPECT_EQ(document->deviceName, "Sample clip");
  EXPECT_EQ(document->fx, kInUse.fx);
  EXPECT_EQ(document->fovYDegrees, kInUse.fovYDegrees());
  EXPECT_EQ(document->fovXDegrees, kInUse.fovXDegrees());
  EXPECT_EQ(document->source, "fallback");
  EXPECT_EQ(document->distortion, std::nullopt);

  // A vertical focal of 0 means no intrinsics, even with a positive fx.
  CameraIntrinsics noFy = kInUse;
  noFy.fy = 0;
  EXPECT_FALSE(hasCameraIntrinsics(noFy));
  EXPECT_EQ(CameraIntrinsicsExportDocument::make(noFy, "a", "b"), std::nullopt);
  CameraIntrinsics noSize = kInUse;
  noSize.height = 0;
  EXPECT_EQ(CameraIntrinsicsExportDocument::make(noSize, "a", "b"), std::nullopt);
}

TEST(CameraIntrinsicsExportDocumentTest, EncodesSortedPrettyJSON) {
  auto document = *CameraIntrinsicsExportDocument::make(kInUse, "sample-clip", "Sample clip");
  const auto text = document.encodeJSON();
  ASSERT_TRUE(text);
  EXPECT_EQ(keysInOrder(*text), (std::vector<std::string>{"cx", "cy", "deviceID", "deviceName", "format", "formatVersion",
                                                          "fovXDegrees", "fovYDegrees", "fx", "fy", "height", "source",
                                                          "width"}));
  EXPECT_NE(text->find("\n  \"cx\": "), std::string::npos);
  EXPECT_EQ(CameraIntrinsicsExportDocument::decodeJSON(*text), document);

  document.distortion = std::map<std::string, float>{{"k1", -0.125f}, {"p2", 0.001f}};
  const auto withDistortion = document.encodeJSON();
  ASSERT_TRUE(withDistortion);
  EXPECT_EQ(keysInOrder(*withDistortion),
            (std::vector<std::string>{"cx", "cy", "deviceID", "deviceName", "distortion", "format", "formatVersion",
                                      "fovXDegrees", "fovYDegrees", "fx", "fy", "height", "source", "width"}));
  const auto parsed = nlohmann::json::parse(*withDistortion);
  EXPECT_EQ(parsed["distortion"]["k1"].get<double>(), -0.125);
  EXPECT_EQ(CameraIntrinsicsExportDocument::decodeJSON(*withDistortion), document);
}

TEST(CameraIntrinsicsExportDocumentTest, NumbersReadBackUnchanged) {
  auto document = *CameraIntrinsicsExportDocument::make({0.1f, 1.0f / 3.0f, 1e-7f, 16777217.0f, 3, 5, "x"}, "id", "name");
  const auto text = *document.encodeJSON();
  EXPECT_EQ(CameraIntrinsicsExportDocument::decodeJSON(text), document);
  EXPECT_NE(text.find("\"fx\": 0.1"), std::string::npos) << text;
}

TEST(CameraIntrinsicsExportDocumentTest, NonFiniteNumbersFailToEncode) {
  auto document = *CameraIntrinsicsExportDocument::make(kInUse, "id", "name");
  document.cx = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(document.encodeJSON(), std::nullopt);
  document.cx = 1;
  document.distortion = std::map<std::string, float>{{"k1", std::numeric_limits<float>::infinity()}};
  EXPECT_EQ(document.encodeJSON(), std::nullopt);
}

TEST(CameraIntrinsicsExportDocumentTest, DecodingNeedsEveryKeyButDistortion) {
  const auto text = *CameraIntrinsicsExportDocument::make(kInUse, "id", "name")->encodeJSON();
  const auto complete = nlohmann::json::parse(text);
  for (const auto& [key, value] : complete.items()) {
    auto missing = complete;
    missing.erase(key);
    EXPECT_EQ(CameraIntrinsicsExportDocument::decodeJSON(missing.dump()), std::nullopt) << key;
  }
  auto wrong = complete;
  wrong["width"] = "1920";
  EXPECT_EQ(CameraIntrinsicsExportDocument::decodeJSON(wrong.dump()), std::nullopt);

  std::string deep = complete.dump();
  ASSERT_TRUE(CameraIntrinsicsExportDocument::decodeJSON(deep));
  deep.insert(1, "\"extra\":" + std::string(100000, '[') + std::string(100000, ']') + ",");
  EXPECT_EQ(CameraIntrinsicsExportDocument::decodeJSON(deep), std::nullopt) << "a document nested too deep";
}

TEST(CameraIntrinsicsExportDocumentTest, DefaultExportFileNames) {
  struct Case {
    const char* deviceName;
    const char* expected;
  };
  const Case cases[] = {
      {"Cam/1: Front ", "Cam-1- Front.kanvel-camera-intrinsics.json"},
      {"", "camera.kanvel-camera-intrinsics.json"},
      {" \t\n ", "camera.kanvel-camera-intrinsics.json"},
      {"\xc2\xa0HD Webcam\xe3\x80\x80", "HD Webcam.kanvel-camera-intrinsics.json"},
      {"../../etc/passwd", "..-..-etc-passwd.kanvel-camera-intrinsics.json"},
      {"Sample clip", "Sample clip.kanvel-camera-intrinsics.json"},
      {"カメラ", "カメラ.kanvel-camera-intrinsics.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(CameraIntrinsicsExportDocument::defaultExportFileName(c.deviceName), c.expected);
}

}  // namespace
}  // namespace kanvel
