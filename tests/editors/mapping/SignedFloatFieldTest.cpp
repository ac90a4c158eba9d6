/*
 * Tests how a signed number field turns typed text into floats and back. The SignedFloatText tests
 * call the converters directly with tables of input. The model tests go through FieldHarness,
 * which records each value the field commits, and pass the whole text after every simulated
 * keystroke, as a text box would. Typing puts the model in an editing state that submit() ends.
 */
#include "editors/mapping/SignedFloatFieldModel.h"
#include "editors/mapping/SignedFloatText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <vector>

namespace kanvel {
namespace {

TEST(SignedFloatText, ParsesTypedNumbers) {
  struct Case {
    const char* text;
    std::optional<float> value;
  };
  // An empty optional means the text is refused. A comma and a point both serve as the decimal
  // sign, and spaces around the number are ignored, but the number must use up the whole text:
  // "1.5x" gives none.
  const Case cases[] = {
      {"0,25", 0.25f}, {" 0.5 ", 0.5f}, {"-0", 0.0f},   {"-1e-05", -1e-05f}, {"+2", 2.0f},   {"1.", 1.0f},
      {"abc", {}},     {"1.5x", {}},    {"1 2", {}},    {"", {}},            {"-", {}},      {"0,2,5", {}},
      // Not finite: refused rather than stored as a range end.
      {"nan", {}},     {"inf", {}},     {"-inf", {}},   {"1e39", {}},        {"-1e39", {}},  {"infinity", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SignedFloatText::parse(c.text), c.value) << c.text;
}

TEST(SignedFloatText, FormatsLikePercentG) {
  struct Case {
    float value;
    const char* text;
  };
  // Six significant digits are kept, so 1234567 comes out as 1.23457e+06.
  const Case cases[] = {{0.5f, "0.5"}, {1, "1"}, {0.00001f, "1e-05"}, {-1, "-1"}, {3.14159f, "3.14159"},
                        {1234567, "1.23457e+06"}, {-0.08f, "-0.08"}};
  for (const Case& c : cases) EXPECT_EQ(SignedFloatText::formatG(c.value), c.text);
  EXPECT_EQ(SignedFloatText::formatFixed2(3.14159f), "3.14");
  EXPECT_EQ(SignedFloatText::formatFixed2(0), "0.00");
}

TEST(SignedFloatText, IgnoresTheProcessLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  EXPECT_EQ(SignedFloatText::parse("0.25"), 0.25f);
  EXPECT_EQ(SignedFloatText::formatG(0.25f), "0.25");
  std::setlocale(LC_ALL, saved.c_str());
}

struct FieldHarness {
  std::vector<float> commits;
  // The callback holds this harness's address, so a harness must not be copied or moved. `commits`
  // is declared first and so exists before the field does.
  SignedFloatFieldModel field{0.5f, [this](float v) { commits.push_back(v); }};
};

TEST(SignedFloatFieldModel, CommitsEveryCompleteNumberWhileTyping) {
  FieldHarness h;
  EXPECT_EQ(h.field.text(), "0.5");
  for (const char* text : {"", "-", "-.", "-.2", "-.", "0", "0,", "0,2", "0,25"}) h.field.textChanged(text);
  // Four texts ("", "-" and "-." twice) commit nothing. "0" and "0," both read as 0, and the
  // repeat is committed again.
  EXPECT_EQ(h.commits, (std::vector<float>{-0.2f, 0, 0, 0.2f, 0.25f}));
  EXPECT_TRUE(h.field.isEditing());
  EXPECT_EQ(h.field.submit(), "0.25");
  EXPECT_FALSE(h.field.isEditing());
}

TEST(SignedFloatFieldModel, ReturnOnTextThatIsNoNumberRestoresTheValue) {
  FieldHarness h;
  h.field.textChanged("abc");
  EXPECT_TRUE(h.commits.empty());
  EXPECT_EQ(h.field.submit(), "0.5");
  EXPECT_TRUE(h.commits.empty());
}

TEST(SignedFloatFieldModel, ANonFiniteNumberIsNeverCommitted) {
  for (const char* text : {"nan", "inf", "1e39"}) {
    FieldHarness h;
    h.field.textChanged(text);
    EXPECT_EQ(h.field.submit(), "0.5") << text;
    EXPECT_TRUE(h.commits.empty()) << text;
  }
}

TEST(SignedFloatFieldModel, OutsideChangesWaitUntilEditingEnds) {
  FieldHarness h;
  h.field.setValue(0.75f);
  EXPECT_EQ(h.field.text(), "0.75");
  // This starts editing. Showing the outside value now would replace "0," with "0" and lose the
  // comma just typed.
  h.field.textChanged("0,");
  h.field.setValue(0.0f);  // the profile republished while the user types
  EXPECT_EQ(h.field.text(), "0,");
  h.field.submit();
  h.field.setValue(2.0f);
  EXPECT_EQ(h.field.text(), "2");
}

}  // namespace
}  // namespace kanvel
