#include "platform/gtkstyle/StyleSheet.h"

#include <gtest/gtest.h>

namespace {

// Models are built in tests that open no display: the style asked for then is not marked installed,
// so that the first call made once a display exists still adds it.
TEST(StyleSheetHeadless, WithoutADisplayNothingIsInstalledYet) {
  ASSERT_FALSE(Gdk::Display::get_default());
  EXPECT_FALSE(kanvel::gtkstyle::installApplicationStyle());
  EXPECT_FALSE(kanvel::gtkstyle::installApplicationStyle());
}

}  // namespace
