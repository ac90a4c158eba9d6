/*
 * Checks how a model's licence terms turn into the rows, links and key handling of a consent
 * prompt. The row, link and value tests call static functions on a metadata struct, so they need
 * no presenter object. The last two build a presenter from a prompt: one reads its rows, the other
 * drives its consent state and counts callbacks. Expected texts go through the same L10n lookup as
 * the presenter's, so the comparisons hold in whichever language is active.
 */
#include "stage/VRMLicenseConsentPresenter.h"

#include "settings/L10n.h"

#include <gtest/gtest.h>

using namespace kanvel;
using Row = VRMLicenseConsentPresenter::Row;
using Link = VRMLicenseConsentPresenter::Link;

namespace {

// Translates the label but takes the value as given. A caller passes a translated value for a
// known term and the raw text, such as "CC_BY", for one that is shown as read.
Row row(const char* labelKey, const std::string& value) { return {L10n::t(labelKey), value}; }

// The id and path are fixed fillers. The tests vary nothing but the metadata, which is moved into
// the prompt.
VRMLicensePrompt promptWith(VRMModelMeta meta) { return {"id-1", "user/current.vrm", "", std::move(meta)}; }

}  // namespace

// Comparing whole vectors pins the order and the absence of extra rows. Terms left unset, such as
// sexual usage here, must give no row, while a permission set to false must still give one that
// says "disallowed".
TEST(VRMLicenseConsentPresenter, AVRM1MetaShowsItsTermsInTableOrderTranslated) {
  VRMModelMeta meta;
  meta.avatarPermission = "everyone";
  meta.commercialUsage = "corporation";
  meta.allowExcessivelyViolentUsage = false;
  meta.creditNotation = "required";
  meta.allowRedistribution = true;
  meta.modification = "prohibited";
  EXPECT_EQ(VRMLicenseConsentPresenter::permissionRows(meta),
            (std::vector<Row>{row("vrm.license.avatar_permission", L10n::t("vrm.license.perm.everyone")),
                              row("vrm.license.commercial", L10n::t("vrm.license.perm.corporation")),
                              row("vrm.license.violent", L10n::t("vrm.license.disallowed")),
                              row("vrm.license.credit", L10n::t("vrm.license.credit.required")),
                              row("vrm.license.redistribution", L10n::t("vrm.license.allowed")),
                              row("vrm.license.modification", L10n::t("vrm.license.mod.prohibited"))}));
}

// None of the VRM 1 fields is set, so each row has to come from the older string field. The
// licence name has no translation and is expected unchanged.
TEST(VRMLicenseConsentPresenter, AVRM0MetaFallsBackToItsOwnTermsAndItsAllowMeansAllowed) {
  VRMModelMeta meta;
  meta.allowedUserName = "ExplicitlyLicensedPerson";
  meta.commercialUssageName = "Allow";
  meta.violentUssageName = "Disallow";
  meta.sexualUssageName = "Allow";
  meta.licenseName = "CC_BY";
  EXPECT_EQ(VRMLicenseConsentPresenter::permissionRows(meta),
            (std::vector<Row>{row("vrm.license.avatar_permission", L10n::t("vrm.license.perm.licensed_person")),
                              row("vrm.license.commercial", L10n::t("vrm.license.allowed")),
                              row("vrm.license.violent", L10n::t("vrm.license.disallowed")),
                              row("vrm.license.sexual", L10n::t("vrm.license.allowed")),
                              row("vrm.license.license_name", "CC_BY")}));
  // "Allow" grants a use; it must not read as the avatar-permission answer "everyone".
  EXPECT_NE(L10n::t("vrm.license.allowed"), L10n::t("vrm.license.perm.everyone"));
}

// Both generations of a field are set to contradicting values. One row per term must come out,
// carrying the newer answer: the true flag gives "allowed" although the older text says
// "Disallow".
TEST(VRMLicenseConsentPresenter, TheVRM1FieldWinsOverItsVRM0Counterpart) {
  VRMModelMeta meta;
  meta.avatarPermission = "onlyAuthor";
  meta.allowedUserName = "Everyone";
  meta.allowExcessivelySexualUsage = true;
  meta.sexualUssageName = "Disallow";
  EXPECT_EQ(VRMLicenseConsentPresenter::permissionRows(meta),
            (std::vector<Row>{row("vrm.license.avatar_permission", L10n::t("vrm.license.perm.only_author")),
                              row("vrm.license.sexual", L10n::t("vrm.license.allowed"))}));
}

