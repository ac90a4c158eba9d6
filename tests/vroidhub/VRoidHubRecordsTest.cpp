/*
 * Feeds hand-written JSON and error values through the VRoid Hub decoders and error type, and
 * compares what comes out. The record tests put a model's JSON into a list and the list into an
 * envelope, so they run the same decoder a service reply would. Most tests are tables whose rows
 * print themselves on failure, with ASSERT checks in front of dereferences that would otherwise
 * touch an empty optional. The error message tests run once per language and depend on a locale
 * override that is set before and cleared after each run. The detail tests then cover how the
 * service's own words are shortened and cleaned.
 */
#include "VRoidHubErrorPrinting.h"
#include "settings/L10n.h"
#include "vroidhub/VRoidHubDecoding.h"
#include "vroidhub/VRoidHubError.h"
#include "vroidhub/VRoidHubRecords.h"

#include <glib.h>
#include <gtest/gtest.h>

using namespace kanvel;
using namespace kanvel::vroidhub_decoding;

namespace {

// An empty result has two causes that callers cannot tell apart: the envelope was refused, or it
// decoded with no data. An empty JSON list is neither, and comes back as a present vector of size
// zero.
std::optional<std::vector<VRoidHubCharacterModel>> models(const std::string& listJSON) {
  auto envelope = decodeModelListEnvelope(R"({"data": )" + listJSON + "}");
  if (!envelope) return std::nullopt;
  return envelope->data;
}

// Goes through models() so that a single record is decoded as a list element. The size check keeps
// front() off an empty vector.
std::optional<VRoidHubCharacterModel> model(const std::string& modelJSON) {
  auto list = models("[" + modelJSON + "]");
  if (!list || list->size() != 1) return std::nullopt;
  return list->front();
}

}  // namespace

TEST(VRoidHubDecoding, DecodesAFullModelAndIgnoresUnlistedKeys) {
  auto decoded = model(R"({
    "id": "m1", "name": "Aoi", "is_private": false, "is_downloadable": true, "extra": [1, 2],
    "portrait_image": {"is_default_image": false, "sq150": {"url": "https://img.example/150.png", "url2x": "x", "width": 150, "height": 150, "more": null}},
    "age_limit": {"is_r18": false, "is_r15": null},
    "character": {"id": "c1", "name": "Blue", "user": {"id": "u1", "name": "Mika", "pixiv_user_id": "9", "icon": {"sq50": {"url": "u"}}, "like": 3}}
  })");
  // Stops the test here if decoding failed, since the lines below dereference the result.
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->portraitImage->sq150->width, 150);
  // A JSON null in an optional field reads as absent, not as false.
  EXPECT_EQ(decoded->ageLimit->isR15, std::nullopt);
  EXPECT_EQ(decoded->character->user->icon->sq50->url, "u");
  EXPECT_EQ(decoded->isDownloadable, true);
}

// One bad element costs the whole list: in the first rows "a" is valid, yet nothing is returned
// because its neighbour is not. Null is accepted for optional fields such as is_private, but a
// value of the wrong type is refused, not dropped. Width must be a whole number that fits a signed
// 64-bit integer; 9223372036854775808 is one more than the largest. An id must be text, though it
// may be empty.
TEST(VRoidHubDecoding, AFaultAnywhereFailsTheWholeDocument) {
  struct Case { const char* what; const char* list; bool decodes; };
  const Case cases[] = {
      {"rendition without url", R"([{"id": "a"}, {"id": "b", "portrait_image": {"w300": {"width": 1}}}])", false},
      {"id as a number", R"([{"id": "a"}, {"id": 7}])", false},
      {"is_private null", R"([{"id": "a", "is_private": null}])", true},
      {"is_private as text", R"([{"id": "a", "is_private": "false"}])", false},
      {"width as a double", R"([{"id": "a", "portrait_image": {"sq150": {"url": "u", "width": 1.5}}}])", false},
      {"width past 64 bits", R"([{"id": "a", "portrait_image": {"sq150": {"url": "u", "width": 9223372036854775808}}}])", false},
      {"character user without name", R"([{"id": "a", "character": {"user": {"id": "u"}}}])", false},
      {"character name null", R"([{"id": "a", "character": {"name": null}}])", true},
      {"element not an object", R"([{"id": "a"}, 3])", false},
      {"empty list", R"([])", true},
      {"id empty text", R"([{"id": ""}])", true},
  };
  for (const Case& c : cases) EXPECT_EQ(models(c.list).has_value(), c.decodes) << c.what;
}

