/*
 * Exercises the path from a VRM model's metadata to its licence texts: a JSON dictionary becomes a
 * meta value with trimmed texts, optional flags and display fallbacks, and a prompt joins that
 * value to a path and a hash of the model file. The reader cases start one step earlier, from the
 * bytes of a GLB container, and expect the same mapping rules to hold for the metadata found
 * inside. Those containers are built in memory by a helper, so damaged ones can be made by
 * patching a good one.
 */
#include "stage/VRMLicensePrompt.h"
#include "stage/VRMMetaReader.h"
#include "stage/VRMModelMeta.h"

#include "settings/L10n.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kanvel;
using nlohmann::json;
using kanvel::testing::TempDir;

namespace {

// Builds a complete GLB: a 12-byte header, an 8-byte JSON chunk header, the padded JSON and a
// 12-byte binary chunk. For the text {} the padding gives 4 bytes, so the total is 12 + 8 + 4 + 12
// = 36. The JSON length sits at byte offset 12, right after the header, and the error cases rely
// on that when they patch it.
std::string glb(const std::string& jsonText, uint32_t version = 2) {
  // glTF wants chunks to end on 4-byte boundaries. Trailing spaces are legal JSON whitespace, so
  // the padding does not change what is parsed.
  std::string padded = jsonText;
  while (padded.size() % 4 != 0) padded += ' ';
  // GLB integers are little-endian. Shifting puts the lowest byte first whatever the host's byte
  // order: 2 becomes 02 00 00 00.
  auto u32 = [](uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
  };
  const std::string binChunk = u32(4) + u32(0x004E4942) + std::string(4, '\0');
  const auto total = static_cast<uint32_t>(12 + 8 + padded.size() + binChunk.size());
  // The JSON length counts the padding, so the binary chunk begins exactly where that length ends.
  return "glTF" + u32(version) + u32(total) + u32(static_cast<uint32_t>(padded.size())) + u32(0x4E4F534A) + padded + binChunk;
}

// Ties the locale override to a scope, so a failed ASSERT that returns early still clears it. The
// destructor clears the override instead of restoring an earlier one, so a nested instance would
// also end the outer one's effect.
struct EnglishTexts {
  EnglishTexts() { L10n::setOverrideLocale("en"); }
  ~EnglishTexts() { L10n::setOverrideLocale(std::nullopt); }
};

}  // namespace

TEST(VRMModelMeta, NothingSetReadsAsTheSameEmptyMeta) {
  EnglishTexts english;
  const VRMModelMeta empty;
  // Null, an array and a bare string must give a default meta just as an object without known keys
  // does. Name with a capital N counts as unknown, because keys are matched by case.
  for (const json& object : {json(), json::object(), json{{"unknown", 1}, {"Name", "x"}}, json::array({1}), json("text")}) {
    const VRMModelMeta meta = VRMModelMeta::fromJSObject(object);
    EXPECT_EQ(meta, empty) << object.dump();
    EXPECT_EQ(meta.displayName(), L10n::t("vrm.license.untitled"));
    EXPECT_EQ(meta.displayAuthors(), L10n::t("vrm.license.unknown_author"));
  }
  EXPECT_NE(empty.displayName(), "vrm.license.untitled") << "the key has a text";
  EXPECT_NE(empty.displayAuthors(), "vrm.license.unknown_author");
}

TEST(VRMModelMeta, TextsAreTrimmedAndOtherValuesTakeTheirTextualForm) {
  EnglishTexts english;
  // Numbers and booleans become text, while null and texts that are blank after trimming leave the
  // field unset, not set to an empty string.
  const VRMModelMeta meta = VRMModelMeta::fromJSObject(json{
      {"name", "  Alice\n"}, {"version", 2}, {"licenseUrl", 1.5}, {"contactInformation", nullptr},
      {"copyrightInformation", true}, {"thirdPartyLicenses", "   "}, {"commercialUssageName", " Allow "}});
  EXPECT_EQ(meta.name, "Alice");
  EXPECT_EQ(meta.displayName(), "Alice");
  EXPECT_EQ(meta.version, "2");
  EXPECT_EQ(meta.licenseUrl, "1.5");
  EXPECT_EQ(meta.contactInformation, std::nullopt);
  EXPECT_EQ(meta.copyrightInformation, "true");
  EXPECT_EQ(meta.thirdPartyLicenses, std::nullopt);
  EXPECT_EQ(meta.commercialUssageName, "Allow");
  // The fallback has to look at the trimmed name; testing the raw text would show a blank title
  // here.
  EXPECT_EQ(VRMModelMeta::fromJSObject(json{{"name", " \t "}}).displayName(), L10n::t("vrm.license.untitled"));
}

