/*
 * Feeds small synthetic GLB models to the model check and compares each refusal, or the
 * measurements of an accepted model, with exact expected values. Helpers assemble the bytes from a
 * JSON description, an optional binary chunk and bare picture headers, so a few kilobytes can
 * declare gigabytes. Most tests walk a table of cases and compare the whole refusal, sizes
 * included. They cover the container, textures, sizes the file does not hold, file access, and the
 * geometry a page would build. Each geometry bound is read from the check itself, so those cases
 * move with it.
 */
#include "stage/VRMModelCheck.h"

#include "platform/files/AppPaths.h"
#include "settings/L10n.h"
#include "support/TempDir.h"
#include "support/VRMFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <limits>

using namespace kanvel;
using kanvel::testing::TempDir;
namespace fixture = kanvel::testing::vrm_fixture;

namespace {

// `model` with one more chunk after its last, the container's length grown to hold it.
std::string withChunk(std::string model, const std::string& type, const std::string& data) {
  // A chunk is its data length, a four-character type, then the data. Nothing is padded here, so
  // the caller supplies data whose length is already a multiple of four, such as "abcd".
  model += fixture::u32(static_cast<uint32_t>(data.size())) + type + data;
  // The total length sits at byte 8 of the container header and has to be written after the
  // append. With the old length, the new chunk would count as bytes past the container's end and
  // be refused for that reason instead.
  fixture::putU32(model, 8, static_cast<uint32_t>(model.size()));
  return model;
}

// The expected sizes in these tests count four bytes for each pixel, so a side of 4096 stands for
// 64 MiB and a side of 8192 for 256 MiB, however few bytes the file itself takes.
std::string png(uint32_t side) { return fixture::pngHeader(side, side); }

std::string percentEncoded(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // The cast to uint8_t comes before the shift because char may be signed: a byte such as 0x89
  // would otherwise become a negative index into the digits. It comes out as "%89". Letters are
  // escaped as well, so the text is three times as long as the bytes.
  for (const char c : bytes) text += std::string{'%', kHex[static_cast<uint8_t>(c) >> 4], kHex[static_cast<uint8_t>(c) & 15]};
  return text;
}

// A model whose one image is given by `uri`.
std::string withImageAt(const std::string& uri) {
  nlohmann::json description = fixture::document();
  // The nested braces build an array holding one object. With one pair fewer, nlohmann::json would
  // build the object alone, and "images" would not be a list.
  description["images"] = {{{"uri", uri}}};
  return fixture::glb(description.dump());
}

// A model whose one image lies in a buffer given by the data address `uri` of `bytes` bytes.
std::string withImageInBufferAt(const std::string& uri, std::size_t bytes) {
  // The image names a view, the view names the buffer, and the buffer's data sits in its address,
  // with no binary chunk in the file. The byte count is that of the decoded data, not of the
  // encoded text, and the view spans the whole of it.
  nlohmann::json description = fixture::document();
  description["buffers"] = {{{"uri", uri}, {"byteLength", bytes}}};
  description["bufferViews"] = {{{"buffer", 0}, {"byteLength", bytes}}};
  description["images"] = {{{"bufferView", 0}, {"mimeType", "image/png"}}};
  return fixture::glb(description.dump());
}

// `description` with the given entries added, the rest kept.
std::string with(nlohmann::json description, const nlohmann::json& entries) {
  // An entry replaces a top-level key of the same name as a whole; nested values are not merged.
  // The 64 zero bytes serve as the binary chunk, so a buffer declared without an address can be up
  // to 64 bytes long.
  for (const auto& [key, value] : entries.items()) description[key] = value;
  return fixture::glb(description.dump(), std::string(64, '\0'));
}

// An accessor without a buffer view stands for zeros in glTF, so its size comes from the
// declaration alone. The default, three 4-byte floats, takes 12 bytes for each element: a count of
// 400,000,000 declares 4,800,000,000 bytes in a few characters of JSON.
nlohmann::json zeroFilledAccessor(uint64_t count, const char* type = "VEC3", int componentType = 5126) {
  return {{"componentType", componentType}, {"type", type}, {"count", count}};
}

}  // namespace

// Most cases start from a sound model and spoil one thing in it, so the reason given can be traced
// to that one change.
TEST(VRMModelCheck, RefusesEachKindOfBadFileWithItsReason) {
  const std::string good = fixture::model();
  std::string notVersion2 = good;
  fixture::putU32(notVersion2, 4, 1);
  std::string lengthPastTheFile = good;
  // The declared length exceeds the real one by four bytes, which is how a file cut short looks.
  fixture::putU32(lengthPastTheFile, 8, static_cast<uint32_t>(good.size() + 4));
  std::string binFirst = good;
  // Byte 16 is the type of the first chunk, after the 12-byte header and the chunk's 4-byte
  // length. The explicit length 4 keeps the zero byte that would otherwise end the literal.
  binFirst.replace(16, 4, std::string("BIN\0", 4));
  nlohmann::json outside = fixture::document();
  outside["buffers"] = {{{"byteLength", 8}}};
  // The view covers bytes 4 to 12 of an 8-byte buffer. The description is used twice: without a
  // binary chunk the missing data is reported first, as truncated; with the 8 bytes present, the
  // view itself is at fault and the model is damaged.
  outside["bufferViews"] = {{{"buffer", 0}, {"byteOffset", 4}, {"byteLength", 8}}};
  nlohmann::json secondBuffer = fixture::document();
  // Neither buffer has an address, yet just the first can be the binary chunk, so the second has
  // no data anywhere.
  secondBuffer["buffers"] = {{{"byteLength", 8}}, {{"byteLength", 8}}};
  nlohmann::json missingView = fixture::document();
  missingView["images"] = {{{"bufferView", 3}}};
  // One such picture lies exactly at the side bound and is accepted by itself. Three make 768 MiB
  // decoded, so it is their total that refuses the model, and the refusal carries that total
  // instead of a width and height.
  const std::string eightKi = png(8192);

  struct Case { const char* what; std::string bytes; VRMModelRefusal refusal; };
  // The second JSON chunk is cut from a whole model with substr(20), which drops the 12-byte
  // container header and the 8-byte chunk header. The 9 MiB case pads valid JSON with spaces, so
  // size is its one fault.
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
    // ASSERT ends the test at the first case that is wrongly accepted, because the next step reads
    // an error that an accepted result does not have.
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error(), c.refusal) << c.what << ": " << logText(result.error());
  }
}

