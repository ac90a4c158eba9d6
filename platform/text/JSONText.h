#pragma once

#include <string>
#include <string_view>

// Pieces for code that writes JSON text by hand on a hot path (per-frame logs, 60 Hz requests),
// where building a document first would cost more than the line itself.
namespace kanvel::json_text {

// Appends `text` with the escapes JSON requires (quote, backslash, control characters), unquoted.
void appendEscaped(std::string& out, std::string_view text);

// Appends `text` as a quoted JSON string.
inline void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  appendEscaped(out, text);
  out += '"';
}

}  // namespace kanvel::json_text
