/*
 * Supplies the fixed alerts as localization keys. A button's place in its list decides its answer,
 * counting up from kFirstButton, so reordering a list changes what callers receive. Cancel stands
 * last in each, which the GTK dialogs rely on when a dialog is closed without a choice.
 */
#include "editors/mapping/MappingEditorDialogs.h"

namespace kanvel {

// Answers are 1000 to save, 1001 to go on without saving and 1002 to cancel.
MappingAlert MappingAlert::vtsLoad() {
  return {"vts.mapping.alert.load_title", "vts.mapping.alert.load_message",
          {"vts.mapping.alert.save", "vts.mapping.alert.dont_save", "vts.mapping.alert.cancel"}};
}

MappingAlert MappingAlert::vtsDiscard() {
  return {"vts.mapping.alert.discard_title", "vts.mapping.alert.discard_message",
          {"vts.mapping.discard", "vts.mapping.alert.cancel"}};
}

MappingAlert MappingAlert::vtsRescan() {
  return {"vts.mapping.alert.rescan_title", "vts.mapping.alert.rescan_message",
          {"vts.mapping.alert.dont_save", "vts.mapping.alert.cancel"}};
}

MappingAlert MappingAlert::expressionDiscard() {
  return {"expression.mapping.alert.discard_title", "expression.mapping.alert.discard_message",
          {"expression.mapping.discard", "vts.mapping.alert.cancel"}};
}

}  // namespace kanvel