// Covers the accepting side: the metadata is read for either VRM version, and the texture figures
// are exact rather than merely below the bounds.
TEST(VRMModelCheck, AcceptsBothVRMVersionsAndMeasuresTheirTextures) {
  const auto one = VRMModelCheck::checkBytes(fixture::withImages(
      fixture::document("One"), {{png(4096), "image/png"}, {fixture::jpegHeader(2048, 1024), "image/jpeg"},
                                 {fixture::webpHeader(fixture::WebPKind::lossy, 1024, 512), "image/webp"}}));
  ASSERT_TRUE(one.ok()) << logText(one.error());
  EXPECT_EQ(one->meta.name, "One");
  EXPECT_EQ(one->meta.metaVersion, "1");
  EXPECT_EQ(one->texturesMeasured, 3);
  EXPECT_EQ(one->largestTextureSide, 4096);
  // Sums width × height × 4 over the PNG, the JPEG and the WebP: 64 + 8 + 2 = 74 MiB. The three
  // sizes differ, so a picture skipped or counted twice would change the total.
  EXPECT_EQ(one->decodedTextureBytes, 4096ull * 4096 * 4 + 2048ull * 1024 * 4 + 1024ull * 512 * 4);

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
  // Three MiB of filler follow the first picture's header and push the second picture far into the
  // file, so its size is found only by going to the right offset.
  const std::string big =
      fixture::withImages(fixture::document("Big"), {{png(1024) + std::string(3 << 20, 'm'), ""}, {png(2048), "image/png"}});
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // check opens it.
  std::ofstream(dir / "big.vrm", std::ios::binary) << big;
  const auto file = VRMModelCheck::checkFile(dir / "big.vrm");
  ASSERT_TRUE(file.ok()) << logText(file.error());
  // Reading from a file and reading from memory must give equal results in every compared field,
  // not just the same verdict.
  EXPECT_EQ(file.value(), VRMModelCheck::checkBytes(big).value());
  EXPECT_EQ(file->largestTextureSide, 2048);
  EXPECT_EQ(VRMModelCheck::checkFile(dir / "missing.vrm").error().problem, VRMModelProblem::unreadable);
  // A directory can be named like a file, so it has to be refused just as a missing file is.
  EXPECT_EQ(VRMModelCheck::checkFile(dir.path()).error().problem, VRMModelProblem::unreadable);

  const auto sample = files::resourcesDirectory() / "WebVRM" / "models" / "sample.vrm";
  // Skips no more than the bundled sample when it is absent. The expectations above have already
  // run, and a failure among them still counts.
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << "no renderer bundle";
  const auto checked = VRMModelCheck::checkFile(sample);
  ASSERT_TRUE(checked.ok()) << logText(checked.error());
  EXPECT_EQ(checked->meta.authors, std::vector<std::string>{"The kanvel authors"});
}

TEST(VRMModelCheck, EveryReasonReadsInBothLanguages) {
  // The expectations below pick entries by index: 8 is the single texture, 9 the texture total, 10
  // the 4096 trailing bytes, 14 the zero-filled accessors and 15 the trailing gigabyte. Add new
  // entries at the end, or those indices shift.
  const VRMModelRefusal refusals[] = {
      {VRMModelProblem::unreadable}, {VRMModelProblem::notGLB}, {VRMModelProblem::truncated},
      {VRMModelProblem::damaged}, {VRMModelProblem::jsonTooLarge}, {VRMModelProblem::jsonTooDeep},
      {VRMModelProblem::invalidJSON}, {VRMModelProblem::noVRMExtension},
      {VRMModelProblem::textureTooLarge, 16384, 12000, 0}, {VRMModelProblem::texturesTooLarge, 0, 0, 5ull << 30},
      {VRMModelProblem::trailingBytes, 0, 0, 0, 4096}, {VRMModelProblem::externalFile},
      {VRMModelProblem::textureUnsupported}, {VRMModelProblem::textureUndecodable},
      {VRMModelProblem::accessorsTooLarge, 0, 0, 0, 4800000000ull}, {VRMModelProblem::trailingBytes, 0, 0, 0, 1ull << 30}};
  for (const char* language : {"en", "ja"}) {
    // The override outlives the loop and would leak into later tests, so it is cleared at the end.
    // The loop uses EXPECT and not ASSERT, which lets a failing text still reach that reset.
    L10n::setOverrideLocale(std::string(language));
    for (const VRMModelRefusal& refusal : refusals) {
      const std::string text = describe(refusal);
      // The text may hold neither a raw translation key nor a percent sign, which would be the
      // trace of a placeholder left unfilled.
      EXPECT_EQ(text.find("vrm.check."), std::string::npos) << language << ": " << logText(refusal);
      EXPECT_EQ(text.find('%'), std::string::npos) << language << ": " << text;
    }
    EXPECT_NE(describe(refusals[8]).find("16384 × 12000"), std::string::npos) << describe(refusals[8]);
    EXPECT_NE(describe(refusals[8]).find("8192 × 8192"), std::string::npos) << describe(refusals[8]);
    // 5 GiB is shown as 5120 MB, since the divisor is 1024 × 1024.
    EXPECT_NE(describe(refusals[9]).find("5120"), std::string::npos) << describe(refusals[9]);
    EXPECT_NE(describe(refusals[10]).find("4096"), std::string::npos) << describe(refusals[10]);
    // 4,800,000,000 / 1,048,576 is 4577.6, and the text must show it rounded down.
    EXPECT_NE(describe(refusals[14]).find("4577"), std::string::npos) << describe(refusals[14]);
    EXPECT_NE(describe(refusals[14]).find("256"), std::string::npos) << describe(refusals[14]);
    // The same refusal adapts its unit: 4096 trailing bytes are shown as 4096, while a gigabyte of
    // them reads as 1024 MB.
    EXPECT_NE(describe(refusals[15]).find("1024 MB"), std::string::npos) << describe(refusals[15]);
    // Counts read with their thousands apart, sizes in MB, each with its bound.
    using Part = VRMGeometryPart;
    // The parts are listed by hand, so a part added to the enum is covered here only once it is
    // added to this list too.
    for (const Part part : {Part::nodes, Part::nodeDepth, Part::meshes, Part::primitives, Part::vertices, Part::vertexBytes,
                            Part::morphTargets, Part::morphTargetBytes, Part::joints, Part::memory}) {
      // These three parts are sizes and are shown in MB; the others are plain counts. The flag
      // selects the sample number as well as the way the bound is expected to be written.
      const bool bytes = part == Part::vertexBytes || part == Part::morphTargetBytes || part == Part::memory;
      VRMModelRefusal refusal{VRMModelProblem::geometryTooLarge};
      refusal.geometryPart = part;
      // 3 GiB must read as 3072, and the count 600000 as "600,000".
      refusal.count = bytes ? 3ull << 30 : 600000;
      const std::string text = describe(refusal);
      EXPECT_EQ(text.find("vrm.check."), std::string::npos) << language << ": " << logText(refusal);
      EXPECT_EQ(text.find('%'), std::string::npos) << language << ": " << text;
      EXPECT_NE(text.find(bytes ? "3072" : "600,000"), std::string::npos) << language << ": " << text;
      const uint64_t bound = VRMModelCheck::geometryBound(part);
      std::string shownBound = std::to_string(bytes ? bound >> 20 : bound);
      // Inserts commas from the right, so the positions still to be visited do not move. "1234567"
      // becomes "1234,567" and then "1,234,567". The strict comparison with 3 stops "600000" at
      // "600,000" instead of putting a comma in front, and sizes skip the loop altogether.
      for (std::size_t at = shownBound.size(); !bytes && at > 3; at -= 3) shownBound = shownBound.substr(0, at - 3) + "," + shownBound.substr(at - 3);
      EXPECT_NE(text.find(shownBound), std::string::npos) << language << ": " << text << " (" << shownBound << ")";
    }
  }
  L10n::setOverrideLocale(std::nullopt);
}