// Several spellings from the two formats lead to one text, and surrounding white space is ignored,
// as " everyone\n" shows. Case still counts: "Everyone" is a known value elsewhere in these tests,
// but "EVERYONE" comes back untouched, so an unfamiliar term is displayed rather than replaced by
// a guess.
TEST(VRMLicenseConsentPresenter, ValuesTranslateExactlyAndUnknownOnesStayAsRead) {
  const std::pair<std::string, std::string> cases[] = {
      {"onlySeparatelyLicensedPerson", "vrm.license.perm.licensed_person"},
      {"explicitlyLicensedPerson", "vrm.license.perm.licensed_person"},
      {"OnlyLicensee", "vrm.license.perm.licensed_person"},
      {"personalNonProfit", "vrm.license.perm.personal_non_profit"},
      {"personalProfit", "vrm.license.perm.personal_profit"},
      {"unnecessary", "vrm.license.credit.unnecessary"},
      {"allowModification", "vrm.license.mod.allow"},
      {"allowModificationRedistribution", "vrm.license.mod.allow_redistrib"},
      {"AllowAnyone", "vrm.license.perm.everyone"},
      {"DisallowEveryone", "vrm.license.disallowed"},
      {"OnlyAuthor", "vrm.license.perm.only_author"},
      {" everyone\n", "vrm.license.perm.everyone"},
  };
  for (const auto& [value, key] : cases) EXPECT_EQ(VRMLicenseConsentPresenter::humanize(value), L10n::t(key)) << value;
  for (const std::string unknown : {"Everyone!", "EVERYONE", "allow", "corporations"}) {
    EXPECT_EQ(VRMLicenseConsentPresenter::humanize(unknown), unknown);
  }
}

TEST(VRMLicenseConsentPresenter, OnlyHttpAndHttpsAddressesBecomeLinksTheRestShowAsText) {
  struct Case {
    const char* text;
    bool link;
  };
  const Case cases[] = {{"https://example.com/terms", true}, {"HTTPS://example.com/T", true},
                        {"http://example.com", true},        {"mailto:a@example.com", false},
                        {"file:///etc/passwd", false},      {"javascript:alert(1)", false},
                        {"example.com/terms", false},       {"https://exa mple.com", false},
                        {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(VRMLicenseConsentPresenter::linkURL(std::string(c.text)).has_value(), c.link) << c.text;
    std::vector<std::string> opened;
    // The return value and the callback must agree: a link reaches the opener exactly once, and
    // any other text returns false without calling it.
    EXPECT_EQ(VRMLicenseConsentPresenter::openLink(c.text, [&](const std::string& url) { opened.push_back(url); }), c.link);
    EXPECT_EQ(opened.size(), c.link ? 1u : 0u) << c.text;
  }
  VRMModelMeta meta;
  meta.licenseUrl = "mailto:author@example.com";
  meta.otherPermissionUrl = "https://example.com/permission";
  meta.otherLicenseUrl = "ftp://example.com/other";
  // A link carries its label as an untranslated key, unlike the rows, which hold finished text. Of
  // the three addresses set, the https one alone qualifies.
  EXPECT_EQ(VRMLicenseConsentPresenter::links(meta),
            (std::vector<Link>{{"vrm.license.open_license", "https://example.com/permission"}}));
  // The two addresses that give no link still reach the user as text, the licence address before
  // the other-licence address.
  EXPECT_EQ(VRMLicenseConsentPresenter::unopenableAddresses(meta),
            (std::vector<std::string>{"mailto:author@example.com", "ftp://example.com/other"}));
}

TEST(VRMLicenseConsentPresenter, AnEmptyMetaShowsOnlyTheNameAndAuthorRows) {
  // Null callbacks will do here, because the test reads rows and neither accepts nor declines.
  const VRMLicenseConsentPresenter presenter(promptWith({}), nullptr, nullptr);
  EXPECT_EQ(presenter.detailRows(), (std::vector<Row>{row("vrm.license.name", L10n::t("vrm.license.untitled")),
                                                      row("vrm.license.author", L10n::t("vrm.license.unknown_author"))}));
  EXPECT_TRUE(VRMLicenseConsentPresenter::links({}).empty());
}

// One presenter goes through the whole sequence, so each step depends on the tick state and the
// counts left by the steps before it.
TEST(VRMLicenseConsentPresenter, AcceptIsDisabledUntilTickedEscapeDeclinesReturnAcceptsOnlyWhenEnabled) {
  int accepts = 0;
  int declines = 0;
  VRMLicenseConsentPresenter presenter(promptWith({}), [&] { ++accepts; }, [&] { ++declines; });
  EXPECT_FALSE(presenter.acceptEnabled());
  // Calling accept directly must be as ineffective as the key while the terms are unticked. The
  // zero count below covers both routes.
  presenter.accept();
  EXPECT_FALSE(presenter.handleKey(VRMLicenseConsentPresenter::Key::enter));
  EXPECT_EQ(accepts, 0);

  presenter.setAcceptedTerms(true);
  EXPECT_TRUE(presenter.acceptEnabled());
  // Taking the tick back must disable accepting again; having been ticked once is not enough.
  presenter.setAcceptedTerms(false);
  EXPECT_FALSE(presenter.handleKey(VRMLicenseConsentPresenter::Key::enter));
  EXPECT_EQ(accepts, 0);

  // Escape works with the box unticked, since declining needs no consent.
  EXPECT_TRUE(presenter.handleKey(VRMLicenseConsentPresenter::Key::escape));
  EXPECT_EQ(declines, 1);
  // The same presenter still accepts after a decline, so it keeps no "already answered" state.
  // Whoever owns the prompt has to put it away.
  presenter.setAcceptedTerms(true);
  EXPECT_TRUE(presenter.handleKey(VRMLicenseConsentPresenter::Key::enter));
  EXPECT_EQ(accepts, 1);
  EXPECT_EQ(declines, 1);
}
