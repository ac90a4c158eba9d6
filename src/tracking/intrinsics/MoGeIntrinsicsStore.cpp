/*
 * Turns camera intrinsics into JSON text, wraps that as a base64 blob and keeps it under one key
 * of a single defaults dictionary. Saving builds and encodes an entry, then reads the dictionary,
 * replaces one value and writes the whole back; loading undoes the same layers in reverse and
 * stops at the first that does not fit. Both directions share readDictionary, so one malformed
 * value makes the whole dictionary count as absent, and the next save or remove then starts from
 * an empty one.
 */
#include "tracking/intrinsics/MoGeIntrinsicsStore.h"

#include "tracking/intrinsics/JSONNumbers.h"
#include "platform/text/BoundedJSON.h"
#include "platform/text/JSONNumbers.h"

#include <glib.h>

#include <chrono>
#include <cmath>

namespace kanvel {
namespace {

using nlohmann::json;

constexpr const char* kDataKey = "$data";

// The defaults domain writes data as {"$data": "<base64>"}, inside dictionaries as well.
json dataValue(const std::string& bytes) {
  g_autofree gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  return json{{kDataKey, std::string(text)}};
}

std::optional<std::string> dataBytes(const json& value) {
  if (!value.is_object() || value.size() != 1 || !value.contains(kDataKey) || !value[kDataKey].is_string()) return std::nullopt;
  const auto& text = value[kDataKey].get_ref<const std::string&>();
  // g_base64_decode skips characters outside its alphabet instead of failing, so they are rejected
  // here first. Line breaks are allowed because encoders may wrap long text.
  for (char c : text) {
    if (!(g_ascii_isalnum(c) || c == '+' || c == '/' || c == '=' || c == '\n')) return std::nullopt;
  }
  gsize length = 0;
  g_autofree guchar* raw = g_base64_decode(text.c_str(), &length);
  // Built with the decoded length, since the bytes may contain zeros that would end a C string
  // early.
  return std::string(reinterpret_cast<const char*>(raw), length);
}

// The stored dictionary counts only when every value in it is a data blob.
std::optional<json> readDictionary(const platform::DefaultsDomain& defaults) {
  auto dictionary = defaults.dictionary(MoGeIntrinsicsStore::kDefaultsKey);
  if (!dictionary) return std::nullopt;
  for (const auto& value : *dictionary) {
    if (!dataBytes(value)) return std::nullopt;
  }
  return dictionary;
}

// The domain file is JSON text, which holds only UTF-8 keys.
bool isWritableKey(const std::string& storageKey) {
  // With an explicit length, g_utf8_validate also refuses a key that contains a zero byte.
  return g_utf8_validate(storageKey.data(), static_cast<gssize>(storageKey.size()), nullptr);
}

}  // namespace

// The resolution is part of the key, so one camera at 1280x720 and at 1920x1080 has two separate
// entries. Changing this format would leave stored entries unreachable.
std::string MoGeIntrinsicsStore::Key::storageKey() const {
  return deviceID + "|" + std::to_string(width) + "x" + std::to_string(height);
}

std::optional<std::string> MoGeIntrinsicsStore::Entry::encodeJSON() const {
  // JSON has no NaN or infinity: the library would write null, which decodeJSON refuses as a
  // non-number.
  for (float value : {fx, fy, cx, cy}) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  if (!std::isfinite(updatedAt)) return std::nullopt;
  // An ordered object keeps insertion order, so the assignments below fix the order in the text;
  // plain json would sort the keys and put "cx" first.
  nlohmann::ordered_json object;
  json_text::setFloats(object, {{"fx", fx}, {"fy", fy}, {"cx", cx}, {"cy", cy}},
                       json_text::WholeFloat::asDouble);
  object["width"] = width;
  object["height"] = height;
  object["source"] = source;
  object["updatedAt"] = updatedAt;
  try {
    return object.dump();
  } catch (const json::exception&) {  // a source that is not UTF-8
    return std::nullopt;
  }
}

std::optional<MoGeIntrinsicsStore::Entry> MoGeIntrinsicsStore::Entry::decodeJSON(const std::string& text) {
  const auto parsed = json_text::parseBounded(text);
  if (!parsed.value || !parsed.value->is_object()) return std::nullopt;
  const json& object = *parsed.value;
  const auto fx = intrinsics_json::readFloat(object, "fx");
  const auto fy = intrinsics_json::readFloat(object, "fy");
  const auto cx = intrinsics_json::readFloat(object, "cx");
  const auto cy = intrinsics_json::readFloat(object, "cy");
  // Both must be written as integers: 1280.0 parses as a floating-point number and voids the
  // entry.
  const auto width = intrinsics_json::readInteger(object, "width");
  const auto height = intrinsics_json::readInteger(object, "height");
  const auto source = object.find("source");
  const auto updatedAt = object.find("updatedAt");
  if (!fx || !fy || !cx || !cy || !width || !height) return std::nullopt;
  if (source == object.end() || !source->is_string()) return std::nullopt;
  if (updatedAt == object.end() || !updatedAt->is_number()) return std::nullopt;
  // Filled by position, so the order must follow the fields of Entry; swapping two of the four
  // floats would still compile.
  return Entry{*fx, *fy, *cx, *cy, *width, *height, source->get<std::string>(), updatedAt->get<double>()};
}

// Only references are kept, so the defaults domain, like the clock, must outlive the store and its
// copies.
MoGeIntrinsicsStore::MoGeIntrinsicsStore(platform::DefaultsDomain& defaults, const time::Clock& clock)
    : defaults_(defaults), clock_(clock) {}

std::optional<focalis::CameraIntrinsics> MoGeIntrinsicsStore::load(const Key& key) const {
  const auto dictionary = readDictionary(defaults_);
  if (!dictionary) return std::nullopt;
  const auto found = dictionary->find(key.storageKey());
  if (found == dictionary->end()) return std::nullopt;
  // Dereferenced without a check because readDictionary has already decoded each value
  // successfully.
  const auto entry = Entry::decodeJSON(*dataBytes(*found));
  if (!entry) return std::nullopt;
  // The save time is not passed on or compared with anything here, so an entry does not expire by
  // age.
  return focalis::CameraIntrinsics{entry->fx, entry->fy, entry->cx, entry->cy, entry->width, entry->height, entry->source};
}

void MoGeIntrinsicsStore::save(const Key& key, const focalis::CameraIntrinsics& intrinsics) const {
  const Entry entry{intrinsics.fx, intrinsics.fy, intrinsics.cx, intrinsics.cy,
                    intrinsics.width, intrinsics.height, intrinsics.source,
                    clock_.wallNow().time_since_epoch().count()};
  const auto encoded = entry.encodeJSON();
  // Decided before the dictionary is touched, so intrinsics that cannot be encoded leave an
  // earlier entry for this key in place.
  if (!encoded || !isWritableKey(key.storageKey())) return;
  // The other cameras' entries are carried over from this read, because the write below replaces
  // the whole dictionary.
  json dictionary = readDictionary(defaults_).value_or(json::object());
  dictionary[key.storageKey()] = dataValue(*encoded);
  defaults_.setDictionary(kDefaultsKey, dictionary);
}

void MoGeIntrinsicsStore::remove(const Key& key) const {
  // Such a key can be skipped, as save refuses to write it too.
  if (!isWritableKey(key.storageKey())) return;
  json dictionary = readDictionary(defaults_).value_or(json::object());
  // Erasing an absent key changes nothing, but the dictionary is still written back.
  dictionary.erase(key.storageKey());
  defaults_.setDictionary(kDefaultsKey, dictionary);
}

}  // namespace kanvel