// Each of these reached the page's decoders unmeasured, and a picture of 16384² alone grew the web
// process to 5.9 GB: every spelling of a data address the engine accepts, WebP in every bitstream,
// and a picture under another picture's MIME type (the engine goes by the bytes).
TEST(VRMModelCheck, EveryPictureThePageCouldDecodeIsMeasuredWhereverAndHoweverItIsWritten) {
  using fixture::WebPKind;
  // A side of 30000 is well past the side bound, so each spelling that is understood must end in a
  // refusal carrying this size.
  const std::string huge = png(30000);
  const std::string encoded = fixture::base64(huge);
  std::string lineBroken;
  // Breaks the base64 text after every 16 characters with a carriage return and line feed, which a
  // decoder has to skip rather than reject.
  for (std::size_t i = 0; i < encoded.size(); ++i) lineBroken += encoded.substr(i, 1) + (i % 16 == 15 ? "\r\n" : "");
  struct Case { const char* what; std::string model; int64_t width; int64_t height; };
  // Expecting the exact width and height shows that the address was decoded and the header read,
  // not that the model was refused for its odd spelling. Lossy and lossless WebP store each side
  // in 14 bits, so their cases use 16383 and 16384, the largest they can hold; the extended form
  // has room for 30000.
  const Case cases[] = {
      {";base64", withImageAt("data:image/png;base64," + encoded), 30000, 30000},
      {";BASE64", withImageAt("data:image/png;BASE64," + encoded), 30000, 30000},
      {"; base64", withImageAt("data:image/png; base64," + encoded), 30000, 30000},
      {"DATA:", withImageAt("DATA:image/png;base64," + encoded), 30000, 30000},
      {"line-broken base64", withImageAt("data:image/png;base64," + lineBroken), 30000, 30000},
      {"percent-encoded base64", withImageAt("data:image/png;base64," + percentEncoded(encoded)), 30000, 30000},
      {"percent-encoded bytes", withImageAt("data:image/png," + percentEncoded(huge)), 30000, 30000},
      {"labelled a JPEG", withImageAt("data:image/jpeg;base64," + encoded), 30000, 30000},
      {"in a buffer of a data address", withImageInBufferAt("data:application/octet-stream;Base64," + encoded, huge.size()),
       30000, 30000},
      {"lossy WebP", fixture::withImages(fixture::document(), {{fixture::webpHeader(WebPKind::lossy, 16383, 16383), "image/webp"}}),
       16383, 16383},
      {"lossless WebP", fixture::withImages(fixture::document(), {{fixture::webpHeader(WebPKind::lossless, 16384, 64), ""}}),
       16384, 64},
      {"extended WebP", fixture::withImages(fixture::document(), {{fixture::webpHeader(WebPKind::extended, 30000, 30000), "image/webp"}}),
       30000, 30000},
      {"a PNG labelled WebP", fixture::withImages(fixture::document(), {{huge, "image/webp"}}), 30000, 30000},
  };
  for (const Case& c : cases) {
    const auto result = VRMModelCheck::checkBytes(c.model);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error(), (VRMModelRefusal{VRMModelProblem::textureTooLarge, c.width, c.height, 0})) << c.what << ": " << logText(result.error());
  }
  // The same spellings of a picture the stage draws are measured and taken.
  const auto small = VRMModelCheck::checkBytes(withImageAt("data:image/png;BASE64," + fixture::base64(png(512))));
  // The counterpart of the table: an unusual spelling is no reason to refuse a picture whose size
  // is within the bounds.
  ASSERT_TRUE(small.ok()) << logText(small.error());
  EXPECT_EQ(small->largestTextureSide, 512);
}

