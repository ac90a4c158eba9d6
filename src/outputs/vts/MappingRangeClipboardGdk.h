#pragma once

#include "outputs/vts/MappingRangeClipboard.h"

#include <gdk/gdk.h>

#include <functional>
#include <optional>

// The range record on a GDK clipboard: the private format "com.tessaforge.kanvel.vts-mapping-range"
// and the same text as plain text, so that a paste in another program shows what was copied.
namespace kanvel::vts::MappingRangeClipboardGdk {

// Replaces the clipboard's contents with the record; a record without a text form leaves it alone.
void writeToPasteboard(GdkClipboard* clipboard, const MappingRangeClipboard& record);

// Reads the private format when the clipboard offers it, else its plain text; `done` runs on the
// main loop with the record, or none when there is neither or the text is no record.
void readFromPasteboard(GdkClipboard* clipboard, std::function<void(std::optional<MappingRangeClipboard>)> done);

}  // namespace kanvel::vts::MappingRangeClipboardGdk