TEST(VRoidHubDecoding, EnvelopeLinksDataAndErrors) {
  auto withPlainLinks = decodeModelListEnvelope(R"({"data": [], "links": {"next": {"href": "/x?max_id=1"}}})");
  ASSERT_TRUE(withPlainLinks);
  // The plain "links" key does not fill the links field and does no harm. The key that counts is
  // "_links", which makes the last document in the broken list below fail by being an array.
  EXPECT_FALSE(withPlainLinks->links.has_value());
  // Null data leaves the envelope readable, with its other fields filled, so callers must check
  // data separately from the envelope itself.
  auto nullData = decodeModelListEnvelope(R"({"data": null, "rand": "r"})");
  ASSERT_TRUE(nullData);
  EXPECT_FALSE(nullData->data.has_value());
  EXPECT_EQ(nullData->rand, "r");
  auto errorOnly = decodeAccountEnvelope(R"({"error": {"code": "E", "message": null}})");
  ASSERT_TRUE(errorOnly);
  EXPECT_EQ(errorOnly->error->code, "E");
  EXPECT_FALSE(errorOnly->error->message.has_value());

  // These range from text that is no JSON to a document whose data is valid but whose "_links" has
  // the wrong type. An empty object as data fails too, because user_detail is required once data
  // is present.
  for (const char* broken : {"not json", "[]", R"({"data": {}})", R"({"data": []})", R"({"data": {"user_detail": {"user": {"id": "1"}}}})",
                             R"({"data": {"user_detail": {"user": {"id": "1", "name": "n"}}}, "_links": []})"}) {
    EXPECT_FALSE(decodeAccountEnvelope(broken)) << broken;
  }
  auto account = decodeAccountEnvelope(R"({"data": {"user_detail": {"user": {"id": "1", "name": "Mika", "bio": "x"}}}})");
  ASSERT_TRUE(account);
  EXPECT_EQ(account->data->userDetail.user.name, "Mika");

  auto license = decodeLicenseEnvelope(R"({"data": {"id": "L1", "expires_at": "2030-01-01T00:00:00Z"}})");
  ASSERT_TRUE(license);
  EXPECT_EQ(license->data->expiresAt, "2030-01-01T00:00:00Z");
  EXPECT_FALSE(decodeLicenseEnvelope(R"({"data": {"id": 1}})"));
}

// The rule decides whether refresh_token may be missing, not what type it may have: under
// optional, a missing one passes and a number still fails. expires_in must be written as an
// integer, so both "3600" and 3600.0 are refused, while token_type may be left out.
TEST(VRoidHubDecoding, TokenReplies) {
  struct Case { const char* what; const char* text; RefreshTokenRule rule; bool decodes; };
  const Case cases[] = {
      {"without token_type", R"({"access_token": "a", "refresh_token": "r", "expires_in": 3600})", RefreshTokenRule::required, true},
      {"without refresh_token", R"({"access_token": "a", "expires_in": 3600})", RefreshTokenRule::required, false},
      {"refresh without refresh_token", R"({"access_token": "a", "expires_in": 3600})", RefreshTokenRule::optional, true},
      {"refresh_token as a number", R"({"access_token": "a", "refresh_token": 1, "expires_in": 3600})", RefreshTokenRule::optional, false},
      {"expires_in as text", R"({"access_token": "a", "refresh_token": "r", "expires_in": "3600"})", RefreshTokenRule::required, false},
      {"expires_in missing", R"({"access_token": "a", "refresh_token": "r"})", RefreshTokenRule::required, false},
      {"expires_in as a double", R"({"access_token": "a", "refresh_token": "r", "expires_in": 3600.0})", RefreshTokenRule::required, false},
      {"access_token null", R"({"access_token": null, "refresh_token": "r", "expires_in": 1})", RefreshTokenRule::required, false},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeTokenResponse(c.text, c.rule).has_value(), c.decodes) << c.what;
  // The reply is valid apart from the 80 nested arrays under a key the decoder does not use, so it
  // is the depth that gets it refused. Unused parts of a document are therefore still subject to
  // the nesting limit.
  const std::string deep = R"({"access_token": "a", "refresh_token": "r", "expires_in": 1, "x": )" + std::string(80, '[') + std::string(80, ']') + "}";
  EXPECT_FALSE(decodeTokenResponse(deep, RefreshTokenRule::required));
  auto full = decodeTokenResponse(R"({"access_token": "a", "token_type": "Bearer", "refresh_token": "r", "expires_in": 3600})", RefreshTokenRule::required);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->expiresIn, 3600);
  EXPECT_EQ(full->tokenType, "Bearer");
}

