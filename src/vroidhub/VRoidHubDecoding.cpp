/*
 * Turns JSON reply text into the integration's records. Every public decoder goes through
 * document, which parses the text, runs a decode function over the top-level object and returns
 * the record only if the Reader is still ok. The envelope decoders add a layer for the fields
 * around the payload and leave the shape of "data" to a callback. Nested decode functions share
 * one Reader by reference, so a failure at any depth rejects the whole document.
 */
#include "vroidhub/VRoidHubDecoding.h"

#include "platform/text/BoundedJSON.h"

#include <limits>

namespace kanvel::vroidhub_decoding {
namespace {

using nlohmann::json;

// Reads fields of one document; the first failure sticks, so a decoder reads on and the caller
// checks `ok` once at the end.
struct Reader {
  // Goes from true to false and never back; once false, field() returns nullptr for every key.
  bool ok = true;

  // An absent key and an explicit JSON null both give nullptr and leave `ok` alone; only a
  // non-object or an earlier failure clears it. The pointer refers into the parsed document and is
  // valid only while that lives.
  const json* field(const json& object, const char* key) {
    if (!ok || !object.is_object()) {
      ok = false;
      return nullptr;
    }
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
  }

  std::optional<std::string> optionalString(const json& object, const char* key) {
    const json* value = field(object, key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) return fail<std::string>();
    return value->get<std::string>();
  }

  // A required key reads as the optional one, and its absence spoils the document.
  template <class T>
  T required(const json& object, const char* key, std::optional<T> value) {
    // The value has been read by now, so a wrong type has already cleared `ok`. This second lookup
    // catches the missing or null key that the optional read lets through.
    if (field(object, key) == nullptr) ok = false;
    // After a failure an empty T stands in so that decoding can go on; document discards the
    // result.
    return std::move(value).value_or(T{});
  }

  // An empty string counts as present and passes.
  std::string requiredString(const json& object, const char* key) {
    return required(object, key, optionalString(object, key));
  }

  std::optional<bool> optionalBool(const json& object, const char* key) {
    const json* value = field(object, key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_boolean()) return fail<bool>();
    return value->get<bool>();
  }

