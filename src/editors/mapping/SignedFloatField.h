#pragma once

#include "editors/mapping/SignedFloatFieldModel.h"

#include <gtkmm/entry.h>

namespace kanvel {

// A small entry for one signed number of the dual-axis graph. It commits what the user types (every
// complete number at once, and again on Return) and never reports a number it set itself.
class SignedFloatField : public Gtk::Entry {
 public:
  SignedFloatField(float value, SignedFloatFieldModel::Commit onCommit);

  void setValue(float value);
  const SignedFloatFieldModel& model() const { return model_; }

 private:
  void showModelText();

  SignedFloatFieldModel model_;
  bool settingText_ = false;
};

}  // namespace kanvel
