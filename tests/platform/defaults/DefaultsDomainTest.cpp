/*
 * Exercises a settings store that keeps its values in memory and in one JSON file, named after the
 * domain, in a given folder. Tests put text or obstacles at that path, open a domain on it, and
 * compare what the domain answers, what the file holds and what a second domain on the same folder
 * reads. Writes report their outcome through a returned result and through signals, which reach
 * listeners on the main thread. Trouble met while loading is kept until takeLoadProblem hands it
 * over, once. The later tests cover the bounds on size, depth and number of values, where a load
 * may drop a key, set the file aside or leave it alone.
 */
#include "platform/defaults/DefaultsDomain.h"
#include "platform/dispatch/MainThread.h"
#include "support/TempDir.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using kanvel::platform::DefaultsDomain;
using kanvel::platform::DefaultsError;
using kanvel::platform::DefaultsWriteResult;
using kanvel::testing::TempDir;

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream stream(path);
  std::stringstream buffer;
  buffer << stream.rdbuf();
  return buffer.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

}  // namespace

TEST(DefaultsDomain, ReadsOnlyValuesOfTheAskedType) {
  TempDir dir;
  writeFile(dir / "d.json", R"({"s": "text", "b": true, "i": 3, "f": 2.5, "a": [1], "o": {"k": 1},
                                "blob": {"$data": "AAEC"}})");
  // The domain name plus .json gives the file, so d opens d.json in the folder.
  DefaultsDomain domain("d", dir.path());

  EXPECT_EQ(domain.string("s"), "text");
  EXPECT_EQ(domain.string("b"), std::nullopt);
  EXPECT_EQ(domain.boolean("b"), true);
  // There is no conversion between numbers and booleans: 3 is not read as true.
  EXPECT_EQ(domain.boolean("i"), std::nullopt);
  EXPECT_EQ(domain.integer("i"), 3);
  EXPECT_EQ(domain.integer("f"), std::nullopt);
  EXPECT_EQ(domain.real("f"), 2.5);
  // An integer may be read as a real, since 3 becomes 3.0, but a real is refused as an integer.
  EXPECT_EQ(domain.real("i"), 3.0);
  EXPECT_EQ(domain.real("s"), std::nullopt);
  EXPECT_TRUE(domain.array("a").has_value());
  EXPECT_FALSE(domain.array("o").has_value());
  EXPECT_TRUE(domain.dictionary("o").has_value());
  // An object holding $data is the stored form of bytes, so it answers to data and not to
  // dictionary. An ordinary object such as o does the opposite.
  EXPECT_FALSE(domain.dictionary("blob").has_value());
  EXPECT_EQ(domain.data("blob"), (std::vector<uint8_t>{0, 1, 2}));
  EXPECT_EQ(domain.data("o"), std::nullopt);
  EXPECT_EQ(domain.string("missing"), std::nullopt);
}

TEST(DefaultsDomain, ReadingNeverCreatesTheFile) {
  TempDir dir;
  DefaultsDomain domain("fresh", dir.path());
  EXPECT_EQ(domain.string("a"), std::nullopt);
  // Removing an absent key leaves nothing to save, so even this call must not create the file.
  domain.remove("a");
  EXPECT_FALSE(std::filesystem::exists(dir / "fresh.json"));
}

TEST(DefaultsDomain, WritesKeepIntegersApartFromDoublesAndSurviveAReload) {
  TempDir dir;
  {
    // The writer is gone before the file is read, so the checks below rest on what reached the
    // disk.
    DefaultsDomain domain("w", dir.path());
    domain.setDouble("one", 1.0);
    domain.setInteger("count", 7);
    domain.setData("bytes", {0xff, 0x00});
    domain.setString("name", "640\u00D7480");
  }
  const std::string text = readFile(dir / "w.json");
  // The decimal point is all that tells the double 1.0 from the integer 1 after a reload; written
  // as 1, it would come back as an integer.
  EXPECT_NE(text.find("\"one\": 1.0"), std::string::npos) << text;
  EXPECT_NE(text.find("\"count\": 7"), std::string::npos) << text;
  // Nested values are written compact, each member on its own line.
  EXPECT_NE(text.find("\"bytes\": {\"$data\":\"/wA=\"}"), std::string::npos) << text;

  DefaultsDomain reread("w", dir.path());
  EXPECT_EQ(reread.real("one"), 1.0);
  EXPECT_EQ(reread.integer("one"), std::nullopt);
  EXPECT_EQ(reread.integer("count"), 7);
  EXPECT_EQ(reread.data("bytes"), (std::vector<uint8_t>{0xff, 0x00}));
  EXPECT_EQ(reread.string("name"), "640\u00D7480");
}

