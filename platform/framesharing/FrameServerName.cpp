/*
 * Builds a file name from a server name in one pass: each step copies a plain byte or a whole
 * checked UTF-8 character, or puts "_" for one byte, until input or room runs out.
 */
#include "platform/framesharing/FrameServerName.h"

#include "platform/files/AppPaths.h"

#include <cstdlib>

namespace kanvel::platform::frame_server_name {
namespace {

constexpr size_t kMaximumBytes = 64;

bool isPlainByte(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
         byte == '-' || byte == '_' || byte == '.';
}

// The length of the well-formed UTF-8 character of two or more bytes at `at`, or 0.
size_t multiByteCharacterLength(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  else return 0;
  // Keeps the reads of the following bytes below inside the text.
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  }
  const auto second = static_cast<unsigned char>(text[at + 1]);
  // Overlong forms, UTF-16 surrogates and code points above U+10FFFF are not characters.
  if (lead == 0xE0 && second < 0xA0) return 0;
  // ED A0 80 would decode to U+D800, the first surrogate.
  if (lead == 0xED && second >= 0xA0) return 0;
  if (lead == 0xF0 && second < 0x90) return 0;
  if (lead == 0xF4 && second >= 0x90) return 0;
  return length;
}

}  // namespace

std::string sanitised(std::string_view serverName) {
  std::string result;
  size_t at = 0;
  while (at < serverName.size()) {
    const auto byte = static_cast<unsigned char>(serverName[at]);
    std::string_view piece = "_";
    // A broken sequence costs one byte, so what follows is judged afresh: E2 41 gives "_A".
    size_t consumed = 1;
    if (isPlainByte(byte)) {
      piece = serverName.substr(at, 1);
    } else if (const size_t length = multiByteCharacterLength(serverName, at); length > 0) {
      piece = serverName.substr(at, length);
      consumed = length;
    }
    // A piece goes in whole or ends the name: at 63 bytes a two-byte character stops the loop,
    // even if a plain byte follows.
    if (result.size() + piece.size() > kMaximumBytes) break;
    result += piece;
    at += consumed;
  }
  if (result.empty()) return "kanvel";
  // Swaps one byte for another, so the length limit still holds; ".." becomes "_.".
  if (result.front() == '.') result.front() = '_';
  return result;
}

std::filesystem::path defaultFolder() { return files::runtimeDirectory(); }

}  // namespace kanvel::platform::frame_server_name