// Four reasons are kept apart here: bytes of no supported picture kind, data that cannot be
// decoded or measured, a picture that lies outside the file, and a description whose own
// references do not hold.
TEST(VRMModelCheck, APictureThePageCannotDecodeOrTheCheckCannotMeasureRefusesTheModel) {
  nlohmann::json noSource = fixture::document();
  // An empty image object has neither an address nor a buffer view.
  noSource["images"] = {nlohmann::json::object()};
  nlohmann::json missingImage = fixture::document();
  missingImage["images"] = {{{"uri", "data:image/png;base64," + fixture::base64(png(64))}}};
  // The image itself is sound and is number 0; the texture asks for number 3. The dangling
  // reference is therefore the one thing wrong.
  missingImage["textures"] = {{{"source", 3}}};
  struct Case { const char* what; std::string model; VRMModelProblem problem; };
  // The PNG cut to 20 bytes ends right after its width, so the height cannot be read although the
  // signature is whole. The 64 letters labelled a PNG have no such signature and are therefore
  // unsupported, not undecodable.
  const Case cases[] = {
      {"a GIF", fixture::withImages(fixture::document(), {{"GIF89a" + std::string(40, '\x01'), "image/gif"}}), VRMModelProblem::textureUnsupported},
      {"a KTX2 texture", fixture::withImages(fixture::document(), {{"\xABKTX 20\xBB\r\n\x1a\n" + std::string(60, '\x01'), "image/ktx2"}}),
       VRMModelProblem::textureUnsupported},
      {"bytes labelled a PNG", fixture::withImages(fixture::document(), {{std::string(64, 'x'), "image/png"}}), VRMModelProblem::textureUnsupported},
      {"a data address of text", withImageAt("data:text/plain,hello"), VRMModelProblem::textureUnsupported},
      {"bad base64", withImageAt("data:image/png;base64,@@@@"), VRMModelProblem::textureUndecodable},
      {"a data address without a comma", withImageAt("data:image/png;base64"), VRMModelProblem::textureUndecodable},
      {"a PNG cut in its header", fixture::withImages(fixture::document(), {{png(64).substr(0, 20), "image/png"}}),
       VRMModelProblem::textureUndecodable},
      {"a picture of no pixels", fixture::withImages(fixture::document(), {{fixture::pngHeader(0, 0), "image/png"}}),
       VRMModelProblem::textureUndecodable},
      {"a picture in another file", withImageAt("textures/skin.png"), VRMModelProblem::externalFile},
      {"a picture on the network", withImageAt("https://example.com/skin.png"), VRMModelProblem::externalFile},
      // The page's loader takes an address that does not begin "data:" for a file name.
      {"a data address after a space", withImageAt(" data:image/png;base64," + fixture::base64(png(64))), VRMModelProblem::externalFile},
      {"an image with no source", fixture::glb(noSource.dump()), VRMModelProblem::damaged},
      {"a texture of a missing image", fixture::glb(missingImage.dump()), VRMModelProblem::damaged},
  };
  for (const Case& c : cases) {
    const auto result = VRMModelCheck::checkBytes(c.model);
    ASSERT_FALSE(result.ok()) << c.what;
    // Compares the problem alone, since none of these refusals has a size to report.
    EXPECT_EQ(result.error().problem, c.problem) << c.what << ": " << logText(result.error());
  }
}

// A buffer the page would fetch from elsewhere, zeros the page allocates for a declared count, and
// bytes past the container's end (copied whole into the user's folder) are all sizes no part of the
// file holds.
TEST(VRMModelCheck, SizesTheFileDoesNotHoldAreRefused) {
  const nlohmann::json base = fixture::document();
  const uint64_t bound = VRMModelCheck::kMaxZeroFilledAccessorBytes;
  const uint64_t hundredMiB = 100ull << 20;
  // Each view fits the 64-byte buffer by itself. The model is refused because both claim the same
  // bytes, which would let a small file stand for any multiple of its size.
  const nlohmann::json overlapping = {{"buffers", {{{"byteLength", 64}}}},
                                      {"bufferViews", {{{"buffer", 0}, {"byteLength", 64}}, {{"buffer", 0}, {"byteLength", 64}}}}};
  std::string trailing = fixture::model();
  // The length in the container header is left as it was, unlike in withChunk, so these 4096 bytes
  // lie after the declared end.
  trailing += std::string(4096, '\0');
  struct Case { const char* what; std::string model; VRMModelRefusal refusal; };
  // Three accessors of 6,553,600 elements at 16 bytes are 100 MiB each, and the refusal must give
  // their sum. A count of 2^60 at 64 bytes is 2^66, which would wrap to 0 in 64 bits, so the
  // expected size is the largest value instead.
  const Case cases[] = {
      {"a buffer of 4 GiB in another file", with(base, {{"buffers", {{{"uri", "huge.bin"}, {"byteLength", 4ull << 30}}}}}),
       {VRMModelProblem::externalFile}},
      {"a buffer on the network", with(base, {{"buffers", {{{"uri", "https://example.com/b.bin"}, {"byteLength", 8}}}}}),
       {VRMModelProblem::externalFile}},
      {"400,000,000 positions of zeros", with(base, {{"accessors", {zeroFilledAccessor(400000000)}}}),
       {VRMModelProblem::accessorsTooLarge, 0, 0, 0, 4800000000ull}},
      {"three accessors of 100 MiB", with(base, {{"accessors", {zeroFilledAccessor(hundredMiB / 16, "VEC4"), zeroFilledAccessor(hundredMiB / 16, "VEC4"),
                                                                 zeroFilledAccessor(hundredMiB / 16, "VEC4")}}}),
       {VRMModelProblem::accessorsTooLarge, 0, 0, 0, 3 * hundredMiB}},
      {"a count past any size", with(base, {{"accessors", {zeroFilledAccessor(1ull << 60, "MAT4")}}}),
       {VRMModelProblem::accessorsTooLarge, 0, 0, 0, std::numeric_limits<uint64_t>::max()}},
      {"zeros of no known type", with(base, {{"accessors", {zeroFilledAccessor(16, "VEC5")}}}), {VRMModelProblem::damaged}},
      {"views over the same bytes twice", with(base, overlapping), {VRMModelProblem::damaged}},
      {"4 KiB after the container's end", trailing, {VRMModelProblem::trailingBytes, 0, 0, 0, 4096}},
  };
  for (const Case& c : cases) {
    const auto result = VRMModelCheck::checkBytes(c.model);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error(), c.refusal) << c.what << ": " << logText(result.error());
  }
  // Zeros up to the bound, and the sparse accessors that ask for them, are what real models carry.
  nlohmann::json sparse = zeroFilledAccessor(bound / 16, "VEC4");
  // The one replaced element needs a 4-byte index from the first view and a 16-byte value from the
  // second, which makes up the 20-byte buffer. The views lie side by side, as overlapping ones
  // would be refused.
  sparse["sparse"] = {{"count", 1}, {"indices", {{"bufferView", 0}, {"componentType", 5125}}}, {"values", {{"bufferView", 1}}}};
  const auto atTheBound = VRMModelCheck::checkBytes(
      with(base, {{"buffers", {{{"byteLength", 20}}}},
                  {"bufferViews", {{{"buffer", 0}, {"byteLength", 4}}, {{"buffer", 0}, {"byteOffset", 4}, {"byteLength", 16}}}},
                  {"accessors", {sparse}}}));
  EXPECT_TRUE(atTheBound.ok()) << logText(atTheBound.error());
}

