#pragma once

namespace kanvel {

// The emotion editor's own CSS classes (cards, chips, the region bars), installed on the default
// display once. The shell's theme carries the shared colours.
struct EmotionEditorStyle {
  static void install();
};

}  // namespace kanvel
