/*
 * Produces the random and hashed values of a PKCE login and the encoded text that carries them.
 * Random bytes are mapped to a verifier, whose SHA-256 digest becomes the challenge. Independently
 * of that, `formQuery` sorts key-value pairs and passes each name and value through
 * `percentEncode`. The functions share no mutable state.
 */
#include "vroidhub/VRoidHubPKCE.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/random.h>

namespace kanvel::vroidhub_pkce {
namespace {

constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
static_assert(kAlphabet.size() == 66);
constexpr size_t kVerifierLength = 64;

constexpr std::array<std::string_view, 13> kFixedOrder = {
    "response_type", "client_id", "redirect_uri", "scope",         "state",         "code_challenge", "code_challenge_method",
    "grant_type",    "code",      "code_verifier", "client_secret", "refresh_token", "token"};

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

bool systemRandom(uint8_t* bytes, size_t count) {
  size_t filled = 0;
  while (filled < count) {
    // The call may deliver fewer bytes than asked, so the loop continues behind those already
    // filled. An interrupted call is repeated; a zero result counts as failure, since it would
    // otherwise loop forever.
    const ssize_t got = getrandom(bytes + filled, count - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    filled += static_cast<size_t>(got);
  }
  return true;
}

std::optional<std::string> makeCodeVerifier(const RandomSource& random) {
  std::array<uint8_t, kVerifierLength> bytes{};
  if (!random || !random(bytes.data(), bytes.size())) return std::nullopt;
  std::string verifier;
  verifier.reserve(kVerifierLength);
  // The remainder picks the character: byte 70 gives 70 % 66 = 4, which is "e".
  for (const uint8_t byte : bytes) verifier += kAlphabet[byte % kAlphabet.size()];
  return verifier;
}

std::string makeCodeChallenge(std::string_view verifier) {
  std::array<guint8, 32> digest{};
  gsize length = digest.size();
  g_autoptr(GChecksum) checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(verifier.data()), static_cast<gssize>(verifier.size()));
  g_checksum_get_digest(checksum, digest.data(), &length);
  g_autofree gchar* base64 = g_base64_encode(digest.data(), length);
  std::string challenge;
  // The 32 digest bytes encode to 44 characters, the last being the "=" dropped here; "+" and "/"
  // are replaced because they have meanings of their own in URLs.
  for (const char* c = base64; *c != '\0'; ++c) {
    if (*c == '=') continue;
    challenge += *c == '+' ? '-' : *c == '/' ? '_' : *c;
  }
  return challenge;
}

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    // A plain `char` may be negative, which would break the shift and the table index below. "/"
    // is 0x2F and becomes "%2F".
    const auto byte = static_cast<unsigned char>(c);
    if (isUnreserved(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xf];
    }
  }
  return encoded;
}

std::string formQuery(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<const std::pair<std::string, std::string>*> ordered;
  // Repeated keys keep their given order. The pairs of a refresh, grant_type, refresh_token,
  // redirect_uri, come out as redirect_uri, grant_type, refresh_token.
  for (const std::string_view key : kFixedOrder) {
    for (const auto& pair : pairs) {
      if (pair.first == key) ordered.push_back(&pair);
    }
  }
  for (const auto& pair : pairs) {
    if (std::find(kFixedOrder.begin(), kFixedOrder.end(), pair.first) == kFixedOrder.end()) ordered.push_back(&pair);
  }
  std::string query;
  for (const auto* pair : ordered) {
    if (!query.empty()) query += '&';
    query += percentEncode(pair->first) + "=" + percentEncode(pair->second);
  }
  return query;
}

}  // namespace kanvel::vroidhub_pkce