  // A number stored as floating point fails even when its value is whole.
  std::optional<int64_t> optionalInteger(const json& object, const char* key) {
    const json* value = field(object, key);
    if (value == nullptr) return std::nullopt;
    // The JSON library stores parsed non-negative integers as unsigned, so they need their own
    // range check: 9223372036854775808 is one past the int64_t maximum and fails here, where a
    // bare cast would make it negative.
    if (value->is_number_unsigned()) {
      const auto wide = value->get<uint64_t>();
      if (wide > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return fail<int64_t>();
      return static_cast<int64_t>(wide);
    }
    if (!value->is_number_integer()) return fail<int64_t>();
    return value->get<int64_t>();
  }

  // Zero and negative values pass; presence, type and range are all that is checked.
  int64_t requiredInteger(const json& object, const char* key) {
    return required(object, key, optionalInteger(object, key));
  }

  // The type check runs before `decode`, which gets this same Reader, so a failure inside the
  // nested record also fails the outer one.
  template <class T, class Decode>
  std::optional<T> optionalRecord(const json& object, const char* key, Decode decode) {
    const json* value = field(object, key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_object()) return fail<T>();
    return decode(*this, *value);
  }

  template <class T, class Decode>
  T requiredRecord(const json& object, const char* key, Decode decode) {
    return required(object, key, optionalRecord<T>(object, key, decode));
  }

  template <class T>
  std::optional<T> fail() {
    ok = false;
    return std::nullopt;
  }
};

VRoidHubImage image(Reader& r, const json& o) {
  VRoidHubImage value;
  value.url = r.requiredString(o, "url");
  value.url2x = r.optionalString(o, "url2x");
  value.width = r.optionalInteger(o, "width");
  value.height = r.optionalInteger(o, "height");
  return value;
}

// Each size may be missing, but one that is present must have a url, because image requires it:
// {"w300": {}} fails the document.
VRoidHubPortraitImage portrait(Reader& r, const json& o) {
  VRoidHubPortraitImage value;
  value.isDefaultImage = r.optionalBool(o, "is_default_image");
  value.original = r.optionalRecord<VRoidHubImage>(o, "original", image);
  value.w600 = r.optionalRecord<VRoidHubImage>(o, "w600", image);
  value.w300 = r.optionalRecord<VRoidHubImage>(o, "w300", image);
  value.sq600 = r.optionalRecord<VRoidHubImage>(o, "sq600", image);
  value.sq300 = r.optionalRecord<VRoidHubImage>(o, "sq300", image);
  value.sq150 = r.optionalRecord<VRoidHubImage>(o, "sq150", image);
  return value;
}

// The braces fill members by position. All three have the same type, so a changed order in
// VRoidHubAgeLimit would swap flags without a compile error.
VRoidHubAgeLimit ageLimit(Reader& r, const json& o) {
  return {r.optionalBool(o, "is_r18"), r.optionalBool(o, "is_r15"), r.optionalBool(o, "is_adult")};
}

VRoidHubUserIcon userIcon(Reader& r, const json& o) {
  VRoidHubUserIcon value;
  value.isDefaultImage = r.optionalBool(o, "is_default_image");
  value.sq170 = r.optionalRecord<VRoidHubImage>(o, "sq170", image);
  value.sq50 = r.optionalRecord<VRoidHubImage>(o, "sq50", image);
  return value;
}

VRoidHubUser user(Reader& r, const json& o) {
  VRoidHubUser value;
  value.id = r.requiredString(o, "id");
  value.name = r.requiredString(o, "name");
  value.pixivUserId = r.optionalString(o, "pixiv_user_id");
  value.icon = r.optionalRecord<VRoidHubUserIcon>(o, "icon", userIcon);
  return value;
}

// Two required levels: "user_detail" must hold "user", which in turn must hold its id and name.
VRoidHubCurrentUser currentUser(Reader& r, const json& o) {
  auto detail = [](Reader& inner, const json& d) { return VRoidHubUserDetail{inner.requiredRecord<VRoidHubUser>(d, "user", user)}; };
  return {r.requiredRecord<VRoidHubUserDetail>(o, "user_detail", detail)};
}

// The character's own id and name may be missing, but a user that is present still needs both of
// its own.
VRoidHubCharacter character(Reader& r, const json& o) {
  VRoidHubCharacter value;
  value.id = r.optionalString(o, "id");
  value.name = r.optionalString(o, "name");
  value.user = r.optionalRecord<VRoidHubUser>(o, "user", user);
  return value;
}

// Only the id is required. A missing flag stays empty rather than becoming false, which leaves the
// caller to tell unknown from no.
VRoidHubCharacterModel characterModel(Reader& r, const json& o) {
  VRoidHubCharacterModel value;
  value.id = r.requiredString(o, "id");
  value.name = r.optionalString(o, "name");
  value.isPrivate = r.optionalBool(o, "is_private");
  value.isDownloadable = r.optionalBool(o, "is_downloadable");
  value.portraitImage = r.optionalRecord<VRoidHubPortraitImage>(o, "portrait_image", portrait);
  value.ageLimit = r.optionalRecord<VRoidHubAgeLimit>(o, "age_limit", ageLimit);
  value.character = r.optionalRecord<VRoidHubCharacter>(o, "character", character);
  return value;
}

// The expiry stays text; nothing here checks that it is a date.
VRoidHubDownloadLicense license(Reader& r, const json& o) {
  VRoidHubDownloadLicense value;
  value.id = r.requiredString(o, "id");
  value.characterModelId = r.optionalString(o, "character_model_id");
  value.characterModelVersionId = r.optionalString(o, "character_model_version_id");
  value.expiresAt = r.optionalString(o, "expires_at");
  return value;
}

VRoidHubAPIErrorBody errorBody(Reader& r, const json& o) { return {r.optionalString(o, "code"), r.optionalString(o, "message")}; }

// A "next" object without "href" still gives a link record, one with no address in it.
VRoidHubLinks links(Reader& r, const json& o) {
  auto href = [](Reader& inner, const json& h) { return VRoidHubLinkHref{inner.optionalString(h, "href")}; };
  return {r.optionalRecord<VRoidHubLinkHref>(o, "next", href)};
}

// `text` as one JSON object read by `decode`; none when it is not one or a read failed.
template <class T, class Decode>
std::optional<T> document(std::string_view text, Decode decode) {
  const auto parsed = json_text::parseBounded(text);
  if (!parsed.value || !parsed.value->is_object()) return std::nullopt;
  Reader r;
  T value = decode(r, *parsed.value);
  if (!r.ok) return std::nullopt;
  return value;
}

// The payload is read by `decodeData` from the present, non-null "data" value.
template <class T, class DecodeData>
std::optional<VRoidHubEnvelope<T>> envelope(std::string_view text, DecodeData decodeData) {
  // Capturing by reference works because document calls the lambda before it returns.
  return document<VRoidHubEnvelope<T>>(text, [&decodeData](Reader& r, const json& o) {
    VRoidHubEnvelope<T> value;
    // Missing or null data is no failure, so a reply that carries only an error still decodes.
    if (const json* data = r.field(o, "data")) value.data = decodeData(r, *data);
    value.error = r.optionalRecord<VRoidHubAPIErrorBody>(o, "error", errorBody);
    value.links = r.optionalRecord<VRoidHubLinks>(o, "_links", links);
    value.rand = r.optionalString(o, "rand");
    return value;
  });
}

// For values that were not looked up by key, such as list elements, and so have not passed the
// object check in optionalRecord.
template <class T, class Decode>
T objectData(Reader& r, const json& data, Decode decode) {
  if (!data.is_object()) {
    r.ok = false;
    return T{};
  }
  return decode(r, data);
}

}  // namespace

std::optional<VRoidHubEnvelope<VRoidHubCurrentUser>> decodeAccountEnvelope(std::string_view text) {
  return envelope<VRoidHubCurrentUser>(text, [](Reader& r, const json& data) {
    return objectData<VRoidHubCurrentUser>(r, data, currentUser);
  });
}

std::optional<VRoidHubEnvelope<std::vector<VRoidHubCharacterModel>>> decodeModelListEnvelope(std::string_view text) {
  return envelope<std::vector<VRoidHubCharacterModel>>(text, [](Reader& r, const json& data) {
    std::vector<VRoidHubCharacterModel> models;
    // An empty array is a valid, empty list; any other JSON type fails.
    if (!data.is_array()) {
      r.ok = false;
      return models;
    }
    // One bad element spoils the whole list: the loop runs on, but document then returns none.
    for (const json& element : data) models.push_back(objectData<VRoidHubCharacterModel>(r, element, characterModel));
    return models;
  });
}

std::optional<VRoidHubEnvelope<VRoidHubDownloadLicense>> decodeLicenseEnvelope(std::string_view text) {
  return envelope<VRoidHubDownloadLicense>(text, [](Reader& r, const json& data) {
    return objectData<VRoidHubDownloadLicense>(r, data, license);
  });
}

std::optional<VRoidHubOAuthTokenResponse> decodeTokenResponse(std::string_view text, RefreshTokenRule rule) {
  return document<VRoidHubOAuthTokenResponse>(text, [rule](Reader& r, const json& o) {
    VRoidHubOAuthTokenResponse value;
    value.accessToken = r.requiredString(o, "access_token");
    value.tokenType = r.optionalString(o, "token_type");
    value.expiresIn = r.requiredInteger(o, "expires_in");
    value.refreshToken = r.optionalString(o, "refresh_token");
    // Catches a missing or null refresh token. One of another type has already failed under either
    // rule.
    if (rule == RefreshTokenRule::required && !value.refreshToken) r.ok = false;
    return value;
  });
}

std::optional<VRoidHubAPIErrorBody> decodeEnvelopeError(std::string_view text) {
  // The record type is itself optional: the outer level says whether the document decoded, the
  // inner one whether it held an error. value_or folds both into one, so the caller gets none
  // either way.
  const auto error = document<std::optional<VRoidHubAPIErrorBody>>(
      text, [](Reader& r, const json& o) { return r.optionalRecord<VRoidHubAPIErrorBody>(o, "error", errorBody); });
  return error.value_or(std::nullopt);
}

}  // namespace kanvel::vroidhub_decoding
