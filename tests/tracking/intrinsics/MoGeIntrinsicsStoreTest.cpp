/*
 * Exercises a store that keeps camera intrinsics in a defaults domain, one base64 JSON blob per
 * camera and resolution. Saved values travel from the store through the domain to a second store
 * object, so the tests cover persistence rather than memory. Some tests save through the store and
 * then inspect the raw dictionary, while others plant raw text in the domain and check what
 * loading makes of it. Malformed content has to read as "no entry", and a save that cannot be
 * encoded has to leave the domain untouched.
 */
#include "tracking/intrinsics/MoGeIntrinsicsStore.h"

#include "platform/time/FakeClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <glib.h>

namespace kanvel {
namespace {

using focalis::CameraIntrinsics;
using nlohmann::json;
using Key = MoGeIntrinsicsStore::Key;

// GLib hands back a newly allocated C string, so the text is copied into the result before g_free
// releases it. The explicit size lets the input hold zero bytes.
std::string base64(const std::string& text) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
  std::string result(encoded);
  g_free(encoded);
  return result;
}

class MoGeIntrinsicsStoreTest : public ::testing::Test {
 protected:
  // Builds a new store on each call, sharing just the defaults and the clock, so whatever one call
  // saves and the next one loads has gone through the domain.
  MoGeIntrinsicsStore store() { return MoGeIntrinsicsStore(defaults, clock); }

  // An absent key yields JSON null, which is not equal to an empty object; the removal test relies
  // on that difference.
  json stored() const { return defaults.value(MoGeIntrinsicsStore::kDefaultsKey).value_or(json()); }

  void storeEntryText(const Key& key, const std::string& text) {
    // Bytes are represented as an object with the single member "$data". The call sets the whole
    // dictionary, so an entry planted earlier does not survive the next one.
    defaults.setDictionary(MoGeIntrinsicsStore::kDefaultsKey, json{{key.storageKey(), json{{"$data", base64(text)}}}});
  }

