/*
 * Holds a field's text beside the outside value. Typing sets the editing flag, which keeps
 * setValue() from replacing the text until submit() clears it.
 */
#include "editors/mapping/SignedFloatFieldModel.h"

#include "editors/mapping/SignedFloatText.h"

namespace kanvel {

SignedFloatFieldModel::SignedFloatFieldModel(float value, Commit onCommit)
    : value_(value), onCommit_(std::move(onCommit)), text_(SignedFloatText::formatG(value)) {}

void SignedFloatFieldModel::setValue(float value) {
  value_ = value;
  if (!isEditing_) text_ = SignedFloatText::formatG(value);
}

void SignedFloatFieldModel::textChanged(const std::string& text) {
  text_ = text;
  isEditing_ = true;
  if (SignedFloatText::isUnfinished(SignedFloatText::trimmed(text))) return;
  if (auto number = SignedFloatText::parse(text)) onCommit_(*number);
}

const std::string& SignedFloatFieldModel::submit() {
  // Text that does not parse, such as "-", falls back to the last value from setValue(); typing
  // commits numbers without storing them in value_.
  float shown = value_;
  if (auto number = SignedFloatText::parse(text_)) {
    onCommit_(*number);
    shown = *number;
  }
  text_ = SignedFloatText::formatG(shown);
  isEditing_ = false;
  return text_;
}

}  // namespace kanvel