TEST(VRMModelCheck, BytesPastTheEndOfAFileAreRefusedWithoutReadingThem) {
  TempDir dir;
  const std::string model = fixture::model();
  // The stream has to be closed before the file is resized, which the end of this statement sees
  // to.
  std::ofstream(dir / "padded.vrm", std::ios::binary) << model;
  // A gigabyte of nothing, as a sparse file: the check must not read it to refuse it.
  std::filesystem::resize_file(dir / "padded.vrm", model.size() + (1ull << 30));
  const auto result = VRMModelCheck::checkFile(dir / "padded.vrm");
  ASSERT_FALSE(result.ok());
  // The trailing size is the file's size less the container's declared length, so it can be known
  // without touching the padding.
  EXPECT_EQ(result.error(), (VRMModelRefusal{VRMModelProblem::trailingBytes, 0, 0, 0, 1ull << 30}));
}

// The page keeps a texture for each image and sampler a texture names: one 8192² picture sampled
// three ways is three textures of 256 MiB on the GPU.
TEST(VRMModelCheck, APictureCountsOnceForEachWayTheTexturesSampleIt) {
  const uint64_t side8k = 8192ull * 8192 * 4;
  nlohmann::json description = fixture::document();
  // The samplers differ in a single setting, and that is enough to make them separate ways of
  // sampling.
  description["samplers"] = {{{"wrapS", 33071}}, {{"wrapS", 10497}}, {{"wrapS", 33648}}};
  description["textures"] = {{{"source", 0}, {"sampler", 0}}, {{"source", 0}, {"sampler", 1}}, {{"source", 0}, {"sampler", 2}}};
  // The file holds one picture, yet the count is 3 × 256 MiB = 768 MiB. It equals the total of
  // three separate pictures of this size and is refused in the same way.
  const auto threeWays = VRMModelCheck::checkBytes(fixture::withImages(description, {{png(8192), "image/png"}}));
  ASSERT_FALSE(threeWays.ok());
  EXPECT_EQ(threeWays.error(), (VRMModelRefusal{VRMModelProblem::texturesTooLarge, 0, 0, 3 * side8k}));

  // Three textures that agree in both image and sampler share one decoded copy, so the total falls
  // back to 256 MiB.
  description["textures"] = {{{"source", 0}, {"sampler", 1}}, {{"source", 0}, {"sampler", 1}}, {{"source", 0}, {"sampler", 1}}};
  const auto oneWay = VRMModelCheck::checkBytes(fixture::withImages(description, {{png(8192), "image/png"}}));
  ASSERT_TRUE(oneWay.ok()) << logText(oneWay.error());
  EXPECT_EQ(oneWay->decodedTextureBytes, side8k);

  // A texture with a WebP alternative (EXT_texture_webp) may decode either picture: both count.
  description["textures"] = {{{"source", 0}, {"extensions", {{"EXT_texture_webp", {{"source", 1}}}}}}};
  const auto alternatives = VRMModelCheck::checkBytes(fixture::withImages(
      description, {{png(4096), "image/png"}, {fixture::webpHeader(fixture::WebPKind::lossy, 4096, 4096), "image/webp"}}));
  ASSERT_TRUE(alternatives.ok()) << logText(alternatives.error());
  EXPECT_EQ(alternatives->decodedTextureBytes, 2 * 4096ull * 4096 * 4);
}

// Opening a pipe for reading waits for a writer; the check did so on the main thread, and the window
// froze for as long.
TEST(VRMModelCheck, APipeOrADeviceNamedLikeAModelIsRefusedWithoutWaiting) {
  TempDir dir;
  const auto pipe = dir / "pipe.vrm";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The check runs on another thread so that this one can give up after 30 seconds.
  auto checked = std::async(std::launch::async, [&] { return VRMModelCheck::checkFile(pipe); });
  // A future from std::async waits for its task when it is destroyed. Without a writer to release
  // the blocked check, leaving the test on failure would itself hang.
  if (checked.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Lets the check go on, so that the test fails instead of hanging.
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    // With O_NONBLOCK, opening the write end fails at once when nobody is reading, so the
    // descriptor may be negative and must not be closed then.
    if (writer >= 0) ::close(writer);
    FAIL() << "the check waited for a writer to the pipe";
  }
  EXPECT_EQ(checked.get().error().problem, VRMModelProblem::unreadable);
  // /dev/zero never reaches an end, so it has to be refused for its kind and not by reading it
  // through.
  EXPECT_EQ(VRMModelCheck::checkFile("/dev/zero").error().problem, VRMModelProblem::unreadable);
}