TEST(VRMModelMeta, AuthorsListWinsOverTheSingleAuthor) {
  struct Case { json object; std::vector<std::string> authors; std::string display; };
  // Entries are trimmed one by one and blank or null ones dropped, so four entries shrink to Ann
  // and Bo. The single author counts only when no list results, either because authors is not an
  // array or because it is empty.
  const Case cases[] = {
      {json{{"authors", {"Ann", " ", "Bo ", nullptr}}, {"author", "Solo"}}, {"Ann", "Bo"}, "Ann, Bo"},
      {json{{"authors", "Ann"}, {"author", "Solo"}}, {}, "Solo"},
      {json{{"authors", json::array()}, {"author", " Solo "}}, {}, "Solo"},
      {json{{"authors", {1, false}}}, {"1", "false"}, "1, false"},
  };
  for (const Case& c : cases) {
    const VRMModelMeta meta = VRMModelMeta::fromJSObject(c.object);
    EXPECT_EQ(meta.authors, c.authors) << c.object.dump();
    EXPECT_EQ(meta.displayAuthors(), c.display) << c.object.dump();
  }
}

TEST(VRMModelMeta, FlagsTable) {
  struct Case { json value; std::optional<bool> expected; };
  // Any non-zero number is true, including 0.5, which a conversion to int would turn into false.
  // Text, null and arrays leave the flag unset, so "true" in quotes grants nothing.
  const Case cases[] = {{true, true}, {false, false}, {0, false}, {2, true}, {0.5, true},
                        {"true", std::nullopt}, {nullptr, std::nullopt}, {json::array({true}), std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(VRMModelMeta::fromJSObject(json{{"allowRedistribution", c.value}}).allowRedistribution, c.expected) << c.value.dump();
  }
}

TEST(VRMModelMeta, AVRM0TitleNamesTheModel) {
  EXPECT_EQ(VRMModelMeta::fromJSObject(json{{"title", " Old Model "}}).name, "Old Model");
  // The title is only a fallback: with both keys present, name wins.
  EXPECT_EQ(VRMModelMeta::fromJSObject(json{{"title", "Old"}, {"name", "New"}}).name, "New");
}

TEST(VRMModelMeta, AVRM1MetaThatOmitsATermHasTheSchemaDefault) {
  // Defaults depend on metaVersion being "1" and fill only the terms left out, each with its
  // restrictive value. The two terms given here are looser than their defaults, so overwriting
  // them would show.
  const VRMModelMeta meta = VRMModelMeta::fromJSObject(json{{"metaVersion", "1"}, {"name", "M"}, {"commercialUsage", "corporation"},
                                                            {"allowRedistribution", true}});
  EXPECT_EQ(meta.avatarPermission, "onlyAuthor");
  EXPECT_EQ(meta.commercialUsage, "corporation") << "given terms stay";
  EXPECT_EQ(meta.allowRedistribution, true);
  EXPECT_EQ(meta.allowExcessivelyViolentUsage, false);
  EXPECT_EQ(meta.allowExcessivelySexualUsage, false);
  EXPECT_EQ(meta.allowPoliticalOrReligiousUsage, false);
  EXPECT_EQ(meta.allowAntisocialOrHateUsage, false);
  EXPECT_EQ(meta.creditNotation, "required");
  EXPECT_EQ(meta.modification, "prohibited");
  EXPECT_EQ(VRMModelMeta::fromJSObject(json{{"metaVersion", "0"}}).avatarPermission, std::nullopt) << "0.x has no such term";
}

TEST(VRMModelMeta, EqualDictionariesGiveEqualMetasAndPromptsAreDistinct) {
  const json object{{"name", "A"}, {"authors", {"x"}}, {"allowRedistribution", 0}};
  EXPECT_EQ(VRMModelMeta::fromJSObject(object), VRMModelMeta::fromJSObject(object));
  EXPECT_NE(VRMModelMeta::fromJSObject(object), VRMModelMeta::fromJSObject(json{{"name", "B"}}));
  // Both prompts come from identical arguments, so only the generated id can tell them apart.
  // Equality therefore means the same prompt, not the same model.
  const VRMLicensePrompt a = VRMLicensePrompt::make("user/current.vrm", std::nullopt, VRMModelMeta::fromJSObject(object));
  const VRMLicensePrompt b = VRMLicensePrompt::make("user/current.vrm", std::nullopt, VRMModelMeta::fromJSObject(object));
  EXPECT_NE(a, b);
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.id.size(), 36u);
  EXPECT_EQ(a.contentHash, "") << "no file";
}