// The model's own name wins, then the character's name, then the id. Empty text counts as missing
// at both steps, so the last row falls through two empty names to "m". Blanks are not trimmed: a
// name of two spaces is shown as it is.
TEST(VRoidHubCharacterModel, DisplayName) {
  struct Case { const char* json; const char* shown; };
  const Case cases[] = {
      {R"({"id": "m", "name": "", "character": {"name": "Char"}})", "Char"},
      {R"({"id": "m", "name": "Own", "character": {"name": "Char"}})", "Own"},
      {R"({"id": "m"})", "m"},
      {R"({"id": "m", "character": {"name": null}})", "m"},
      {R"({"id": "m", "name": "  ", "character": {"name": "Char"}})", "  "},
      {R"({"id": "m", "name": "", "character": {"name": ""}})", "m"},
  };
  for (const Case& c : cases) {
    auto decoded = model(c.json);
    ASSERT_TRUE(decoded) << c.json;
    EXPECT_EQ(decoded->displayName(), c.shown) << c.json;
  }
}

// The choice follows a fixed preference, not the order in the JSON: w300 beats an original listed
// before it. The 600 sizes are never used, even when nothing else is there. Once a rendition is
// chosen there is no second try, so an sq150 that is not a URL gives no result although sq300 is
// usable.
TEST(VRoidHubPortraitImage, ThumbnailURL) {
  struct Case { const char* portrait; std::optional<std::string> url; };
  const Case cases[] = {
      {R"({"w600": {"url": "https://i/w600"}, "sq600": {"url": "https://i/sq600"}})", std::nullopt},
      {R"({"sq300": {"url": "https://i/sq300"}, "original": {"url": "https://i/o"}})", "https://i/sq300"},
      {R"({"sq150": {"url": "not a url"}, "sq300": {"url": "https://i/sq300"}})", std::nullopt},
      {R"({"original": {"url": "https://i/o"}, "w300": {"url": "https://i/w300"}})", "https://i/w300"},
      {R"({})", std::nullopt},
  };
  for (const Case& c : cases) {
    // The std::string around the first literal is needed because two C strings cannot be joined
    // with +.
    auto decoded = model(std::string(R"({"id": "m", "portrait_image": )") + c.portrait + "}");
    ASSERT_TRUE(decoded) << c.portrait;
    EXPECT_EQ(decoded->portraitImage->thumbnailURL(), c.url) << c.portrait;
  }
}

TEST(VRoidHubCharacterModel, EqualityIsFieldByFieldWhileIdentityIsTheId) {
  auto a = model(R"({"id": "m", "is_private": true})");
  auto b = model(R"({"id": "m", "is_private": false})");
  auto c = model(R"({"id": "m"})");
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(*a, *b);
  EXPECT_NE(*b, *c);  // an absent flag equals only an absent one
  EXPECT_EQ(a->id, b->id);
  // An unlisted key leaves no trace in the record, so it cannot make two records differ.
  EXPECT_EQ(*a, *model(R"({"id": "m", "is_private": true, "unknown": 1})"));
}

class VRoidHubErrorMessages : public ::testing::TestWithParam<const char*> {
 protected:
  // Runs before the test body, so every L10n::t call in the body already answers in the
  // parameter's language.
  void SetUp() override { L10n::setOverrideLocale(std::string(GetParam())); }
  // Clears the override so that tests running later in the same process do not inherit this
  // language.
  void TearDown() override { L10n::setOverrideLocale(std::nullopt); }
};

// Works on its own copy and returns it, which lets a status be attached inside a table row; the
// api() calls here take just a code and a message.
static VRoidHubError withStatus(VRoidHubError error, int status) {
  error.status = status;
  return error;
}

// Each failure gets the application's own message in the in-app language; what the service said
// comes only as the detail.
TEST_P(VRoidHubErrorMessages, EveryCaseHasItsOwnMessageAndTheServiceWordsAsDetail) {
  using Kind = VRoidHubError::Kind;
  const std::string loginFailed = L10n::t("vroidhub.login.failed");
  // Guards against a lookup that hands back the key itself when a text is missing in the current
  // language.
  for (const char* key : {"vroidhub.rate_limited", "vroidhub.request_failed", "vroidhub.login.failed", "vroidhub.not_configured",
                          "vroidhub.login.cancelled", "vroidhub.not_downloadable", "vroidhub.download.failed", "vroidhub.error.unauthorized",
                          "vroidhub.error.forbidden", "vroidhub.error.not_found", "vroidhub.error.server", "vroidhub.error.refused",
                          "vroidhub.error.network", "vroidhub.error.unreadable", "vroidhub.error.login_ended"}) {
    EXPECT_NE(L10n::t(key), key) << key;
  }
  // Shows that the number is really put into the text, in both languages.
  EXPECT_NE(L10n::t("vroidhub.error.server", 503).find("503"), std::string::npos);
  using Detail = std::optional<std::string>;
  struct Case { VRoidHubError error; std::string message; Detail detail; };
  // The expected messages are looked up while this table is built, so it must not become static:
  // the second language's run would then compare against the first one's texts. In the rows, an
  // api error with a status is worded by that status, and one without counts as a failed login.
  // The detail prefers the service's description to its code, and is left out for HTML, for JSON
  // without a usable message and for local failures such as "too large".
  const Case cases[] = {
      {VRoidHubError::http(429, "slow down, body text"), L10n::t("vroidhub.rate_limited"), "slow down, body text"},
      {VRoidHubError::http(500, "<html><body>Internal</body></html>"), L10n::t("vroidhub.error.server", 500), std::nullopt},
      {VRoidHubError::http(503, ""), L10n::t("vroidhub.error.server", 503), std::nullopt},
      {VRoidHubError::http(404, "not found"), L10n::t("vroidhub.error.not_found"), "not found"},
      {VRoidHubError::http(400, R"({"error":"invalid_grant","error_description":"The refresh token was revoked"})"),
       L10n::t("vroidhub.request_failed", 400), "The refresh token was revoked"},
      {VRoidHubError::http(401, R"({"error":"invalid_client"})"), L10n::t("vroidhub.error.unauthorized"), "invalid_client"},
      {VRoidHubError::http(418, "[1, 2]"), L10n::t("vroidhub.request_failed", 418), std::nullopt},
      {VRoidHubError::http(0, ""), L10n::t("vroidhub.error.unreadable"), std::nullopt},
      {withStatus(VRoidHubError::api("UNAUTHORIZED", "OAuth unauthorized"), 401), L10n::t("vroidhub.error.unauthorized"), "OAuth unauthorized"},
      {withStatus(VRoidHubError::api("FORBIDDEN", "OAuth forbidden"), 403), L10n::t("vroidhub.error.forbidden"), "OAuth forbidden"},
      {withStatus(VRoidHubError::api("NOT_FOUND", "not found"), 404), L10n::t("vroidhub.error.not_found"), "not found"},
      {withStatus(VRoidHubError::api("RATE", "slow"), 429), L10n::t("vroidhub.rate_limited"), "slow"},
      {withStatus(VRoidHubError::api("E", "E"), 200), L10n::t("vroidhub.error.refused"), "E"},
      // A browser callback's error: the login failed, for the reason the service gave.
      {VRoidHubError::api("access_denied", "サーバーのメッセージ"), loginFailed, "サーバーのメッセージ"},
      {VRoidHubError::api("access_denied", ""), loginFailed, "access_denied"},
      {VRoidHubError::api("", ""), loginFailed, std::nullopt},
      {VRoidHubError::transport("Could not connect to hub.vroid.com: Connection refused"), L10n::t("vroidhub.error.network"),
       "Could not connect to hub.vroid.com: Connection refused"},
      {VRoidHubError::of(Kind::decoding), L10n::t("vroidhub.error.unreadable"), std::nullopt},
      {VRoidHubError::keychain(6), loginFailed, std::nullopt},
      {VRoidHubError::of(Kind::invalidCallback), loginFailed, std::nullopt},
      {VRoidHubError::of(Kind::stateMismatch), loginFailed, std::nullopt},
      {VRoidHubError::of(Kind::notConfigured), L10n::t("vroidhub.not_configured"), std::nullopt},
      {VRoidHubError::of(Kind::cancelled), L10n::t("vroidhub.login.cancelled"), std::nullopt},
      {VRoidHubError::of(Kind::notDownloadable), L10n::t("vroidhub.not_downloadable"), std::nullopt},
      {VRoidHubError::downloadFailed("too large"), L10n::t("vroidhub.download.failed"), std::nullopt},
      {VRoidHubError::loginEndedBy(withStatus(VRoidHubError::api("UNAUTHORIZED", "OAuth unauthorized"), 401)), L10n::t("vroidhub.error.login_ended"),
       "OAuth unauthorized"},
  };
  // Kind and status are printed as numbers to identify the failing row.
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.errorDescription(), c.message) << static_cast<int>(c.error.kind) << " " << c.error.status;
    EXPECT_EQ(c.error.detail(), c.detail) << static_cast<int>(c.error.kind) << " " << c.error.status;
  }
}

// The detail is one line a label can show: valid text, no control characters, bounded.
TEST(VRoidHubErrorDetail, IsOneBoundedLineOfValidText) {
  using Detail = std::optional<std::string>;
  struct Case { std::string body; Detail detail; };
  const std::string hundredsOfA(400, 'a');
  // The limit counts the kept text, and the ellipsis comes on top of it.
  const std::string cut = std::string(VRoidHubError::kDetailLimit, 'a') + "…";
  // A run of blanks and line breaks becomes one space, and the ends are trimmed. Each invalid byte
  // turns into its own replacement character. In a JSON error the message is preferred and the
  // code stands in when the message is missing, but an empty message gives no detail. Of two
  // overlong plain texts, 400 characters are cut while 800 are dropped entirely.
  const Case cases[] = {
      {"  line one\r\n\tline two  \x07", "line one line two"},
      {"bad \xff\xfe bytes", "bad \uFFFD\uFFFD bytes"},
      {hundredsOfA, cut},
      {std::string(800, 'b'), std::nullopt},  // a long page is no message
      {" \n ", std::nullopt},
      {R"({"error":{"code":"INTERNAL","message":"Something\nbroke"}})", "Something broke"},
      {R"({"error":{"code":"INTERNAL"}})", "INTERNAL"},
      {R"({"error":{"message":""}})", std::nullopt},
      {R"({"data":[]})", std::nullopt},
      {std::string(100, '[') + std::string(100, ']'), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(VRoidHubError::http(500, c.body).detail(), c.detail) << c.body.substr(0, 40);
  // Characters, not bytes, are counted: a Japanese text is cut at a character boundary.
  std::string japanese;
  // Each character takes three bytes in UTF-8, so 200 of them make 600 bytes. The text has to be
  // longer than kDetailLimit to be cut, so raising the limit to 200 or more needs a longer text
  // here.
  for (int i = 0; i < 200; ++i) japanese += "あ";
  const auto detail = VRoidHubError::api("E", japanese).detail();
  ASSERT_TRUE(detail.has_value());
  // A cut in the middle of a three-byte character would leave an incomplete sequence and fail this
  // check.
  EXPECT_TRUE(g_utf8_validate(detail->data(), static_cast<gssize>(detail->size()), nullptr));
  // The extra one is the ellipsis, which is a single character although it takes several bytes.
  EXPECT_EQ(g_utf8_strlen(detail->c_str(), -1), static_cast<glong>(VRoidHubError::kDetailLimit) + 1);
}

// Without this the parameterised test would have no values to run with. The suite name must match
// the fixture class.
INSTANTIATE_TEST_SUITE_P(BothLanguages, VRoidHubErrorMessages, ::testing::Values("en", "ja"));
