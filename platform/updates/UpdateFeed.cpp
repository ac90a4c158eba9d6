/*
 * Turns the text of an update feed into items and picks the release to offer. decode() parses and
 * checks the outer document, then passes each entry to decodeItem(), and the first error ends the
 * whole decoding. newestAbove() works on the decoded items and compares them by
 * parseBuildNumber(), not by their text.
 */
#include "platform/updates/UpdateFeed.h"

#include "platform/text/BoundedJSON.h"
#include "platform/updates/BuildNumber.h"

namespace kanvel::updates {
namespace {

Result<UpdateItem, std::string> decodeItem(const nlohmann::json& entry) {
  using R = Result<UpdateItem, std::string>;
  if (!entry.is_object()) return R::failure("an item is not an object");
  UpdateItem item;
  auto version = entry.find("version");
  // The type is tested before the value is read, since get<std::string>() throws on a JSON value
  // of another type; failures here are meant to come back as results.
  if (version == entry.end() || !version->is_string() || version->get<std::string>().empty()) {
    return R::failure("an item has no \"version\" text");
  }
  item.version = version->get<std::string>();
  item.displayVersion = item.version;
  // An optional field may be absent, but one that is present with the wrong type, null included,
  // is refused rather than replaced by its default.
  if (auto display = entry.find("displayVersion"); display != entry.end()) {
    if (!display->is_string()) return R::failure("\"displayVersion\" is not text");
    item.displayVersion = display->get<std::string>();
  }
  if (auto critical = entry.find("critical"); critical != entry.end()) {
    if (!critical->is_boolean()) return R::failure("\"critical\" is not true or false");
    item.critical = critical->get<bool>();
  }
  auto page = entry.find("releasePage");
  if (page == entry.end() || !page->is_string() || !page->get<std::string>().starts_with("https://")) {
    return R::failure("an item has no https \"releasePage\"");
  }
  item.releasePage = page->get<std::string>();
  return R::success(std::move(item));
}

}  // namespace

Result<UpdateFeed, std::string> UpdateFeed::decode(std::string_view text) {
  using R = Result<UpdateFeed, std::string>;
  json_text::BoundedParse parsed = json_text::parseBounded(text);
  if (!parsed.value) return R::failure(parsed.error);
  if (!parsed.value->is_object()) return R::failure("the feed is not a JSON object");
  auto items = parsed.value->find("items");
  if (items == parsed.value->end() || !items->is_array()) return R::failure("the feed has no \"items\" list");
  UpdateFeed feed;
  for (const nlohmann::json& entry : *items) {
    Result<UpdateItem, std::string> item = decodeItem(entry);
    if (!item) return R::failure(item.error());
    feed.items.push_back(std::move(item).value());
  }
  return R::success(std::move(feed));
}

std::optional<UpdateItem> UpdateFeed::newestAbove(int64_t currentBuild, const std::string& skippedVersion) const {
  std::optional<UpdateItem> newest;
  // Starts as the installed build and then rises to the best one so far, so a single comparison
  // covers both. With build 12 installed and items 13, 15, 14, it takes 13, then 15, and passes
  // over 14.
  int64_t newestBuild = currentBuild;
  for (const UpdateItem& item : items) {
    const int64_t build = parseBuildNumber(item.version);
    // Equal builds lose, so the first of two equals stays, and "12.3" is not newer than 12. The
    // skipped version is matched by its exact text and does not raise the bar: with "15" skipped,
    // 14 can still be offered.
    if (build <= newestBuild || item.version == skippedVersion) continue;
    newest = item;
    newestBuild = build;
  }
  return newest;
}

}  // namespace kanvel::updates