namespace {

// The sizes this refusal does not use keep their defaults. They matter because the tests compare
// whole refusals.
VRMModelRefusal geometryRefusal(VRMGeometryPart part, uint64_t count) {
  VRMModelRefusal refusal{VRMModelProblem::geometryTooLarge};
  refusal.geometryPart = part;
  refusal.count = count;
  return refusal;
}

}  // namespace

// Each of these small files passed the check and took the page's process to gigabytes (measured
// in the real engine: 2.7, 5.3 and 2.9 GB), and did so again at every start.
TEST(VRMModelCheck, SmallFilesOfWhatThePageWouldBuildGigabytesOfAreRefusedWithTheirReason) {
  // The largest allowed file size is part of each case. It keeps the point of the test true: the
  // models must stay small on disk, however much they declare.
  struct Case { const char* what; std::string model; uint64_t largestFile; VRMModelRefusal refusal; };
  // 2,000 meshes drawing 100,000 vertices each count as 200,000,000, although they share one view.
  // The empty nodes come to 600,001 because the fixture adds one of its own to the number asked
  // for.
  const Case cases[] = {
      {"2,000 meshes, each an accessor of its own over one 1.2 MB view", fixture::accessorsOverOneView(), 2u << 20,
       geometryRefusal(VRMGeometryPart::vertices, 2000ull * 100000)},
      {"10,000 meshes with 8 morph targets each", fixture::meshesWithMorphTargets(), 4u << 20,
       geometryRefusal(VRMGeometryPart::meshes, 10000)},
      {"600,000 empty nodes", fixture::emptyNodes(), 8u << 20, geometryRefusal(VRMGeometryPart::nodes, 600001)},
  };
  for (const Case& c : cases) {
    EXPECT_LT(c.model.size(), c.largestFile) << c.what;
    const auto result = VRMModelCheck::checkBytes(c.model);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error(), c.refusal) << c.what << ": " << logText(result.error());
  }
  // The first of them fits the bound on mesh objects: it is the vertices they draw that refuse it.
  EXPECT_LE(2000u, VRMModelCheck::geometryBound(VRMGeometryPart::meshes));
}

// Guards against bounds that are too tight: a large but ordinary model has to pass, with figures
// that can be worked out by hand from what it contains.
TEST(VRMModelCheck, AModelOfVRoidStudiosSizePassesWithItsGeometryCountedAsThePageBuildsIt) {
  const std::string model = fixture::realisticModel();
  EXPECT_GT(model.size(), 20u << 20);
  const auto result = VRMModelCheck::checkBytes(model);
  ASSERT_TRUE(result.ok()) << logText(result.error());
  const VRMGeometry& geometry = result->geometry;
  EXPECT_EQ(geometry.nodes, 221u);
  EXPECT_EQ(geometry.nodeDepth, 11u);
  EXPECT_EQ(geometry.meshes, 20u);
  EXPECT_EQ(geometry.primitives, 20u);
  EXPECT_EQ(geometry.vertices, 100006u);
  // Positions, normals, texture coordinates, joints and weights (68 bytes a vertex with the indices).
  EXPECT_EQ(geometry.vertexBytes, 100006u * 68);
  EXPECT_EQ(geometry.morphTargets, 50u);
  // 10,000 vertices × 2 attributes (positions and normals) × 16 bytes × 50 targets make 16,000,000
  // bytes. Each vector counts as four floats here, not three.
  EXPECT_EQ(geometry.morphTargetBytes, 10000u * 2 * 16 * 50);
  // Joints count once for each mesh bound to them: 20 meshes with 200 joints make 4,000, even
  // though there are just 221 nodes.
  EXPECT_EQ(geometry.joints, 20u * 200);
  // Each skinned mesh's joint indices, remapped in the page and again on the GPU.
  EXPECT_EQ(geometry.copiedBytes, 100006u * 8 * 2);
  EXPECT_EQ(geometry.fileBytes, model.size());
  // An ordinary model should lie far from the memory bound, so the estimate must stay below a
  // quarter of it and not merely pass.
  EXPECT_LT(VRMModelCheck::estimatedPageBytes(geometry), VRMModelCheck::geometryBound(VRMGeometryPart::memory) / 4);

  // Twice as many vertices, a face of twice the morph targets, and a thousand joints still pass.
  const auto larger = VRMModelCheck::checkBytes(fixture::realisticModel({20000, 120000, 18, 3334, 100, 1000}));
  EXPECT_TRUE(larger.ok()) << logText(larger.error());
}