TEST(DefaultsDomain, DoublesDoNotFollowTheProcessLocale) {
  // German uses a decimal comma, so formatting that follows the locale would write 0,5, which is
  // not a JSON number.
  if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not generated";
  TempDir dir;
  {
    DefaultsDomain domain("l", dir.path());
    domain.setDouble("half", 0.5);
  }
  // The locale belongs to the whole process and would otherwise carry over into later tests.
  setlocale(LC_ALL, "C");
  EXPECT_NE(readFile(dir / "l.json").find("0.5"), std::string::npos);
}

TEST(DefaultsDomain, ACorruptFileIsMovedAsideAndKept) {
  struct Case {
    const char* contents;
  };
  // The first text is no JSON at all. The other two are valid JSON, but their top level is not an
  // object and so cannot hold keys.
  for (const Case& c : {Case{"{not json"}, Case{"[1, 2]"}, Case{"\"text\""}}) {
    TempDir dir;
    writeFile(dir / "c.json", c.contents);
    DefaultsDomain domain("c", dir.path());
    // The keys are asked for before the folder is inspected, so the load has certainly happened by
    // then.
    EXPECT_EQ(domain.keys().size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "c.json")) << c.contents;

    int asideFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      // Only the start of the name is compared, so the test does not depend on what follows the
      // dash.
      if (entry.path().filename().string().rfind("c.json.corrupt-", 0) == 0) {
        ++asideFiles;
        EXPECT_EQ(readFile(entry.path()), c.contents);
      }
    }
    EXPECT_EQ(asideFiles, 1) << c.contents;

    // Once the bad file is out of the way the path is free again, and a second domain must find
    // the new value on disk.
    domain.setBool("fresh", true);
    EXPECT_EQ(DefaultsDomain("c", dir.path()).boolean("fresh"), true);
  }
}

// The folder is there before the domain opens, so nothing can be saved from the start and memory
// alone carries the value. Where the folder appears only after a good load, as in
// AFailedWriteIsUndoneAndReportedWithItsReason, the failed write is undone in memory instead.
TEST(DefaultsDomain, AFolderInPlaceOfTheFileIsNeverReplaced) {
  TempDir dir;
  // The inner folder gives the check below something that would be lost if the path were cleared
  // for a new file.
  std::filesystem::create_directories(dir / "blocked.json" / "inside");
  DefaultsDomain domain("blocked", dir.path());
  domain.setBool("x", true);
  EXPECT_EQ(domain.boolean("x"), true);  // kept in memory for this run
  EXPECT_TRUE(std::filesystem::is_directory(dir / "blocked.json" / "inside"));
  EXPECT_NE(domain.lastError(), kanvel::platform::DefaultsError::none);
}

TEST(DefaultsDomain, SignalsEveryWriteWithItsKey) {
  TempDir dir;
  DefaultsDomain domain("s", dir.path());
  std::vector<std::string> keys;
  // Here the writes run on the main thread and the list is checked without running the main loop,
  // so listeners must be called before each write returns.
  domain.signalChanged.connect([&](const std::string& key) { keys.push_back(key); });
  domain.setBool("a", true);
  domain.remove("a");
  // The key is already gone, so this call signals nothing: one set and one removal give two
  // entries.
  domain.remove("a");
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "a"}));
}

