/*
 * Passes typed text to the model, which does the committing, and writes the model's text back
 * through showModelText(). That write also fires the changed signal, so settingText_ marks it as
 * not typed by the user.
 */
#include "editors/mapping/SignedFloatField.h"

namespace kanvel {

SignedFloatField::SignedFloatField(float value, SignedFloatFieldModel::Commit onCommit)
    : model_(value, std::move(onCommit)) {
  add_css_class("kanvel-mini-field");
  set_placeholder_text("0");
  set_width_chars(1);
  set_max_width_chars(6);
  set_size_request(52, -1);
  set_alignment(0.5f);
  showModelText();
  signal_changed().connect([this] {
    if (!settingText_) model_.textChanged(get_text());
  });
  signal_activate().connect([this] {
    model_.submit();
    showModelText();
  });
}

void SignedFloatField::setValue(float value) {
  model_.setValue(value);
  showModelText();
}

void SignedFloatField::showModelText() {
  if (get_text().raw() == model_.text()) return;
  settingText_ = true;
  const int position = get_position();
  set_text(model_.text());
  // Replacing the text loses the cursor position, so it is put back, capped at the new length: 5
  // becomes 3 for "0.5".
  if (has_focus()) set_position(std::min(position, static_cast<int>(model_.text().size())));
  settingText_ = false;
}

}  // namespace kanvel
