// Every decoder either yields a whole record or refuses; none crashes, and the derived values of any
// decoded model can always be computed.
#include "vroidhub/VRoidHubDecoding.h"
#include "vroidhub/VRoidHubTokenStore.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kanvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vroidhub_decoding::decodeAccountEnvelope(text);
  vroidhub_decoding::decodeLicenseEnvelope(text);
  vroidhub_decoding::decodeEnvelopeError(text);
  vroidhub_decoding::decodeTokenResponse(text, vroidhub_decoding::RefreshTokenRule::required);
  const auto optional = vroidhub_decoding::decodeTokenResponse(text, vroidhub_decoding::RefreshTokenRule::optional);
  const auto required = vroidhub_decoding::decodeTokenResponse(text, vroidhub_decoding::RefreshTokenRule::required);
  if (required && !optional) std::abort();  // the stricter rule never accepts more
  VRoidHubTokenStore::decodeDocument(std::string(text));
  if (auto list = vroidhub_decoding::decodeModelListEnvelope(text); list && list->data) {
    for (const auto& model : *list->data) {
      if (model.displayName().empty() && !model.id.empty()) std::abort();
      if (model.portraitImage) (void)model.portraitImage->thumbnailURL();
    }
  }
  return 0;
}