TEST(DefaultsDomain, SignalsReachListenersOnTheMainThreadOnly) {
  TempDir dir;
  DefaultsDomain domain("t", dir.path());
  // The test body runs on the main thread, so its id is the one the listeners must see.
  const auto mainThread = std::this_thread::get_id();
  std::vector<std::thread::id> changedOn;
  std::vector<std::thread::id> failedOn;
  domain.signalChanged.connect([&](const std::string&) { changedOn.push_back(std::this_thread::get_id()); });
  domain.signalWriteFailed.connect(
      [&](const std::string&, const DefaultsWriteResult&) { failedOn.push_back(std::this_thread::get_id()); });

  std::thread writer([&] {
    // Both outcomes come from the one writer: this write succeeds and the next is refused, because
    // the byte ff never occurs in UTF-8.
    domain.setDictionary("moge.intrinsics.v1", nlohmann::json{{"cam|640x480", {{"$data", "e30="}}}});
    domain.setString("bad", "\xff");  // refused: reported, not changed
  });
  // After the join the lists can be read without a race. The main loop has not run yet, so both
  // notifications are still waiting.
  writer.join();
  EXPECT_TRUE(changedOn.empty()) << "nothing runs on the writing thread";
  EXPECT_TRUE(domain.dictionary("moge.intrinsics.v1").has_value()) << "the value itself is there at once";

  // Waiting for both lists to fill avoids relying on timing. The comparisons below then also catch
  // a notification delivered twice.
  kanvel::platform::MainThread::runUntil([&] { return !changedOn.empty() && !failedOn.empty(); });
  EXPECT_EQ(changedOn, std::vector<std::thread::id>{mainThread});
  EXPECT_EQ(failedOn, std::vector<std::thread::id>{mainThread});
}

TEST(DefaultsDomain, ANotificationPostedForADomainGoneByThenDoesNothing) {
  TempDir dir;
  int calls = 0;
  {
    DefaultsDomain domain("gone", dir.path());
    domain.signalChanged.connect([&](const std::string&) { ++calls; });
    // Writing from another thread leaves the notification queued, and the end of this block
    // destroys the domain before the main thread can deliver it.
    std::thread([&] { domain.setBool("a", true); }).join();
  }
  bool flushed = false;
  // This marker is queued behind the notification, so once it has run the notification has had its
  // turn, and a count of zero means it was dropped rather than late.
  kanvel::platform::MainThread::post([&] { flushed = true; });
  kanvel::platform::MainThread::runUntil([&] { return flushed; });
  EXPECT_EQ(calls, 0);
}

