#include "stage/VRMModelCheck.h"

#include "platform/files/AppPaths.h"
#include "settings/L10n.h"
#include "support/TempDir.h"
#include "support/VRMFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kanvel;
using kanvel::testing::TempDir;
namespace fixture = kanvel::testing::vrm_fixture;

namespace {

// `model` with one more chunk after its last, the container's length grown to hold it.
std::string withChunk(std::string model, const std::string& type, const std::string& data) {
  model += fixture::u32(static_cast<uint32_t>(data.size())) + type + data;
  fixture::putU32(model, 8, static_cast<uint32_t>(model.size()));
  return model;
}

std::string png(uint32_t side) { return fixture::pngHeader(side, side); }

}  // namespace

TEST(VRMModelCheck, RefusesEachKindOfBadFileWithItsReason) {
  const std::string good = fixture::model();
  std::string notVersion2 = good;
  fixture::putU32(notVersion2, 4, 1);
  std::string lengthPastTheFile = good;
  fixture::putU32(lengthPastTheFile, 8, static_cast<uint32_t>(good.size() + 4));
  std::string binFirst = good;
  binFirst.replace(16, 4, std::string("BIN\0", 4));
  nlohmann::json outside = fixture::document();
  outside["buffers"] = {{{"byteLength", 8}}};
  outside["bufferViews"] = {{{"buffer", 0}, {"byteOffset", 4}, {"byteLength", 8}}};
  nlohmann::json secondBuffer = fixture::document();
  secondBuffer["buffers"] = {{{"byteLength", 8}}, {{"byteLength", 8}}};
  nlohmann::json missingView = fixture::document();
  missingView["images"] = {{{"bufferView", 3}}};
  const std::string eightKi = png(8192);

  struct Case { const char* what; std::string bytes; VRMModelRefusal refusal; };
  const Case cases[] = {
      {"empty", "", {VRMModelProblem::notGLB}},
      {"a picture", png(256) + std::string(100, 'x'), {VRMModelProblem::notGLB}},
      {"the magic alone", "glTF", {VRMModelProblem::truncated}},
      {"glTF 1 binary", notVersion2, {VRMModelProblem::notGLB}},
      {"declared past the file", lengthPastTheFile, {VRMModelProblem::truncated}},
      {"a binary chunk first", binFirst, {VRMModelProblem::notGLB}},
      {"a second JSON chunk", withChunk(good, "JSON", fixture::deeplyNested(1000).substr(20)), {VRMModelProblem::damaged}},
      {"a second binary chunk", withChunk(withChunk(good, std::string("BIN\0", 4), "abcd"), std::string("BIN\0", 4), "efgh"),
       {VRMModelProblem::damaged}},
      {"a JSON chunk of 9 MiB", fixture::glb(fixture::document().dump() + std::string(9 << 20, ' ')), {VRMModelProblem::jsonTooLarge}},
      {"nested 65 deep", fixture::deeplyNested(64), {VRMModelProblem::jsonTooDeep}},
      {"nested 100,000 deep", fixture::deeplyNested(100000), {VRMModelProblem::jsonTooDeep}},
      {"not JSON", fixture::glb("{\"asset\": "), {VRMModelProblem::invalidJSON}},
      {"a JSON array", fixture::glb("[]"), {VRMModelProblem::invalidJSON}},
      {"glTF without VRM", fixture::glb(R"({"asset":{"version":"2.0"}})"), {VRMModelProblem::noVRMExtension}},
      {"VRM without its meta", fixture::glb(R"({"extensions":{"VRMC_vrm":{"specVersion":"1.0"}}})"), {VRMModelProblem::noVRMExtension}},
      {"a buffer without its chunk", fixture::glb(outside.dump()), {VRMModelProblem::truncated}},
      {"a view outside its buffer", fixture::glb(outside.dump(), "12345678"), {VRMModelProblem::damaged}},
      {"a second buffer in the chunk", fixture::glb(secondBuffer.dump(), "12345678"), {VRMModelProblem::damaged}},
      {"an image of a missing view", fixture::glb(missingView.dump()), {VRMModelProblem::damaged}},
      {"a 16384² PNG", fixture::withImages(fixture::document(), {{png(16384), "image/png"}}),
       {VRMModelProblem::textureTooLarge, 16384, 16384, 0}},
      {"a JPEG 9000 wide", fixture::withImages(fixture::document(), {{fixture::jpegHeader(9000, 512), "image/jpeg"}}),
       {VRMModelProblem::textureTooLarge, 9000, 512, 0}},
      {"three textures at the side bound", fixture::withImages(fixture::document(), {{eightKi, ""}, {eightKi, ""}, {eightKi, ""}}),
       {VRMModelProblem::texturesTooLarge, 0, 0, 3ull * 8192 * 8192 * 4}},
  };
  for (const Case& c : cases) {
    const auto result = VRMModelCheck::checkBytes(c.bytes);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error(), c.refusal) << c.what << ": " << logText(result.error());
  }
}

