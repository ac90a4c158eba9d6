#pragma once

#include <functional>
#include <string>

namespace kanvel {

// The behaviour of one numeric field of the dual-axis graph, apart from its widget: every keystroke
// that leaves a complete number commits it at once, Return commits and shows the number in its
// normal form, and while the user is editing an outside change of the value leaves the text alone.
class SignedFloatFieldModel {
 public:
  using Commit = std::function<void(float)>;

  SignedFloatFieldModel(float value, Commit onCommit);

  const std::string& text() const { return text_; }
  bool isEditing() const { return isEditing_; }
  float value() const { return value_; }

  // The value shown from outside changed (a republished channel).
  void setValue(float value);
  // The user changed the text.
  void textChanged(const std::string& text);
  // Return: answers the text the field shows afterwards.
  const std::string& submit();

 private:
  float value_;
  Commit onCommit_;
  std::string text_;
  bool isEditing_ = false;
};

}  // namespace kanvel
