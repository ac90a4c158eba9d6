#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The pieces of the browser login that need no object: PKCE verifier and challenge, and the form
// encoding of queries and request bodies.
namespace kanvel::vroidhub_pkce {

// Fills the buffer with cryptographically secure bytes; false when the source fails.
using RandomSource = std::function<bool(uint8_t* bytes, size_t count)>;

// getrandom(2), waiting for the kernel's pool once at boot; no weaker source is ever used.
bool systemRandom(uint8_t* bytes, size_t count);

// 64 characters of the PKCE unreserved set ("A-Z a-z 0-9 - . _ ~"); none when the source fails.
std::optional<std::string> makeCodeVerifier(const RandomSource& random = systemRandom);

// Base64url without padding of the verifier's SHA-256 (43 characters).
std::string makeCodeChallenge(std::string_view verifier);

// Every byte but ASCII letters, digits and "-._~" as %XX (upper-case hex).
std::string percentEncode(std::string_view text);

// "application/x-www-form-urlencoded" of the pairs: the OAuth keys first in their fixed order
// (response_type, client_id, redirect_uri, scope, state, code_challenge, code_challenge_method,
// grant_type, code, code_verifier, client_secret, refresh_token, token), then the others as given.
std::string formQuery(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace kanvel::vroidhub_pkce
