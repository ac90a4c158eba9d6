#include "outputs/vts/MappingRangeClipboardGdk.h"

#include "platform/gobject/CallbackData.h"
#include "platform/gobject/ObjectRef.h"

#include <gio/gio.h>

#include <string>

namespace kanvel::vts::MappingRangeClipboardGdk {
namespace {

using Done = std::function<void(std::optional<MappingRangeClipboard>)>;

const std::string& rangeMimeType() {
  static const std::string type(kRangePasteboardType);
  return type;
}

struct Read {
  Done done;
  gobject::ObjectRef<GOutputStream> sink;
};
using ReadData = gobject::CallbackData<Read>;

// The private format's text when it was offered (unreadable counts as no record), else the plain text.
void finishText(gpointer data, std::optional<std::string> rangeText, std::optional<std::string> plainText) {
  const std::unique_ptr<Read> read = ReadData::take(data);
  read->done(MappingRangeClipboard::fromClipboardTexts(rangeText, plainText));
}

void onSpliced(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  gssize size = g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error);
  if (size < 0) {
    // The private format was offered but could not be read: that is no record, not a plain-text one.
    return finishText(data, std::string(), std::nullopt);
  }
  auto* memory = G_MEMORY_OUTPUT_STREAM(ReadData::of(data).sink.get());
  const char* bytes = static_cast<const char*>(g_memory_output_stream_get_data(memory));
  std::string text(bytes ? bytes : "", g_memory_output_stream_get_data_size(memory));
  finishText(data, std::move(text), std::nullopt);
}

void onRangeStream(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GInputStream) stream = gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, &error);
  if (!stream) {
    return finishText(data, std::string(), std::nullopt);
  }
  // Read asynchronously: the writer of our own clipboard is this main loop.
  Read& read = ReadData::of(data);
  read.sink = gobject::ObjectRef<GOutputStream>(g_memory_output_stream_new_resizable(), gobject::adopt);
  g_output_stream_splice_async(
      read.sink.get(), stream,
      GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr, onSpliced, data);
}

void onPlainText(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autofree char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, &error);
  std::optional<std::string> plain;
  if (text) plain = std::string(text);
  finishText(data, std::nullopt, plain);
}

}  // namespace

void writeToPasteboard(GdkClipboard* clipboard, const MappingRangeClipboard& record) {
  std::optional<std::string> text = record.encodedText();
  if (!text) return;
  g_autoptr(GBytes) bytes = g_bytes_new(text->data(), text->size());
  GdkContentProvider* providers[] = {
      gdk_content_provider_new_for_bytes(rangeMimeType().c_str(), bytes),
      // A string value: GDK serialises it to every plain-text flavour other programs ask for.
      gdk_content_provider_new_typed(G_TYPE_STRING, text->c_str()),
  };
  g_autoptr(GdkContentProvider) content = gdk_content_provider_new_union(providers, G_N_ELEMENTS(providers));
  gdk_clipboard_set_content(clipboard, content);
}

void readFromPasteboard(GdkClipboard* clipboard, Done done) {
  gpointer read = ReadData::make({std::move(done), nullptr});
  GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
  if (gdk_content_formats_contain_mime_type(formats, rangeMimeType().c_str())) {
    const char* mimeTypes[] = {rangeMimeType().c_str(), nullptr};
    gdk_clipboard_read_async(clipboard, mimeTypes, G_PRIORITY_DEFAULT, nullptr, onRangeStream, read);
    return;
  }
  gdk_clipboard_read_text_async(clipboard, nullptr, onPlainText, read);
}

}  // namespace kanvel::vts::MappingRangeClipboardGdk