namespace {

// A mesh of one triangle's worth of positions.
std::size_t smallMesh(fixture::ModelBuilder& model) {
  // Returns the index of the mesh, which nodes then name. Three positions are next to nothing, so
  // a test that repeats the mesh reaches its own bound before one on vertices or memory.
  return model.mesh({{{"attributes", {{"POSITION", model.filledAccessor(3)}}}}});
}

std::string chainOfNodes(std::size_t depth) {
  fixture::ModelBuilder model;
  std::optional<std::size_t> parent;
  // Each new node becomes the parent of the next, and the first has none. The depth therefore
  // equals the number of rounds: three rounds nest three nodes.
  for (std::size_t n = 0; n < depth; ++n) parent = model.node(nlohmann::json::object(), parent);
  return model.build();
}

std::string nodesNamingOneMesh(std::size_t nodes) {
  fixture::ModelBuilder model;
  const std::size_t mesh = smallMesh(model);
  // The file describes the mesh once, but every node naming it counts as a mesh object of its own.
  for (std::size_t n = 0; n < nodes; ++n) model.node({{"mesh", mesh}});
  return model.build();
}

std::string primitivesOfOneMesh(std::size_t primitives) {
  fixture::ModelBuilder model;
  const std::size_t position = model.filledAccessor(3);
  nlohmann::json list = nlohmann::json::array();
  // The primitives share one accessor, so their number grows while the stored data stays at three
  // positions.
  for (std::size_t p = 0; p < primitives; ++p) list.push_back({{"attributes", {{"POSITION", position}}}});
  model.node({{"mesh", model.mesh(list)}});
  return model.build();
}

// One mesh of `vertices` drawn `instances` times through EXT_mesh_gpu_instancing.
std::string instancedMesh(uint64_t vertices, uint64_t instances) {
  fixture::ModelBuilder model;
  const std::size_t mesh = model.mesh({{{"attributes", {{"POSITION", model.filledAccessor(vertices)}}}}});
  // The length of the TRANSLATION accessor sets the number of instances, and the vertices drawn
  // are the product: 1000 vertices with 5 translations count as 5000.
  model.node({{"mesh", mesh},
              {"extensions", {{"EXT_mesh_gpu_instancing", {{"attributes", {{"TRANSLATION", model.filledAccessor(instances)}}}}}}}});
  return model.build();
}

// One primitive of 65,536 vertices with `attributes` attributes of 1 MiB each besides its positions
// (768 KiB), and `targets` morph targets of positions and normals (2 MiB of morph texture each).
constexpr uint64_t kWideVertices = 65536;
constexpr uint64_t kWidePositionBytes = kWideVertices * 12;
std::string wideVertices(std::size_t attributes, std::size_t targets) {
  fixture::ModelBuilder model;
  nlohmann::json primitive{{"attributes", {{"POSITION", model.filledAccessor(kWideVertices)}}}};
  // The extra attributes read this one view, so the file grows by a line of JSON for each while
  // the page would build a buffer of 1 MiB for each.
  const std::size_t wide = model.view(kWideVertices * 16);
  // The number in the name keeps the keys distinct; a repeated key would overwrite the previous
  // attribute, and the count would stay at one.
  for (std::size_t a = 0; a < attributes; ++a) primitive["attributes"]["_EXTRA" + std::to_string(a)] = model.accessor(wide, kWideVertices, "VEC4");
  const std::size_t deltas = model.view(kWideVertices * 12);
  for (std::size_t t = 0; t < targets; ++t) {
    // The first push_back turns the missing "targets" into an array. With no targets the key is
    // never created, and the primitive is a plain one.
    primitive["targets"].push_back({{"POSITION", model.accessor(deltas, kWideVertices)}, {"NORMAL", model.accessor(deltas, kWideVertices)}});
  }
  model.node({{"mesh", model.mesh({primitive})}});
  return model.build();
}

// One skin and one mesh are shared by every node, so joints bound to meshes come to `meshes` ×
// `joints` while the file holds `joints` bones once.
std::string skinnedMeshes(std::size_t meshes, std::size_t joints) {
  fixture::ModelBuilder model;
  std::vector<std::size_t> bones;
  for (std::size_t j = 0; j < joints; ++j) bones.push_back(model.node());
  const std::size_t skin = model.skin(bones);
  const std::size_t mesh = smallMesh(model);
  for (std::size_t m = 0; m < meshes; ++m) model.node({{"mesh", mesh}, {"skin", skin}});
  return model.build();
}

}  // namespace

// Each bound holds where it is and not one further; which reason a model gets is the first bound it
// passes.
TEST(VRMModelCheck, EachBoundOnWhatThePageBuildsRefusesOneStepPastIt) {
  using Part = VRMGeometryPart;
  const auto bound = [](Part part) { return VRMModelCheck::geometryBound(part); };
  const uint64_t mib = 1u << 20;
  const uint64_t morphBytes = kWideVertices * 2 * 16;  // of each target
  // Each case holds a pair of models one step apart. The first must pass and the second must fail
  // with that part's own refusal, so a bound moved by one step, or hidden behind another, shows
  // up.
  struct Case { const char* what; std::string atBound; std::string pastIt; VRMModelRefusal refusal; };
  // Some steps are wider than one. Vertex buffers grow by 1 MiB on top of 768 KiB of positions, so
  // the passing model ends 256 KiB below the bound and the refused one 768 KiB above it. One more
  // instance adds 1000 vertices. For joints, 64 × 1024 passes and 65 × 1024 is refused.
  const Case cases[] = {
      {"nodes", fixture::emptyNodes(bound(Part::nodes) - 1), fixture::emptyNodes(bound(Part::nodes)),
       geometryRefusal(Part::nodes, bound(Part::nodes) + 1)},
      {"nodes nested", chainOfNodes(bound(Part::nodeDepth)), chainOfNodes(bound(Part::nodeDepth) + 1),
       geometryRefusal(Part::nodeDepth, bound(Part::nodeDepth) + 1)},
      {"mesh objects", nodesNamingOneMesh(bound(Part::meshes)), nodesNamingOneMesh(bound(Part::meshes) + 1),
       geometryRefusal(Part::meshes, bound(Part::meshes) + 1)},
      {"primitives", primitivesOfOneMesh(bound(Part::primitives)), primitivesOfOneMesh(bound(Part::primitives) + 1),
       geometryRefusal(Part::primitives, bound(Part::primitives) + 1)},
      {"vertices drawn by GPU instances", instancedMesh(1000, bound(Part::vertices) / 1000), instancedMesh(1000, bound(Part::vertices) / 1000 + 1),
       geometryRefusal(Part::vertices, bound(Part::vertices) + 1000)},
      {"vertex buffers", wideVertices(bound(Part::vertexBytes) / mib - 1, 0), wideVertices(bound(Part::vertexBytes) / mib, 0),
       geometryRefusal(Part::vertexBytes, bound(Part::vertexBytes) + kWidePositionBytes)},
      {"morph textures", wideVertices(0, bound(Part::morphTargetBytes) / morphBytes),
       wideVertices(0, bound(Part::morphTargetBytes) / morphBytes + 1),
       geometryRefusal(Part::morphTargetBytes, (bound(Part::morphTargetBytes) / morphBytes + 1) * morphBytes)},
      {"joints bound to meshes", skinnedMeshes(64, 1024), skinnedMeshes(65, 1024), geometryRefusal(Part::joints, 65u * 1024)},
  };
  for (const Case& c : cases) {
    const auto atBound = VRMModelCheck::checkBytes(c.atBound);
    EXPECT_TRUE(atBound.ok()) << c.what << ": " << (atBound ? "" : logText(atBound.error()));
    const auto pastIt = VRMModelCheck::checkBytes(c.pastIt);
    ASSERT_FALSE(pastIt.ok()) << c.what;
    EXPECT_EQ(pastIt.error(), c.refusal) << c.what << ": " << logText(pastIt.error());
  }
  // One primitive with more morph targets than the page's texture holds layers: the targets shared.
  fixture::ModelBuilder model;
  const std::size_t position = model.filledAccessor(3);
  nlohmann::json targets = nlohmann::json::array();
  // Counting up to and including the bound gives one target too many. All of them reuse the base
  // positions, so the number of targets is what refuses the model and not their size.
  for (uint64_t t = 0; t <= bound(Part::morphTargets); ++t) targets.push_back({{"POSITION", position}});
  model.node({{"mesh", model.mesh({{{"attributes", {{"POSITION", position}}}, {"targets", targets}}})}});
  EXPECT_EQ(VRMModelCheck::checkBytes(model.build()).error(), geometryRefusal(Part::morphTargets, bound(Part::morphTargets) + 1));

  // Below every bound on its own, vertex buffers and morph textures together would take the page
  // past what it gives a model.
  const auto together = VRMModelCheck::checkBytes(wideVertices(180, bound(Part::morphTargetBytes) / morphBytes));
  ASSERT_FALSE(together.ok());
  // Checks the part and that the count is past the bound, but not the exact estimate, so the
  // estimate's formula may change without breaking this test.
  EXPECT_EQ(together.error().geometryPart, Part::memory) << logText(together.error());
  EXPECT_GT(together.error().count, bound(Part::memory));
}