TEST(DefaultsDomain, AWriteThatCannotBeEncodedChangesNothingAndLaterWritesWork) {
  struct Case {
    const char* what;
    std::function<DefaultsWriteResult(DefaultsDomain&)> write;
  };
  // Each text breaks UTF-8 in its own way: ff is never valid, c3 lacks its second byte, e2 82
  // lacks its third, and 80 is a continuation byte with no lead. Between them they sit in values,
  // keys and nested content, so checking only the top-level string would not be enough.
  const std::vector<Case> cases = {
      {"string value", [](DefaultsDomain& d) { return d.setString("name", "cam\xff"); }},
      {"key", [](DefaultsDomain& d) { return d.setBool("bad\xc3", true); }},
      {"text inside a dictionary",
       [](DefaultsDomain& d) { return d.setDictionary("name", nlohmann::json{{"deviceName", "\xe2\x82"}}); }},
      {"key inside a dictionary", [](DefaultsDomain& d) { return d.setDictionary("name", nlohmann::json{{"\xff", 1}}); }},
      {"text inside an array", [](DefaultsDomain& d) { return d.setArray("name", nlohmann::json::array({"ok", "\x80"})); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    DefaultsDomain domain("u", dir.path());
    // A good write first gives memory and file a known state that the refused write has to leave
    // alone.
    ASSERT_TRUE(domain.setString("name", "before").ok());
    const std::string fileBefore = readFile(dir / "u.json");
    int changes = 0;
    std::vector<DefaultsWriteResult> failures;
    domain.signalChanged.connect([&](const std::string&) { ++changes; });
    domain.signalWriteFailed.connect([&](const std::string&, const DefaultsWriteResult& r) { failures.push_back(r); });

    const DefaultsWriteResult result = c.write(domain);
    EXPECT_EQ(result.error, DefaultsError::notEncodable) << c.what;
    EXPECT_NE(result.message.find("UTF-8"), std::string::npos) << c.what << ": " << result.message;
    EXPECT_EQ(domain.string("name"), "before") << c.what;
    EXPECT_EQ(domain.keys(), std::vector<std::string>{"name"}) << c.what;
    EXPECT_EQ(readFile(dir / "u.json"), fileBefore) << c.what;
    EXPECT_EQ(changes, 0) << c.what;
    // The listener gets the same result the caller does, exactly once.
    EXPECT_EQ(failures, std::vector<DefaultsWriteResult>{result}) << c.what;

    EXPECT_TRUE(domain.setBool("later", true).ok()) << c.what;
    // A later success clears the last error, so the error describes the latest write and not the
    // worst one so far.
    EXPECT_EQ(domain.lastError(), DefaultsError::none) << c.what;
    EXPECT_EQ(DefaultsDomain("u", dir.path()).boolean("later"), true) << c.what;
  }
}

TEST(DefaultsDomain, AFailedWriteIsUndoneAndReportedWithItsReason) {
  TempDir dir;
  DefaultsDomain domain("f", dir.path());
  // The domain has to load and save normally first; only then is a failed write undone rather than
  // kept in memory.
  ASSERT_TRUE(domain.setBool("switch", false).ok());
  // A folder in place of the file makes replacing it fail, as a full disk would, even for root.
  std::filesystem::remove(dir / "f.json");
  std::filesystem::create_directories(dir / "f.json" / "inside");
  std::vector<std::string> changed;
  std::vector<std::pair<std::string, DefaultsWriteResult>> failed;
  domain.signalChanged.connect([&](const std::string& key) { changed.push_back(key); });
  domain.signalWriteFailed.connect([&](const std::string& key, const DefaultsWriteResult& r) { failed.emplace_back(key, r); });

  const DefaultsWriteResult result = domain.setBool("switch", true);
  EXPECT_EQ(result.error, DefaultsError::writeFailed);
  // The message names the file, so a user can be told which path could not be written.
  EXPECT_NE(result.message.find((dir / "f.json").string()), std::string::npos) << result.message;
  EXPECT_EQ(domain.boolean("switch"), false) << "memory keeps matching what the next start reads";
  EXPECT_EQ(domain.lastError(), DefaultsError::writeFailed);
  EXPECT_EQ(domain.lastErrorMessage(), result.message);
  EXPECT_TRUE(changed.empty());
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].first, "switch");
  EXPECT_EQ(failed[0].second, result);

  // A removal is saved by the same kind of write, so it can fail in the same way and must bring
  // the key back.
  EXPECT_EQ(domain.remove("switch").error, DefaultsError::writeFailed);
  EXPECT_EQ(domain.boolean("switch"), false) << "a failed removal is undone too";
  // Two writes have failed by now, and neither may leave its temporary file behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

TEST(DefaultsDomain, KeysWrittenTogetherAreAllSavedOrNoneIs) {
  TempDir dir;
  DefaultsDomain domain("t", dir.path());
  ASSERT_TRUE(domain.setString("name", "old").ok());
  ASSERT_TRUE(domain.setBool("flag", false).ok());
  std::vector<std::string> changed;
  domain.signalChanged.connect([&](const std::string& key) { changed.push_back(key); });

  // An empty optional asks for removal. Signals follow the order of the list, one for each key
  // that really changed.
  const auto written = domain.setAll({{"name", nlohmann::json("new")},
                                      {"flag", nlohmann::json(true)},
                                      {"data", DefaultsDomain::dataValue({1, 2, 3})},
                                      {"gone", std::nullopt}});
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(changed, (std::vector<std::string>{"name", "flag", "data"})) << "an absent key removed is no change";
  const DefaultsDomain reread("t", dir.path());
  EXPECT_EQ(reread.string("name"), "new");
  EXPECT_EQ(reread.boolean("flag"), true);
  EXPECT_EQ(reread.data("data"), (std::vector<uint8_t>{1, 2, 3}));

  // One write for all of them: when it fails, memory and file keep every previous value.
  const std::string fileBefore = readFile(dir / "t.json");
  std::filesystem::remove(dir / "t.json");
  std::filesystem::create_directories(dir / "t.json" / "inside");
  changed.clear();
  // The name is listed twice on purpose: undoing must bring back new, the value from before the
  // whole call, and not newer, which the first entry would have put there. Removing data in the
  // same call checks that a removed key returns as well.
  const auto failed = domain.setAll({{"name", nlohmann::json("newer")}, {"data", std::nullopt}, {"name", nlohmann::json("newest")}});
  EXPECT_EQ(failed.error, DefaultsError::writeFailed);
  EXPECT_EQ(domain.string("name"), "new");
  EXPECT_EQ(domain.data("data"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(changed.empty());
  // Putting the saved text back and reloading shows that the file, and not only memory, holds the
  // earlier values.
  std::filesystem::remove_all(dir / "t.json");
  writeFile(dir / "t.json", fileBefore);
  domain.reload();
  EXPECT_EQ(domain.string("name"), "new");
}

TEST(DefaultsDomain, AnUnreadableDomainReportsEveryWriteAndItsLoadProblemOnce) {
  TempDir dir;
  // The folder stands at the file's path before the first load, so the domain cannot read it and
  // refuses every later write as read-only.
  std::filesystem::create_directories(dir / "r.json");
  DefaultsDomain domain("r", dir.path());
  const auto problem = domain.takeLoadProblem();
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->kind, kanvel::platform::DefaultsLoadProblem::Kind::unreadable);
  EXPECT_EQ(problem->file, dir / "r.json");
  EXPECT_EQ(domain.takeLoadProblem(), std::nullopt) << "told once";

  std::vector<DefaultsWriteResult> failed;
  domain.signalWriteFailed.connect([&](const std::string&, const DefaultsWriteResult& r) { failed.push_back(r); });
  const auto result = domain.setBool("x", true);
  EXPECT_EQ(result.error, DefaultsError::readOnly);
  EXPECT_NE(result.message.find((dir / "r.json").string()), std::string::npos) << result.message;
  EXPECT_EQ(failed, std::vector<DefaultsWriteResult>{result});
}

TEST(DefaultsDomain, AFileNestedWithinTheLimitStillReads) {
  TempDir dir;
  // The 63 arrays and the object around them make 64 levels, which still fits. One more array is
  // the case called one level too many further down.
  writeFile(dir / "ok.json", R"({"deep": )" + std::string(63, '[') + std::string(63, ']') + "}");
  DefaultsDomain domain("ok", dir.path());
  EXPECT_TRUE(domain.array("deep").has_value());
  EXPECT_EQ(domain.takeLoadProblem(), std::nullopt);
}

namespace {

// Empty arrays nested `depth` levels: "[[[…]]]".
std::string nest(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// An unknown key holding wide nesting within the depth limit, `count` nests side by side.
std::string wideUnderAnUnknownKey(int depth, size_t count) {
  // The object and the array under x.unknown add two levels to each nest, so a depth of 62 reaches
  // exactly 64.
  std::string text = R"({"app.useMode": "faceLink", "x.unknown": [)";
  const std::string one = nest(depth);
  // Each nest takes two bytes per level, plus a comma before every one but the first.
  for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + one;
  return text + "]}";
}

// [0,0,…] with `count` zeros.
std::string zeros(size_t count) {
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) text += i ? ",0" : "0";
  return text + "]";
}

// Finds files whose name starts with the given file's name and the infix, so z.json with
// .replaced- matches the copies set aside for that file and not those of another domain.
std::vector<std::filesystem::path> filesBeside(const std::filesystem::path& file, const std::string& infix) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().rfind(file.filename().string() + infix, 0) == 0) found.push_back(entry.path());
  }
  return found;
}

}  // namespace

