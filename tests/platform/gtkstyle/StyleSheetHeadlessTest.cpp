#include "platform/gtkstyle/StyleSheet.h"

#include <gtest/gtest.h>

namespace {

// Models are built in tests that open no display: a sheet asked for then is not marked installed,
// so that the first call made once a display exists still adds it.
TEST(StyleSheetHeadless, WithoutADisplayNothingIsInstalledYet) {
  ASSERT_FALSE(Gdk::Display::get_default());
  bool installed = false;
  kanvel::gtkstyle::installStyleSheet(installed, ".kanvel-probe { color: #102030; }\n");
  EXPECT_FALSE(installed);
}

}  // namespace