// The page's loader stalls or throws on each of these, after the old avatar was already let go.
TEST(VRMModelCheck, NodesMeshesSkinsAndAccessorsThatDoNotFitTogetherAreDamaged) {
  // Builds a model from a fresh builder that the given function fills. Inside this test the name
  // hides the `describe` that turns a refusal into text.
  const auto describe = [](const std::function<void(fixture::ModelBuilder&)>& make) {
    fixture::ModelBuilder model;
    make(model);
    return model.build();
  };
  struct Case { const char* what; std::string model; };
  // Where a number matters, a single rule is broken. Three positions need 36 bytes, so a view of
  // 24 is short. At offset 2 they would fit into 40 bytes but are not aligned to 4. With a stride
  // of 32 the last one ends at 64 + 12 = 76, past a view of 64.
  const Case cases[] = {
      {"a node with two parents", describe([](auto& m) { const auto a = m.node(); const auto b = m.node(); const auto c = m.node({}, a); m.description()["nodes"][b]["children"] = nlohmann::json::array({c}); })},
      {"a node inside its own subtree", describe([](auto& m) { const auto a = m.node(); const auto b = m.node({}, a); m.description()["nodes"][b]["children"] = nlohmann::json::array({a}); })},
      {"a node its own child", describe([](auto& m) { const auto a = m.node(); m.description()["nodes"][a]["children"] = nlohmann::json::array({a}); })},
      {"a child past the nodes", describe([](auto& m) { m.node({{"children", nlohmann::json::array({5})}}); })},
      {"a mesh past the meshes", describe([](auto& m) { m.node({{"mesh", 0}}); })},
      {"a skin past the skins", describe([](auto& m) { m.node({{"mesh", smallMesh(m)}, {"skin", 2}}); })},
      {"a joint past the nodes", describe([](auto& m) { m.skin({7}); })},
      {"an attribute past the accessors", describe([](auto& m) { m.node({{"mesh", m.mesh({{{"attributes", {{"POSITION", 9}}}}})}}); })},
      {"an accessor past its view", describe([](auto& m) { m.accessor(m.view(24), 3); })},
      {"an accessor off its components' alignment", describe([](auto& m) { m.accessor(m.view(40), 3, "VEC3", 5126, 2); })},
      {"an interleaved accessor past its view", describe([](auto& m) { m.accessor(m.view(64, 32), 3); })},
      {"a stride of 3", describe([](auto& m) { m.accessor(m.view(36, 3), 3, "SCALAR", 5121); })},
      {"morph targets without positions", describe([](auto& m) {
         const auto normal = m.filledAccessor(3);
         // The normals are valid and the target matches them. What is missing is the POSITION
         // attribute, in the primitive and in the target alike.
         m.node({{"mesh", m.mesh({{{"attributes", {{"NORMAL", normal}}}, {"targets", nlohmann::json::array({{{"NORMAL", normal}}})}}})}});
       })},
      {"a primitive without attributes", describe([](auto& m) { m.node({{"mesh", m.mesh({nlohmann::json::object()})}}); })},
      {"instancing without attributes", describe([](auto& m) {
         // The instance count comes from the attributes, so an empty set leaves no number of
         // instances to read.
         m.node({{"mesh", smallMesh(m)}, {"extensions", {{"EXT_mesh_gpu_instancing", {{"attributes", nlohmann::json::object()}}}}}});
       })},
  };
  for (const Case& c : cases) {
    const auto result = VRMModelCheck::checkBytes(c.model);
    ASSERT_FALSE(result.ok()) << c.what;
    // Compares the whole refusal, so "damaged" must come without a size, a part or a count.
    EXPECT_EQ(result.error(), VRMModelRefusal{VRMModelProblem::damaged}) << c.what << ": " << logText(result.error());
  }
  // A view's last element may end at the view's end, interleaved or not.
  EXPECT_TRUE(VRMModelCheck::checkBytes(describe([](auto& m) { m.accessor(m.view(36), 3); })).ok());
  // The last element starts at 16 + 2 × 32 = 80 and ends at 92, inside the 96 bytes. Asking for
  // three full strides after the offset would need 112 bytes and wrongly refuse the model.
  EXPECT_TRUE(VRMModelCheck::checkBytes(describe([](auto& m) { m.accessor(m.view(96, 32), 3, "VEC3", 5126, 16); })).ok());
}