// A file too large to read on the main thread is set aside whole, as a corrupt file is, and what is
// written next is small.
TEST(DefaultsDomain, ASettingsFileTooLargeToReadIsSetAsideWhole) {
  TempDir dir;
  // A nest of depth 62 is 124 bytes, so the division gives 80,645 nests, and with their commas the
  // text comes to a little over 10 million bytes. Its depth stays within the limit, so size is the
  // reason expected below.
  const std::string contents = wideUnderAnUnknownKey(62, 10'000'000 / 124);
  writeFile(dir / "w.json", contents);
  DefaultsDomain domain("w", dir.path());
  EXPECT_TRUE(domain.keys().empty());
  const auto problem = domain.takeLoadProblem();
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->kind, kanvel::platform::DefaultsLoadProblem::Kind::movedAside);
  EXPECT_NE(problem->reason.find("larger than"), std::string::npos) << problem->reason;
  EXPECT_EQ(readFile(problem->asidePath), contents) << "kept whole";
  ASSERT_TRUE(domain.setBool("fresh", true).ok());
  // The new file holds only the fresh key; nothing of the large text may come back with the next
  // write.
  EXPECT_LT(std::filesystem::file_size(dir / "w.json"), 100u);
}

// A key whose value nests too deep or holds too many values costs that key alone: the rest is read,
// the file as it was read is kept beside it, the file is rewritten without the key (small, and quiet
// at the next start), and the key is named once. Keys and strings full of brackets, commas, colons
// and escaped quotes are read as the text says.
TEST(DefaultsDomain, AKeyOverTheBoundsIsLeftOutAloneAndTheFileAsReadKeptAside) {
  // The cases put this text before or after the offending key, so keys on either side of it are
  // shown to survive.
  const std::string settings = R"("app.useMode": "faceLink", "a\"b,c:{d": "[x, {y: \"z\"}]", "n": 3)";
  struct Case {
    const char* what;
    std::string contents;
    std::string dropped;
    const char* reason;
  };
  // Depth includes the enclosing object: 99,999 arrays make 100,000 levels and 64 make 65. The
  // zeros, 40,000 and 70,000, fit alone but not as 110,000 together, and dropping the larger is
  // enough. In the last case the second value wins the key and is too deep, so the key goes
  // altogether and the earlier 1 is not brought back.
  const Case cases[] = {
      {"a value 100 000 levels deep", "{" + settings + R"(, "deep": )" + nest(99'999) + "}", "deep", "nested"},
      {"a value 5 000 levels deep, first", R"({"deep": )" + nest(4'999) + ", " + settings + "}", "deep", "nested"},
      {"one level too many", "{" + settings + R"(, "app.modeChoices": )" + nest(64) + "}", "app.modeChoices", "nested"},
      {"150 000 values", "{" + settings + R"(, "x.many": )" + zeros(150'000) + "}", "x.many", "values"},
      {"two keys that fit alone but not together: the larger goes",
       "{" + settings + R"(, "x.small": )" + zeros(40'000) + R"(, "x.large": )" + zeros(70'000) + "}",
       "x.large", "largest"},
      {"the same key twice, the second too deep", "{" + settings + R"(, "deep": 1, "deep": )" + nest(70) + "}", "deep",
       "nested"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir / "k.json", c.contents);
    DefaultsDomain domain("k", dir.path());
    EXPECT_EQ(domain.string("app.useMode"), "faceLink");
    EXPECT_EQ(domain.string("a\"b,c:{d"), "[x, {y: \"z\"}]");
    EXPECT_EQ(domain.integer("n"), 3);
    EXPECT_FALSE(domain.contains(c.dropped));
    const auto problem = domain.takeLoadProblem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, kanvel::platform::DefaultsLoadProblem::Kind::repaired);
    ASSERT_EQ(problem->dropped.size(), 1u);
    EXPECT_EQ(problem->dropped[0].key, c.dropped);
    EXPECT_NE(problem->dropped[0].reason.find(c.reason), std::string::npos) << problem->dropped[0].reason;
    // The copy has to match the original byte for byte, since the dropped value now exists nowhere
    // else.
    EXPECT_EQ(readFile(problem->asidePath), c.contents) << "the file as it was read is kept";
    EXPECT_EQ(domain.takeLoadProblem(), std::nullopt);
    EXPECT_LT(std::filesystem::file_size(dir / "k.json"), 400'000u) << "rewritten without it";

    // A second domain reads the rewritten file, which has to load without trouble, hold the same
    // keys and still accept writes.
    DefaultsDomain again("k", dir.path());
    EXPECT_EQ(again.takeLoadProblem(), std::nullopt) << "told once";
    EXPECT_EQ(again.keys(), domain.keys());
    ASSERT_TRUE(again.setBool("fresh", true).ok());
  }
}

// What is not one JSON object is still set aside whole, however deep or large it is.
TEST(DefaultsDomain, TextThatIsNoJSONObjectIsSetAsideWholeWhateverItHolds) {
  struct Case {
    const char* what;
    std::string contents;
    const char* reason;
  };
  // The first two also nest too deep, but broken syntax comes before repair: a key is dropped only
  // from a text that is otherwise a whole JSON object. The last two are valid JSON with an array
  // at the top, so there is no key to drop.
  const Case cases[] = {
      {"an object cut inside a deep value", R"({"app.useMode": "faceLink", "deep": )" + std::string(5'000, '['), "not valid"},
      {"a comma too many after a deep value", R"({"deep": )" + nest(100) + ",}", "not valid"},
      {"an array 5 000 levels deep", nest(5'000), "not a JSON object"},
      {"200 000 values in an array", zeros(200'000), "not a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir / "x.json", c.contents);
    DefaultsDomain domain("x", dir.path());
    EXPECT_TRUE(domain.keys().empty());
    const auto problem = domain.takeLoadProblem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, kanvel::platform::DefaultsLoadProblem::Kind::movedAside);
    EXPECT_NE(problem->reason.find(c.reason), std::string::npos) << problem->reason;
    EXPECT_EQ(readFile(problem->asidePath), c.contents);
  }
}

// Wide nesting within the bounds stays where it is, but each write puts it back no larger than it
// was read: the pretty-printed rewrite of such a file grew about sixty times at every write.
TEST(DefaultsDomain, ADocumentWithinTheBoundsIsNeverWrittenMuchLargerThanItWasRead) {
  TempDir dir;
  // The 500 nests of 124 bytes make about 62,000 bytes at the full 64 levels, so the file is
  // within the bounds yet holds enough brackets for indentation to swell it.
  const std::string contents = wideUnderAnUnknownKey(62, 500);
  writeFile(dir / "wide.json", contents);
  DefaultsDomain domain("wide", dir.path());
  ASSERT_TRUE(domain.array("x.unknown"));
  EXPECT_EQ(domain.takeLoadProblem(), std::nullopt);
  // Repeating the write shows growth that adds up from one save to the next. The last value
  // written is 7.
  for (int write = 0; write < 8; ++write) ASSERT_TRUE(domain.setInteger("n", write).ok());
  const auto written = std::filesystem::file_size(dir / "wide.json");
  // The 64 spare bytes leave room for the new key n and a little layout, far less than indenting
  // the nests would take.
  EXPECT_LT(written, contents.size() + 64) << "read " << contents.size() << " bytes, wrote " << written;
  DefaultsDomain reread("wide", dir.path());
  EXPECT_EQ(reread.array("x.unknown"), domain.array("x.unknown"));
  EXPECT_EQ(reread.integer("n"), 7);
}

// A write that would make a file the next start sets aside is refused and changes nothing.
TEST(DefaultsDomain, AWriteBeyondTheBoundsIsRefusedAndTheFileKeepsItsLastGoodState) {
  TempDir dir;
  DefaultsDomain domain("big", dir.path());
  ASSERT_TRUE(domain.setString("keep", "me").ok());
  const std::string before = readFile(dir / "big.json");
  // The value alone is as long as the whole file may be, so the key, the quotes and the other
  // setting push the document over the limit.
  const auto result = domain.setString("huge", std::string(DefaultsDomain::kMaxFileBytes, 'a'));
  EXPECT_EQ(result.error, DefaultsError::tooLarge);
  EXPECT_EQ(domain.string("huge"), std::nullopt);
  EXPECT_EQ(readFile(dir / "big.json"), before);
}

// NUL bytes after the object (a crash's padding): the settings are kept, the file as it was read is
// copied aside, the file is rewritten without them, and it is said once. NUL bytes inside make the
// file no JSON at all.
TEST(DefaultsDomain, NulBytesAfterTheSettingsAreDroppedAndTheFileAsReadKeptAside) {
  TempDir dir;
  // The count of padding bytes is given explicitly because it has to appear in the reported
  // reason.
  const std::string contents = std::string(R"({"app.useMode": "faceLink", "n": 3})") + std::string(4096, '\0');
  writeFile(dir / "z.json", contents);
  DefaultsDomain domain("z", dir.path());
  EXPECT_EQ(domain.string("app.useMode"), "faceLink");
  EXPECT_EQ(domain.integer("n"), 3);
  const auto problem = domain.takeLoadProblem();
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->kind, kanvel::platform::DefaultsLoadProblem::Kind::repaired);
  EXPECT_NE(problem->reason.find("4096 NUL bytes"), std::string::npos) << problem->reason;
  EXPECT_EQ(readFile(problem->asidePath), contents);
  EXPECT_EQ(readFile(dir / "z.json").find('\0'), std::string::npos);
  DefaultsDomain again("z", dir.path());
  EXPECT_EQ(again.takeLoadProblem(), std::nullopt) << "told once";
  // Two domains have opened this file, but only the first had something to repair, so one copy is
  // expected.
  EXPECT_EQ(filesBeside(dir / "z.json", ".replaced-").size(), 1u);

  // The explicit length is needed: without it the string would end at the NUL and leave just the
  // first object, which is valid. Two objects of 8 bytes and the NUL between them make 17.
  writeFile(dir / "m.json", std::string("{\"a\": 1}\0{\"b\": 2}", 17));
  DefaultsDomain middle("m", dir.path());
  EXPECT_TRUE(middle.keys().empty());
  const auto moved = middle.takeLoadProblem();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->kind, kanvel::platform::DefaultsLoadProblem::Kind::movedAside);
}

// Something in the file's place that is no file is reported as what it is, and nothing reads it: a
// link to /dev/zero would never end, a named pipe would wait for a writer.
TEST(DefaultsDomain, AnUnreadablePathThatIsNoFileSaysWhatItIs) {
  struct Case {
    const char* what;
    // Puts the obstacle at the path where the domain expects its file.
    std::function<void(const std::filesystem::path&)> make;
    std::vector<const char*> said;
  };
  // The link must be reported by its target and by what that target is, so it lists two pieces of
  // text where the others list one.
  const Case cases[] = {
      {"a link to /dev/zero", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
       {"link to /dev/zero", "character device"}},
      {"a named pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, {"named pipe"}},
      {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directories(p); }, {"directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir / "u.json");
    DefaultsDomain domain("u", dir.path());
    const auto problem = domain.takeLoadProblem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, kanvel::platform::DefaultsLoadProblem::Kind::unreadable);
    for (const char* words : c.said) EXPECT_NE(problem->reason.find(words), std::string::npos) << problem->reason;
    // Trying to read or replace the path could bring up the system's message about directories,
    // which would be untrue for a device or a pipe.
    if (std::string(c.what) != "a folder") {
      EXPECT_EQ(problem->reason.find("Is a directory"), std::string::npos) << problem->reason;
    }
    // A path that could not be read is not written either, so whatever stands there is left in
    // place.
    EXPECT_TRUE(domain.isReadOnly());
    EXPECT_EQ(domain.setBool("x", true).error, DefaultsError::readOnly);
  }
}
