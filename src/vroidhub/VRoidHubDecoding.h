#pragma once

#include "vroidhub/VRoidHubRecords.h"

#include <optional>
#include <string_view>
#include <vector>

// Strict decoding of the service's JSON: a required field must be present, not null and of its JSON
// type; an optional one is absent when missing or null and fails the document when of another type;
// identifiers are strings, flags booleans, sizes integers that fit 64 bits; unknown keys are ignored.
// Any failure fails the whole document: none means "does not decode".
namespace kanvel::vroidhub_decoding {

std::optional<VRoidHubEnvelope<VRoidHubCurrentUser>> decodeAccountEnvelope(std::string_view text);
std::optional<VRoidHubEnvelope<std::vector<VRoidHubCharacterModel>>> decodeModelListEnvelope(std::string_view text);
std::optional<VRoidHubEnvelope<VRoidHubDownloadLicense>> decodeLicenseEnvelope(std::string_view text);

enum class RefreshTokenRule { required, optional };
std::optional<VRoidHubOAuthTokenResponse> decodeTokenResponse(std::string_view text, RefreshTokenRule rule);

// The envelope's error object alone, whatever its data: for replies outside 2xx.
std::optional<VRoidHubAPIErrorBody> decodeEnvelopeError(std::string_view text);

}  // namespace kanvel::vroidhub_decoding
