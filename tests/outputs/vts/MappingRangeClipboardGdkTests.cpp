#include "outputs/vts/MappingRangeClipboardGdk.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>

namespace kanvel::vts {
namespace {

namespace Adapter = MappingRangeClipboardGdk;

// The display's clipboard under Xvfb; reads are pumped on the default main context.
class MappingRangeClipboardGdkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "no display"; }

  GdkClipboard* clipboard() { return gdk_display_get_clipboard(gdk_display_get_default()); }

  // Reads the clipboard as a paste does and waits for the answer.
  std::optional<MappingRangeClipboard> paste() {
    bool answered = false;
    std::optional<MappingRangeClipboard> record;
    Adapter::readFromPasteboard(clipboard(), [&](std::optional<MappingRangeClipboard> r) {
      record = r;
      answered = true;
    });
    for (int i = 0; i < 100000 && !answered; ++i) g_main_context_iteration(nullptr, TRUE);
    EXPECT_TRUE(answered);
    return record;
  }

  std::optional<std::string> plainText() {
    bool answered = false;
    std::optional<std::string> text;
    gdk_clipboard_read_text_async(
        clipboard(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<std::pair<bool*, std::optional<std::string>*>*>(data);
          char* t = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
          if (t) *out->second = std::string(t);
          g_free(t);
          *out->first = true;
          delete out;
        },
        new std::pair<bool*, std::optional<std::string>*>(&answered, &text));
    for (int i = 0; i < 100000 && !answered; ++i) g_main_context_iteration(nullptr, TRUE);
    return text;
  }
};

TEST_F(MappingRangeClipboardGdkTest, ARecordRoundTripsThroughThePrivateFormatAndReadsAsPlainText) {
  MappingRangeClipboard record;
  record.inClampMin = -30;
  record.inClampMax = 30;
  record.outMapMin = 1;
  record.outMapMax = -1;
  record.inverted = true;
  record.outClampEnabled = true;
  record.smoothingStrength = 0.55f;
  Adapter::writeToPasteboard(clipboard(), record);

  GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard());
  EXPECT_TRUE(gdk_content_formats_contain_mime_type(formats, "com.tessaforge.kanvel.vts-mapping-range"));
  EXPECT_EQ(paste(), record);
  EXPECT_EQ(plainText(), record.encodedText());
}

TEST_F(MappingRangeClipboardGdkTest, PlainTextAloneIsReadAsARecord) {
  struct Case {
    const char* text;
    std::optional<MappingRangeClipboard> expected;
  };
  MappingRangeClipboard wide;
  wide.outMapMax = 10;
  const std::vector<Case> cases = {
      {R"({"inverted": false})", MappingRangeClipboard{}},
      {"{}", std::nullopt},  // no range key: nothing to paste
      {R"({"outMapMax": 10})", wide},
      {"some words someone copied", std::nullopt},
  };
  for (const Case& c : cases) {
    gdk_clipboard_set_text(clipboard(), c.text);
    EXPECT_EQ(paste(), c.expected) << c.text;
  }
}

TEST_F(MappingRangeClipboardGdkTest, ThePrivateFormatIsPreferredOverDifferentPlainText) {
  MappingRangeClipboard inverted;
  inverted.inverted = true;
  const std::string text = *inverted.encodedText();
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GdkContentProvider* providers[] = {
      gdk_content_provider_new_typed(G_TYPE_STRING, "{}"),
      gdk_content_provider_new_for_bytes("com.tessaforge.kanvel.vts-mapping-range", bytes),
  };
  GdkContentProvider* content = gdk_content_provider_new_union(providers, 2);
  gdk_clipboard_set_content(clipboard(), content);
  g_object_unref(content);
  g_bytes_unref(bytes);
  EXPECT_EQ(paste(), inverted);
}

TEST_F(MappingRangeClipboardGdkTest, ARecordWithoutATextFormLeavesTheClipboardAlone) {
  gdk_clipboard_set_text(clipboard(), "kept");
  MappingRangeClipboard broken;
  broken.outMapMin = NAN;
  Adapter::writeToPasteboard(clipboard(), broken);
  EXPECT_EQ(plainText(), "kept");
}

}  // namespace
}  // namespace kanvel::vts
