/*
 * Checks two steps that turn a picture's address into its size. The DataURI tests feed addresses
 * to data_uri::decode and compare the bytes it returns, or the empty optional where it must fail.
 * The PictureSize tests feed raw header bytes to picture::measureBytes and compare either the
 * format with width and height or the problem it reports. Most inputs are built by the fixture
 * helpers and then re-encoded, cut or patched, so no picture files are needed. Each table row
 * carries a name or its address, which a failure prints.
 */
#include "stage/DataURI.h"
#include "stage/PictureSize.h"

#include "support/VRMFixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace kanvel;
namespace fixture = kanvel::testing::vrm_fixture;

namespace {

// Writes every byte as "%" and two hex digits, even those that need no escape, so the decoder gets
// no plain characters at all. A byte 0x89 gives "%89": 0x89 >> 4 is 8 and 0x89 & 15 is 9.
std::string percentEncoded(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 up are negative, and shifting one would give a
    // negative index into kHex. The cast keeps both indexes within 0 to 15.
    const auto byte = static_cast<uint8_t>(c);
    text += '%';
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

}  // namespace

// Each spelling the web engine decodes to the same bytes; the check once read only the lower-case
// ";base64" one and took every other for plain text.
TEST(DataURI, DecodesEverySpellingTheWebEngineAccepts) {
  const std::string bytes = fixture::pngHeader(30000, 30000);
  const std::string encoded = fixture::base64(bytes);
  std::string spaced;
  // Puts a line break and a space after every eighth character, so the white space also falls
  // between groups of four and not only at the end.
  for (std::size_t i = 0; i < encoded.size(); ++i) spaced += std::string(1, encoded[i]) + (i % 8 == 7 ? "\n " : "");
  std::string unpadded = encoded;
  while (unpadded.back() == '=') unpadded.pop_back();
  struct Case { const char* what; std::string uri; };
  const Case cases[] = {
      {"lower case", "data:image/png;base64," + encoded},
      {"upper case", "data:image/png;BASE64," + encoded},
      {"mixed case", "data:image/png;Base64," + encoded},
      {"spaces before the mark", "data:image/png;  base64," + encoded},
      {"the scheme in capitals", "DATA:image/png;base64," + encoded},
      {"no type", "data:;base64," + encoded},
      {"another type", "data:image/jpeg;base64," + encoded},
      {"a parameter first", "data:image/png;charset=utf-8;base64," + encoded},
      {"white space in the data", "data:image/png;base64," + spaced},
      {"tabs and line breaks in the address", "data:ima\tge/png;bas\ne64," + encoded},
      {"spaces around the address", "  data:image/png;base64," + encoded + " \n"},
      {"no padding", "data:image/png;base64," + unpadded},
      {"percent-encoded base64", "data:image/png;base64," + percentEncoded(encoded)},
      {"a fragment after it", "data:image/png;base64," + encoded + "#frame"},
      {"percent-encoded bytes", "data:image/png," + percentEncoded(bytes)},
      {"percent-encoded, with a type parameter", "data:image/png;name=x.png," + percentEncoded(bytes)},
  };
  for (const Case& c : cases) {
    // isDataURI gets the address without its leading spaces, while decode below gets it whole and
    // has to trim it itself. For a row without leading spaces the substr starts at 0 and changes
    // nothing.
    EXPECT_TRUE(data_uri::isDataURI(std::string_view(c.uri).substr(c.uri.find_first_not_of(' ')))) << c.what;
    EXPECT_EQ(data_uri::decode(c.uri), bytes) << c.what;
  }
}

TEST(DataURI, ReadsPlainTextAndFailsWhereTheEngineFails) {
  // An empty optional means decode must fail; an empty string means it must succeed with no bytes,
  // as for "data:;base64,". "SGk" gives "Hi" without padding because three characters carry 18
  // bits, enough for two bytes, whereas the single "S" carries 6 bits and cannot fill one.
  struct Case { const char* uri; std::optional<std::string> bytes; };
  const Case cases[] = {
      {"data:,Hello%2C%20World", "Hello, World"},
      {"data:text/plain,100%", "100%"},          // a lone "%" stays
      {"data:text/plain,%zz%4", "%zz%4"},
      {"data:text/plain;base64x,SGk=", "SGk="},  // no mark: plain text
      {"data:;base64,SGk", "Hi"},
      {"data:;base64,SGk=", "Hi"},
      {"data:;base64,", ""},
      {"data:image/png;base64", std::nullopt},   // no comma
      {"data:;base64,S", std::nullopt},          // one character past a group
      {"data:;base64,SG=k", std::nullopt},       // padding inside
      {"data:;base64,SGk==", std::nullopt},
      {"data:;base64,@@@@", std::nullopt},
      {"image/png;base64,SGk=", std::nullopt},   // not a data address
  };
  for (const Case& c : cases) EXPECT_EQ(data_uri::decode(c.uri), c.bytes) << c.uri;
  // isDataURI only has to tell the scheme, in any case of letters; whether the rest can be decoded
  // is for decode to find out.
  EXPECT_FALSE(data_uri::isDataURI("textures/skin.png"));
  EXPECT_FALSE(data_uri::isDataURI("https://example.com/skin.png"));
  EXPECT_TRUE(data_uri::isDataURI("Data:,x"));
}

TEST(PictureSize, ReadsTheSizeOfEachKindFromItsBytes) {
  using picture::Format;
  using fixture::WebPKind;
  // Most rows use unequal sides, so swapped width and height would show; JPEG stores the height
  // first. 16383 is the largest side that the 14 bits of a lossy WebP hold. Lossless WebP stores
  // each side less one, so 16384 still fits its 14 bits.
  struct Case { const char* what; std::string bytes; picture::Measured measured; };
  const Case cases[] = {
      {"PNG", fixture::pngHeader(30000, 20000), {Format::png, 30000, 20000}},
      {"JPEG after an application segment", fixture::jpegHeader(9000, 512), {Format::jpeg, 9000, 512}},
      {"lossy WebP", fixture::webpHeader(WebPKind::lossy, 16383, 16383), {Format::webp, 16383, 16383}},
      {"lossless WebP", fixture::webpHeader(WebPKind::lossless, 16384, 2), {Format::webp, 16384, 2}},
      {"extended WebP", fixture::webpHeader(WebPKind::extended, 30000, 30000), {Format::webp, 30000, 30000}},
  };
  for (const Case& c : cases) {
    const auto measured = picture::measureBytes(c.bytes);
    // The value is read only after this check. ASSERT ends the whole test at the first row that
    // fails, so later rows are then not tried.
    ASSERT_TRUE(measured.ok()) << c.what;
    EXPECT_EQ(measured.value(), c.measured) << c.what;
  }
}

TEST(PictureSize, RefusesWhatItCannotMeasure) {
  using picture::Problem;
  std::string zeroWide = fixture::pngHeader(0, 64);
  std::string interFrame = fixture::webpHeader(fixture::WebPKind::lossy, 64, 64);
  // Byte 20 follows the 12-byte RIFF header and the 8-byte chunk header, so it is the first byte
  // of the VP8 frame tag. Its lowest bit is 0 for a key frame; 0x11 sets it. Only key frames carry
  // the size.
  interFrame[20] = '\x11';  // not a key frame
  std::string otherChunk = fixture::webpHeader(fixture::WebPKind::lossy, 64, 64);
  // Bytes 12 to 15 name the first chunk. The new name is also four characters long, so every later
  // offset stays the same.
  otherChunk.replace(12, 4, "ALPH");
  // unsupportedFormat is for bytes that match none of the known signatures, undecodable for a
  // known signature whose size cannot be read. A PNG cut to 20 bytes still has its width, in bytes
  // 16 to 19, but not its height, in bytes 20 to 23.
  struct Case { const char* what; std::string bytes; Problem problem; };
  const Case cases[] = {
      {"nothing", "", Problem::unsupportedFormat},
      {"a GIF", "GIF89a\x10\x00\x10\x00", Problem::unsupportedFormat},
      {"a BMP", "BM" + std::string(60, '\0'), Problem::unsupportedFormat},
      {"a KTX2 texture", "\xABKTX 20\xBB\r\n\x1a\n" + std::string(60, '\0'), Problem::unsupportedFormat},
      {"an AVIF picture", std::string("\0\0\0\x1c" "ftypavif", 12) + std::string(40, '\0'), Problem::unsupportedFormat},
      {"text", "iVBORw0KGgoAAAANSUhEUgAA", Problem::unsupportedFormat},
      {"a PNG signature alone", fixture::pngHeader(64, 64).substr(0, 8), Problem::undecodable},
      {"a PNG cut in its header", fixture::pngHeader(64, 64).substr(0, 20), Problem::undecodable},
      {"a PNG of no width", zeroWide, Problem::undecodable},
      {"a JPEG without a frame header", std::string("\xFF\xD8\xFF\xD9", 4), Problem::undecodable},
      {"a JPEG cut short", fixture::jpegHeader(64, 64).substr(0, 10), Problem::undecodable},
      {"a WebP cut short", fixture::webpHeader(fixture::WebPKind::lossy, 64, 64).substr(0, 22), Problem::undecodable},
      {"a WebP that begins with an inter frame", interFrame, Problem::undecodable},
      {"a WebP of an unknown first chunk", otherChunk, Problem::undecodable},
  };
  for (const Case& c : cases) {
    const auto measured = picture::measureBytes(c.bytes);
    ASSERT_FALSE(measured.ok()) << c.what;
    EXPECT_EQ(measured.error(), c.problem) << c.what;
  }
}
