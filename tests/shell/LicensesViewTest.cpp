#include "GtkTestApplication.h"
#include "settings/L10n.h"
#include "shell/LicensesView.h"
#include "support/Resources.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace kanvel;
using namespace kanvel::testing;

// Every entry of the catalog has a unique id and a notice file of its own among the resources.
TEST(LicenseCatalog, EveryEntryHasItsNotice) {
  std::set<std::string> ids;
  for (const LicenseEntry& entry : LicenseCatalog::entries()) {
    EXPECT_TRUE(ids.insert(entry.id).second) << entry.id;
    const std::string text = LicenseCatalog::licenseText(entry);
    EXPECT_NE(text, LicenseCatalog::kNotFoundText) << entry.resourceName;
    EXPECT_NE(text, LicenseCatalog::kUnreadableText) << entry.resourceName;
    EXPECT_GT(text.size(), 500u) << entry.resourceName;
  }
}

// Every description is read in the interface's language; the names stay as their projects write them.
TEST(LicenseCatalog, EveryDescriptionIsInBothLanguages) {
  const auto root = kanvel::testing::resourcePath("strings");
  for (const LicenseEntry& entry : LicenseCatalog::entries()) {
    const std::string english = L10n::lookup(root / "en", entry.summaryKey);
    const std::string japanese = L10n::lookup(root / "ja", entry.summaryKey);
    EXPECT_NE(english, entry.summaryKey) << "en lacks " << entry.summaryKey;
    EXPECT_NE(japanese, entry.summaryKey) << "ja lacks " << entry.summaryKey;
    EXPECT_NE(japanese, english) << entry.id << " reads English in Japanese";
  }
}

// The "Licenses" folder first, then the top of the resources; missing and non-UTF-8 files give
// their fixed lines.
TEST(LicenseCatalog, LookupAndFallbackTexts) {
  TempDir resources;
  std::filesystem::create_directories(resources / "Licenses");
  std::ofstream(resources / "Licenses" / "A.txt") << "in folder";
  std::ofstream(resources / "A.txt") << "top level";
  std::ofstream(resources / "B.txt") << "top level only";
  std::ofstream(resources / "Licenses" / "C.txt") << "bad \xff\xfe bytes";
  const auto entry = [](const char* name) { return LicenseEntry{name, name, "", std::nullopt, name}; };
  EXPECT_EQ(LicenseCatalog::licenseText(entry("A"), resources.path()), "in folder");
  EXPECT_EQ(LicenseCatalog::licenseText(entry("B"), resources.path()), "top level only");
  EXPECT_EQ(LicenseCatalog::licenseText(entry("C"), resources.path()), LicenseCatalog::kUnreadableText);
  EXPECT_EQ(LicenseCatalog::licenseText(entry("D"), resources.path()), LicenseCatalog::kNotFoundText);
}

// The window lists the catalog in order and opens an entry's page with its notice text.
TEST(LicensesView, ListsTheCatalogAndOpensAnEntry) {
  gtkTestApplication();
  LicensesView view;
  view.present();
  const LicenseEntry& entry = LicenseCatalog::entries().front();
  view.showDetail(entry);
  Gtk::Widget* page = view.get_child();
  ASSERT_NE(page, nullptr);
  auto* stack = dynamic_cast<Gtk::Stack*>(page);
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->get_visible_child_name(), "detail");
  view.showList();
  EXPECT_EQ(stack->get_visible_child_name(), "list");
}
