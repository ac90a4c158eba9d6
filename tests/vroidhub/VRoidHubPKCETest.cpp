/*
 * Checks the pieces of the VRoid Hub login that need neither a server nor a window. The verifier
 * and its challenge come first, then the query text and the authorize URL that carry them, then
 * the reading of the callback that ends the browser step. The last tests decide when a
 * configuration may start a login and how it is read from the stored settings. The tests share no
 * state; tables of cases put the input in the failure message.
 */
#include "support/FakeAvatarSelection.h"
#include "VRoidHubErrorPrinting.h"
#include "vroidhub/VRoidHubConfig.h"
#include "vroidhub/VRoidHubOAuthClient.h"
#include "vroidhub/VRoidHubPKCE.h"
#include "settings/AppPreferences.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include "settings/L10n.h"

#include <cstring>

using namespace kanvel;
using namespace kanvel::vroidhub_pkce;

TEST(VRoidHubPKCE, ChallengeOfTheRFC7636AppendixBVerifier) {
  // The verifier and challenge are the pair printed in the RFC, so this pins SHA-256 followed by
  // unpadded base64url against an outside reference.
  EXPECT_EQ(makeCodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(VRoidHubPKCE, VerifiersAreSixtyFourUnreservedCharactersAndChallengesFortyThree) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
  // Verifiers are random, so one pass could miss a bad character; fifty passes give 3200
  // characters to check.
  for (int i = 0; i < 50; ++i) {
    auto verifier = makeCodeVerifier();
    ASSERT_TRUE(verifier);
    EXPECT_EQ(verifier->size(), 64u);
    EXPECT_EQ(verifier->find_first_not_of(alphabet), std::string::npos) << *verifier;
    const std::string challenge = makeCodeChallenge(*verifier);
    // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character that takes 43 characters
    // once the padding is left off.
    EXPECT_EQ(challenge.size(), 43u);
    EXPECT_EQ(challenge.find_first_of("=+/"), std::string::npos);
  }
  // Two empty optionals would compare equal, so this also fails if neither call produced a
  // verifier.
  EXPECT_NE(makeCodeVerifier(), makeCodeVerifier());
}

TEST(VRoidHubPKCE, BytesMapOntoTheAlphabetModuloItsLength) {
  auto counting = [](uint8_t* bytes, size_t count) {
    // The alphabet has 66 characters: lowercase from index 0, uppercase from 26, digits from 52
    // and "-._~" from 62. Bytes 65 and 66 sit on both sides of the wrap, and 255 leaves 57, the
    // sixth digit.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i == 0 ? 65 : i == 1 ? 66 : 255);
    return true;
  };
  auto verifier = makeCodeVerifier(counting);
  ASSERT_TRUE(verifier);
  EXPECT_EQ(verifier->substr(0, 3), "~a5");  // 65 -> "~", 66 -> "a" (66 mod 66), 255 -> 57 -> "5"
}

TEST(VRoidHubPKCE, AFailingRandomSourceGivesNoVerifier) {
  // The source reports failure by returning false, and the buffer it left unfilled must not become
  // a guessable verifier.
  EXPECT_FALSE(makeCodeVerifier([](uint8_t*, size_t) { return false; }));
}

TEST(VRoidHubPKCE, FormQueryOrdersTheOAuthKeysAndEncodesStrictly) {
  // The pairs go in as zeta, code, grant_type, redirect_uri and come out with the OAuth keys in
  // their own order and the unknown key last. A space becomes %20, not "+", and a literal "+"
  // becomes %2B.
  EXPECT_EQ(formQuery({{"zeta", "1"}, {"code", "a b+c"}, {"grant_type", "authorization_code"}, {"redirect_uri", "kanvel://oauth/vroidhub/callback"}}),
            "redirect_uri=kanvel%3A%2F%2Foauth%2Fvroidhub%2Fcallback&grant_type=authorization_code&code=a%20b%2Bc&zeta=1");
  // Encoding works on UTF-8 bytes, so "é" gives two escapes, while the four unreserved marks pass
  // through.
  EXPECT_EQ(formQuery({{"token", "é~._-"}}), "token=%C3%A9~._-");
}

TEST(VRoidHubOAuthClient, AuthorizeURLCarriesTheSevenPairsInOrder) {
  // No proxy is set: building the browser's URL needs only the service address and the client id.
  VRoidHubConfig config;
  config.baseURL = "https://hub.example";
  config.clientId = "CLIENTid_-0123456789012345678901234567890ab";
  EXPECT_EQ(VRoidHubOAuthClient::authorizeURL(config, "STATE", "CHALLENGE"),
            "https://hub.example/authorize/confirm?response_type=code&client_id=CLIENTid_-0123456789012345678901234567890ab"
            "&redirect_uri=kanvel%3A%2F%2Foauth%2Fvroidhub%2Fcallback&scope=default&state=STATE&code_challenge=CHALLENGE"
            "&code_challenge_method=S256");
}

TEST(VRoidHubOAuthClient, ReadsTheBrowserCallback) {
  using Kind = VRoidHubError::Kind;
  const std::string base = "kanvel://oauth/vroidhub/callback?";
  struct Case { std::string query; std::optional<std::string> code; VRoidHubError error; };
  // The state is compared first, exactly and by its first occurrence, so an error with a missing
  // or different state is still a mismatch. Next comes an error that has "=", even an empty one,
  // which wins over a code; a bare "error" is ignored. Last comes the code, which must not be
  // empty. Percent escapes are decoded but "+" stays "+", so "a%2Bb+c" reads as "a+b+c".
  const Case cases[] = {
      {"code=abc&state=S", "abc", {}},
      {"state=S&code=a%2Bb+c", "a+b+c", {}},
      {"error=access_denied&state=S", std::nullopt, VRoidHubError::api("access_denied", "access_denied")},
      {"error=access_denied&error_description=User+denied&state=S", std::nullopt, VRoidHubError::api("access_denied", "User+denied")},
      {"error=&state=S&code=abc", std::nullopt, VRoidHubError::api("", "")},
      {"error&state=S&code=abc", "abc", {}},
      {"error=access_denied", std::nullopt, VRoidHubError::of(Kind::stateMismatch)},
      {"error=access_denied&state=other", std::nullopt, VRoidHubError::of(Kind::stateMismatch)},
      {"code=abc&state=s", std::nullopt, VRoidHubError::of(Kind::stateMismatch)},
      {"code=abc&state", std::nullopt, VRoidHubError::of(Kind::stateMismatch)},
      {"code=abc", std::nullopt, VRoidHubError::of(Kind::stateMismatch)},
      {"state=S&state=T&code=abc", "abc", {}},
      {"state=S&code=", std::nullopt, VRoidHubError::of(Kind::invalidCallback)},
      {"state=S", std::nullopt, VRoidHubError::of(Kind::invalidCallback)},
      {"state=S&code=abc#frag", "abc", {}},
  };
  for (const Case& c : cases) {
    auto outcome = VRoidHubOAuthClient::readCallback(base + c.query, "S");
    if (c.code) {
      ASSERT_TRUE(outcome.ok()) << c.query;
      EXPECT_EQ(outcome.value(), *c.code) << c.query;
    } else {
      ASSERT_FALSE(outcome.ok()) << c.query;
      EXPECT_EQ(outcome.error(), c.error) << c.query;
    }
  }
}

TEST(VRoidHubOAuthClient, ProxyPathsAreJoinedAsText) {
  // Resolving a relative URL would replace the last segment "vroid"; joining as text keeps it, and
  // a trailing slash on the base is not doubled.
  EXPECT_EQ(VRoidHubOAuthClient::proxyURL("https://p.example/v1/vroid", "oauth/token"), "https://p.example/v1/vroid/oauth/token");
  EXPECT_EQ(VRoidHubOAuthClient::proxyURL("https://p.example/v1/vroid/", "oauth/revoke"), "https://p.example/v1/vroid/oauth/revoke");
}

TEST(VRoidHubConfig, IsNotConfiguredWithoutClientOrProxyAndRefusesCleartextToOtherHosts) {
  struct Case { const char* base; const char* client; const char* proxy; bool loginReady; };
  // Plain http passes only for the loopback hosts here, on both the service and the proxy address.
  // "127.example.com" shows that a leading "127." does not make a host loopback. An address with
  // user info, without a scheme or with ftp is refused too.
  const Case cases[] = {
      {"https://hub.vroid.com", "", "", false},
      {"https://hub.vroid.com", "id", "", false},
      {"https://hub.vroid.com", "", "https://p.example/v1/vroid", false},
      {"https://hub.vroid.com", "id", "https://p.example/v1/vroid", true},
      {"https://hub.vroid.com", "id", "http://p.example/v1/vroid", false},
      {"http://hub.vroid.com", "id", "https://p.example/v1/vroid", false},
      {"http://127.0.0.1:8080", "id", "http://127.0.0.1:8081/v1/vroid", true},
      {"http://localhost:8080", "id", "http://[::1]:8081/v1/vroid", true},
      {"http://127.example.com", "id", "https://p.example/v1/vroid", false},
      {"https://user:pw@hub.vroid.com", "id", "https://p.example/v1/vroid", false},
      {"hub.vroid.com", "id", "https://p.example/v1/vroid", false},
      {"ftp://hub.vroid.com", "id", "https://p.example/v1/vroid", false},
  };
  for (const Case& c : cases) {
    VRoidHubConfig config{c.base, c.client, c.proxy};
    const auto problem = config.checkForLogin();
    EXPECT_EQ(!problem.has_value(), c.loginReady) << c.base << " " << c.proxy;
    if (problem) {
      EXPECT_EQ(problem->kind, VRoidHubError::Kind::notConfigured);
    }
  }
}

// A fresh install has the service but no registered client: it reads as not configured until a
// user or packager writes the two keys.
TEST(VRoidHubConfig, ReadsTheSettingsKeys) {
  // Declared first, so the folder outlives the settings domain that is kept in it.
  kanvel::testing::TempDir dir;
  platform::DefaultsDomain domain("prefs", dir.path());
  AppPreferences preferences(domain, std::make_shared<kanvel::testing::FakeAvatarSelection>());
  const VRoidHubConfig fresh = VRoidHubConfig::fromPreferences(preferences);
  EXPECT_EQ(fresh, (VRoidHubConfig{"https://hub.vroid.com", "", ""}));
  ASSERT_TRUE(fresh.checkForLogin());
  EXPECT_EQ(fresh.checkForLogin()->errorDescription(), L10n::t("vroidhub.not_configured"));

  // The keys are written straight to the domain, and the preferences object made earlier must see
  // them.
  ASSERT_TRUE(domain.setString("vroidhub.clientID", "client").ok());
  ASSERT_TRUE(domain.setString("vroidhub.tokenProxyBaseURL", "https://proxy.example/v1/vroid/").ok());
  ASSERT_TRUE(domain.setString("vroidhub.serviceBaseURL", "https://hub.example/").ok());
  const VRoidHubConfig set = VRoidHubConfig::fromPreferences(preferences);
  // The trailing slash of both addresses is dropped, so two spellings of one address give equal
  // configurations.
  EXPECT_EQ(set, (VRoidHubConfig{"https://hub.example", "client", "https://proxy.example/v1/vroid"}));
  EXPECT_FALSE(set.checkForLogin());
}