TEST(VRMModelCheck, AcceptsBothVRMVersionsAndMeasuresTheirTextures) {
  const auto one = VRMModelCheck::checkBytes(fixture::withImages(
      fixture::document("One"), {{png(4096), "image/png"}, {fixture::jpegHeader(2048, 1024), "image/jpeg"},
                                 {"RIFF....WEBP", "image/webp"}}));
  ASSERT_TRUE(one.ok()) << logText(one.error());
  EXPECT_EQ(one->meta.name, "One");
  EXPECT_EQ(one->meta.metaVersion, "1");
  EXPECT_EQ(one->texturesMeasured, 2) << "a format not read here is not counted";
  EXPECT_EQ(one->largestTextureSide, 4096);
  EXPECT_EQ(one->decodedTextureBytes, 4096ull * 4096 * 4 + 2048ull * 1024 * 4);

  const auto zero = VRMModelCheck::checkBytes(fixture::model("Zero", /*vrm1=*/false));
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero->meta.metaVersion, "0");
  EXPECT_EQ(zero->meta.name, "Zero");
  EXPECT_EQ(zero->texturesMeasured, 0);

  // Textures at the bounds themselves, and nested as deep as any document may be.
  EXPECT_TRUE(VRMModelCheck::checkBytes(fixture::withImages(fixture::document(), {{png(8192), "image/png"}, {png(8192), ""}})).ok());
  EXPECT_TRUE(VRMModelCheck::checkBytes(fixture::deeplyNested(62)).ok());
}

TEST(VRMModelCheck, ReadsFilesByOffsetAndAcceptsTheBundledSample) {
  TempDir dir;
  const std::string big = fixture::withImages(fixture::document("Big"), {{std::string(3 << 20, 'm'), ""}, {png(2048), "image/png"}});
  std::ofstream(dir / "big.vrm", std::ios::binary) << big;
  const auto file = VRMModelCheck::checkFile(dir / "big.vrm");
  ASSERT_TRUE(file.ok()) << logText(file.error());
  EXPECT_EQ(file.value(), VRMModelCheck::checkBytes(big).value());
  EXPECT_EQ(file->largestTextureSide, 2048);
  EXPECT_EQ(VRMModelCheck::checkFile(dir / "missing.vrm").error().problem, VRMModelProblem::unreadable);
  EXPECT_EQ(VRMModelCheck::checkFile(dir.path()).error().problem, VRMModelProblem::unreadable);

  const auto sample = files::resourcesDirectory() / "WebVRM" / "models" / "sample.vrm";
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << "no renderer bundle";
  const auto checked = VRMModelCheck::checkFile(sample);
  ASSERT_TRUE(checked.ok()) << logText(checked.error());
  EXPECT_EQ(checked->meta.authors, std::vector<std::string>{"The kanvel authors"});
}

TEST(VRMModelCheck, EveryReasonReadsInBothLanguages) {
  const VRMModelRefusal refusals[] = {
      {VRMModelProblem::unreadable}, {VRMModelProblem::notGLB}, {VRMModelProblem::truncated},
      {VRMModelProblem::damaged}, {VRMModelProblem::jsonTooLarge}, {VRMModelProblem::jsonTooDeep},
      {VRMModelProblem::invalidJSON}, {VRMModelProblem::noVRMExtension},
      {VRMModelProblem::textureTooLarge, 16384, 12000, 0}, {VRMModelProblem::texturesTooLarge, 0, 0, 5ull << 30}};
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    for (const VRMModelRefusal& refusal : refusals) {
      const std::string text = describe(refusal);
      EXPECT_EQ(text.find("vrm.check."), std::string::npos) << language << ": " << logText(refusal);
      EXPECT_EQ(text.find('%'), std::string::npos) << language << ": " << text;
    }
    EXPECT_NE(describe(refusals[8]).find("16384 × 12000"), std::string::npos) << describe(refusals[8]);
    EXPECT_NE(describe(refusals[8]).find("8192 × 8192"), std::string::npos) << describe(refusals[8]);
    EXPECT_NE(describe(refusals[9]).find("5120"), std::string::npos) << describe(refusals[9]);
  }
  L10n::setOverrideLocale(std::nullopt);
}
