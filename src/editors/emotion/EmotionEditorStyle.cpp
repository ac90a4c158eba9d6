/*
 * Installs one block of CSS rules for the emotion editor's widgets, which opt in by adding the
 * same class names as strings. A class renamed here must be renamed wherever it is added. The card
 * and chip backgrounds are tints of the current text colour, so they follow a light or dark theme.
 */
#include "editors/emotion/EmotionEditorStyle.h"

#include "platform/gtkstyle/StyleSheet.h"

#include <gtkmm.h>

namespace kanvel {

void EmotionEditorStyle::install() {
  // Static, so repeated calls to install() hand the same flag to installStyleSheet().
  static bool installed = false;
  gtkstyle::installStyleSheet(installed,
      ".kanvel-emotion-card { background-color: alpha(currentColor, 0.05); border-radius: 10px; }\n"
      ".kanvel-emotion-detail { background-color: alpha(currentColor, 0.04); border-radius: 10px; }\n"
      ".kanvel-emotion-chip { background-color: alpha(currentColor, 0.12); border-radius: 999px; padding: 3px 6px; }\n"
      ".kanvel-emotion-chip button { min-height: 0; min-width: 0; padding: 0; }\n"
      ".kanvel-emotion-caption { font-size: smaller; }\n"
      ".kanvel-emotion-caption2 { font-size: x-small; }\n"
      ".kanvel-emotion-secondary { opacity: 0.7; }\n"
      ".kanvel-emotion-tertiary { opacity: 0.5; }\n"
      ".kanvel-emotion-headline { font-weight: 600; }\n"
      ".kanvel-emotion-rule-title { font-weight: 600; }\n"
      ".kanvel-emotion-mono { font-feature-settings: \"tnum\"; }\n"
      ".kanvel-emotion-active { color: #C2477A; font-weight: 600; }\n"
      ".kanvel-emotion-danger { color: #D64545; }\n"
      ".kanvel-emotion-title2 { font-size: larger; font-weight: 600; }\n"
      ".kanvel-emotion-countdown { font-size: 28px; font-weight: 600; font-feature-settings: \"tnum\"; }\n"
      ".kanvel-emotion-small-button { min-height: 22px; min-width: 22px; padding: 0 2px; }\n");
}

}  // namespace kanvel