TEST(VRMLicensePrompt, HashesTheModelFileAsLowerCaseHex) {
  TempDir dir;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the hash is taken.
  std::ofstream(dir / "m.vrm", std::ios::binary) << "abc";
  const VRMLicensePrompt prompt = VRMLicensePrompt::make("user/current.vrm", dir / "m.vrm", {});
  EXPECT_EQ(prompt.contentHash, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(prompt.path, "user/current.vrm");
  EXPECT_EQ(VRMLicensePrompt::contentHashOf(dir / "missing.vrm"), "");
  // On POSIX systems a folder can often be opened for reading and fails only at the first read, so
  // this takes a different route than the missing file.
  EXPECT_EQ(VRMLicensePrompt::contentHashOf(dir.path()), "") << "a folder cannot be read as a file";
}

TEST(VRMMetaReader, ReadsBothFormatsFromTheJSONChunk) {
  const std::string vrm1 = glb(R"({"asset":{"version":"2.0"},"extensions":{"VRMC_vrm":{"specVersion":"1.0","meta":
      {"name":"One","authors":["A"],"licenseUrl":"https://vrm.dev/licenses/1.0/","avatarPermission":"everyone"}}}})");
  // The JSON has no metaVersion of its own; the reader derives "1" from the VRMC_vrm extension and
  // "0" from VRM. The omitted modification term then gets its default, as it does for a plain
  // dictionary.
  const auto one = VRMMetaReader::readGLB(vrm1);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->metaVersion, "1");
  EXPECT_EQ(one->name, "One");
  EXPECT_EQ(one->avatarPermission, "everyone");
  EXPECT_EQ(one->modification, "prohibited");

  const std::string vrm0 = glb(R"({"extensions":{"VRM":{"meta":{"title":"Zero","author":"Z","allowedUserName":"OnlyAuthor",
      "commercialUssageName":"Disallow","violentUssageName":"Disallow","sexualUssageName":"Disallow","licenseName":"CC_BY"}}}})");
  const auto zero = VRMMetaReader::readGLB(vrm0);
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero->metaVersion, "0");
  EXPECT_EQ(zero->name, "Zero");
  EXPECT_EQ(zero->commercialUssageName, "Disallow");
  EXPECT_EQ(zero->licenseName, "CC_BY");
  // The 0.x allowedUserName is not carried over into the 1.0 permission field.
  EXPECT_EQ(zero->avatarPermission, std::nullopt);

  TempDir dir;
  std::ofstream(dir / "z.vrm", std::ios::binary) << vrm0;
  const auto fromFile = VRMMetaReader::readFile(dir / "z.vrm");
  ASSERT_TRUE(fromFile.ok());
  EXPECT_EQ(fromFile.value(), zero.value());
}

TEST(VRMMetaReader, RefusesWhatIsNotAVRMContainer) {
  std::string tooLarge = glb("{}");
  // Overwrites the little-endian JSON length with 00 00 90 00, which is 0x00900000. The container
  // really holds 36 bytes, so the size limit must be checked before the length is compared with
  // the data present, or the result would be truncated.
  tooLarge[12] = 0;
  tooLarge[13] = 0;
  tooLarge[14] = static_cast<char>(0x90);  // 9 MiB claimed
  tooLarge[15] = 0;
  std::string truncated = glb(R"({"extensions":{"VRM":{"meta":{}}}})");
  // Leaves the 20 header bytes and 10 bytes of JSON, while the chunk header still claims 36.
  truncated.resize(30);
  // Well-formed JSON, but nested 100 arrays deep; the reader's depth limit reports it as
  // invalidJSON.
  const std::string deep = glb(std::string(100, '[') + std::string(100, ']'));
  struct Case { std::string bytes; VRMMetaReadError error; };
  // The text padded with 20 spaces is longer than both headers together, so it fails for its
  // missing magic and not for its length. Valid JSON without a meta object is a separate error
  // from JSON that cannot be parsed.
  const Case cases[] = {
      {"", VRMMetaReadError::notGLB},
      {"glTF", VRMMetaReadError::notGLB},
      {glb("{}", 1), VRMMetaReadError::notGLB},
      {std::string("{\"asset\":{}}") + std::string(20, ' '), VRMMetaReadError::notGLB},
      {tooLarge, VRMMetaReadError::jsonTooLarge},
      {truncated, VRMMetaReadError::truncated},
      {glb("{not json"), VRMMetaReadError::invalidJSON},
      {deep, VRMMetaReadError::invalidJSON},
      {glb(R"({"asset":{"version":"2.0"}})"), VRMMetaReadError::noVRMMeta},
      {glb(R"({"extensions":{"VRM":{"meta":"text"}}})"), VRMMetaReadError::noVRMMeta},
  };
  for (const Case& c : cases) {
    const auto result = VRMMetaReader::readGLB(c.bytes);
    // Must stop the test here, since error() is meaningful only on a failed result.
    ASSERT_FALSE(result.ok()) << c.bytes.substr(0, 20);
    EXPECT_EQ(result.error(), c.error) << c.bytes.substr(0, 20);
  }
  TempDir dir;
  EXPECT_EQ(VRMMetaReader::readFile(dir / "missing.vrm").error(), VRMMetaReadError::unreadable);
  std::ofstream(dir / "t.vrm", std::ios::binary) << truncated;
  EXPECT_EQ(VRMMetaReader::readFile(dir / "t.vrm").error(), VRMMetaReadError::truncated);
}