  // Members are initialised in declaration order, and the domain below takes its path from this
  // directory, so it has to stay first.
  testing::TempDir dir;
  platform::DefaultsDomain defaults{"com.tessaforge.kanvel", dir.path()};
  // The fraction .25 is exact in binary, which lets the encoding test expect the literal text
  // 1700000000.25.
  time::FakeClock clock{time::monotonicTime(1000.0), time::WallTime(time::Seconds(1700000000.25))};
  // Both focal lengths are exact in float too; a value such as 1000.1f could show extra digits
  // once widened to double and printed.
  const CameraIntrinsics estimate{1000.5f, 1001.25f, 640, 360, 1280, 720, "moge2-onnx"};
};

TEST_F(MoGeIntrinsicsStoreTest, StorageKeys) {
  struct Case {
    Key key;
    const char* expected;
  };
  const Case cases[] = {
      {{"ABC", 1280, 720}, "ABC|1280x720"},
      {{"ABC", 1920, 1080}, "ABC|1920x1080"},
      {{"unknown", 640, 480}, "unknown|640x480"},
      {{"usb-046d:0825|x", -1, 0}, "usb-046d:0825|x|-1x0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.key.storageKey(), c.expected);
}

TEST_F(MoGeIntrinsicsStoreTest, SavesAndLoadsPerCameraAndResolution) {
  const Key hd{"ABC", 1280, 720}, fullHD{"ABC", 1920, 1080};
  store().save(hd, estimate);
  EXPECT_EQ(store().load(hd), estimate);
  // Another resolution of the same camera is a plain miss: nothing is scaled from the 1280 by 720
  // entry.
  EXPECT_EQ(store().load(fullHD), std::nullopt);

  CameraIntrinsics other = estimate;
  other.fy = 1500;
  store().save(fullHD, other);
  // The second save has to merge into the dictionary, or the first entry would be lost here.
  EXPECT_EQ(store().load(hd), estimate);
  EXPECT_EQ(store().load(fullHD), other);

  // A later launch reads the same file.
  platform::DefaultsDomain again("com.tessaforge.kanvel", dir.path());
  EXPECT_EQ(MoGeIntrinsicsStore(again, clock).load(hd), estimate);
}

TEST_F(MoGeIntrinsicsStoreTest, EntryIsCompactJSONInFieldOrder) {
  store().save({"ABC", 1280, 720}, estimate);
  const auto dictionary = defaults.dictionary(MoGeIntrinsicsStore::kDefaultsKey);
  ASSERT_TRUE(dictionary);
  ASSERT_EQ(dictionary->size(), 1u);
  const auto blob = (*dictionary)["ABC|1280x720"];
  ASSERT_TRUE(blob.contains("$data"));
  gsize length = 0;
  guchar* raw = g_base64_decode(blob["$data"].get<std::string>().c_str(), &length);
  // Built from the reported length, since the decoded buffer need not end in a zero byte.
  const std::string text(reinterpret_cast<char*>(raw), length);
  g_free(raw);
  // The member order is part of the expectation: a default nlohmann object sorts its keys and
  // would begin with "cx". Float fields keep their ".0" even for whole numbers, while width and
  // height print as integers.
  EXPECT_EQ(text,
            R"({"fx":1000.5,"fy":1001.25,"cx":640.0,"cy":360.0,"width":1280,"height":720,"source":"moge2-onnx","updatedAt":1700000000.25})");
}

TEST_F(MoGeIntrinsicsStoreTest, SavingTwiceKeepsTheLaterEntry) {
  const Key key{"ABC", 1280, 720};
  store().save(key, estimate);
  clock.advance(time::Seconds(60));
  CameraIntrinsics later = estimate;
  later.fx = later.fy = 900;
  store().save(key, later);
  EXPECT_EQ(store().load(key), later);
  const auto dictionary = defaults.dictionary(MoGeIntrinsicsStore::kDefaultsKey);
  ASSERT_EQ(dictionary->size(), 1u);
  // Reading the entry back shows the later time of saving.
  gsize length = 0;
  guchar* raw = g_base64_decode((*dictionary)["ABC|1280x720"]["$data"].get<std::string>().c_str(), &length);
  const auto entry = MoGeIntrinsicsStore::Entry::decodeJSON(std::string(reinterpret_cast<char*>(raw), length));
  g_free(raw);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->updatedAt, clock.wallNow().time_since_epoch().count());
}

TEST_F(MoGeIntrinsicsStoreTest, EntriesNeedEveryKey) {
  const json complete = {{"fx", 1.5}, {"fy", 2.5},  {"cx", 3.0},  {"cy", 4.0}, {"width", 1280}, {"height", 720},
                         {"source", "moge2-onnx"}, {"updatedAt", 1.0}};
  const Key key{"ABC", 1280, 720};
  storeEntryText(key, complete.dump());
  // The complete entry has to load first; otherwise the misses expected below would prove nothing.
  ASSERT_EQ(store().load(key), (CameraIntrinsics{1.5f, 2.5f, 3, 4, 1280, 720, "moge2-onnx"}));

  for (const auto& [name, value] : complete.items()) {
    json missing = complete;
    missing.erase(name);
    storeEntryText(key, missing.dump());
    EXPECT_EQ(store().load(key), std::nullopt) << "without " << name;
  }
  struct Case {
    const char* name;
    json value;
  };
  // Two of these are subtler than a wrong type: 1e300 is a valid JSON number but lies outside the
  // range of float, and null leaves the key present without a number.
  const Case wrongTypes[] = {
      {"width", "1280"}, {"height", 720.5}, {"fx", "1.5"}, {"source", 3}, {"updatedAt", "now"}, {"fy", 1e300}, {"cx", nullptr},
  };
  for (const auto& c : wrongTypes) {
    json wrong = complete;
    wrong[c.name] = c.value;
    storeEntryText(key, wrong.dump());
    EXPECT_EQ(store().load(key), std::nullopt) << c.name << " = " << c.value.dump();
  }
  // Text cut off in the middle of an object has to come back as an empty optional, not as a parse
  // exception.
  storeEntryText(key, "{\"fx\": 1.5,");
  EXPECT_EQ(store().load(key), std::nullopt);

  std::string deep = complete.dump();
  // Position 1 is just after the opening brace, so the text becomes {"extra":[[...]],"cx":... with
  // all required members still there. The 1000 levels of brackets are the sole reason to reject
  // it.
  deep.insert(1, "\"extra\":" + std::string(1000, '[') + std::string(1000, ']') + ",");
  storeEntryText(key, deep);
  EXPECT_EQ(store().load(key), std::nullopt) << "an entry nested too deep";
}

TEST_F(MoGeIntrinsicsStoreTest, StoredEntryKeepsItsOwnSize) {
  const Key key{"ABC", 1920, 1080};
  // The size in the key merely selects the entry; it neither overrides nor rejects the size stored
  // inside.
  store().save(key, estimate);  // describes 1280 × 720
  EXPECT_EQ(store().load(key)->width, 1280);
  EXPECT_EQ(store().load(key)->height, 720);
}

TEST_F(MoGeIntrinsicsStoreTest, WrongShapeIsReplacedWhole) {
  const json shapes[] = {
      json("text"),
      json::array({1, 2}),
      json{{"ABC|1280x720", "not data"}},
      json{{"good|1x1", {{"$data", base64("{}")}}}, {"bad|1x1", 3}},
  };
  const Key key{"ABC", 1280, 720};
  for (const auto& shape : shapes) {
    defaults.setArray(MoGeIntrinsicsStore::kDefaultsKey, shape);
    EXPECT_EQ(store().load(key), std::nullopt) << shape.dump();
    store().save(key, estimate);
    const auto dictionary = defaults.dictionary(MoGeIntrinsicsStore::kDefaultsKey);
    ASSERT_TRUE(dictionary) << shape.dump();
    // In the last shape one well-formed blob sits beside a number. A count of 1 shows that the
    // good neighbour was dropped as well, not merged with the new entry.
    EXPECT_EQ(dictionary->size(), 1u) << shape.dump();
    EXPECT_EQ(store().load(key), estimate);
  }
}

TEST_F(MoGeIntrinsicsStoreTest, RemoveWritesTheDictionaryBack) {
  // With no stored value it writes an empty dictionary.
  store().remove({"ABC", 1280, 720});
  EXPECT_EQ(stored(), json::object());

  const Key kept{"ABC", 1920, 1080}, dropped{"ABC", 1280, 720};
  store().save(kept, estimate);
  store().save(dropped, estimate);
  int writes = 0;
  // Connected after the two saves, so the count covers just the two removals, including the one
  // that finds no entry.
  defaults.signalChanged.connect([&](const std::string&) { ++writes; });
  store().remove(dropped);
  EXPECT_EQ(store().load(dropped), std::nullopt);
  EXPECT_EQ(store().load(kept), estimate);
  const auto before = stored();
  store().remove({"XYZ", 1, 1});  // no entry: written back unchanged
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(writes, 2);
}

TEST_F(MoGeIntrinsicsStoreTest, UnencodableIntrinsicsWriteNothing) {
  CameraIntrinsics broken = estimate;
  // JSON has no infinity, so the encoding fails, and the key has to stay absent instead of gaining
  // an empty dictionary.
  broken.fx = std::numeric_limits<float>::infinity();
  store().save({"ABC", 1280, 720}, broken);
  EXPECT_FALSE(defaults.contains(MoGeIntrinsicsStore::kDefaultsKey));
  // A device identifier that is not UTF-8 cannot be a key of the JSON file.
  store().save({"\xff\xfe", 1280, 720}, estimate);
  EXPECT_FALSE(defaults.contains(MoGeIntrinsicsStore::kDefaultsKey));
}

TEST_F(MoGeIntrinsicsStoreTest, KeysHashByEveryField) {
  const std::hash<Key> hash;
  EXPECT_EQ(hash({"A", 1, 2}), hash({"A", 1, 2}));
  // Swapping width and height must change the hash, which a plain sum or XOR of the fields would
  // not do.
  EXPECT_NE(hash({"A", 1, 2}), hash({"A", 2, 1}));
  EXPECT_NE((Key{"A", 1, 2}), (Key{"B", 1, 2}));
}

}  // namespace
}  // namespace kanvel
