/*
 * Builds the sheet that shows a model's licence terms and passes the user's answer on to
 * `presenter_`. The presenter holds the prompt, decides whether Accept is enabled and receives
 * both the button clicks and the Escape and Return keys, so the two ways of answering share one
 * state. The constructor lays out the title, body, scrollable details, checkbox and buttons in
 * that order, and the checkbox is what feeds the presenter. Link buttons go through the `Opener`
 * given at construction, which lets a caller replace the desktop's handler.
 */
#include "shell/VRMLicenseConsentView.h"
#include "platform/gtkstyle/Tooltip.h"

#include "platform/desktop/OpenInDefaultApplication.h"
#include "platform/log/Log.h"
#include "settings/L10n.h"
#include "shell/StageSymbols.h"

namespace kanvel {
namespace {

// The label is managed and has no owner yet: the container it is added to takes it over, so each
// result has to be placed in one.
Gtk::Label& wrappedLabel(const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_text(text);  // meta values come from the model file: never markup
  label->set_wrap(true);
  // WORD_CHAR also breaks inside a word that is wider than the line, such as a long address, which
  // would otherwise widen the sheet.
  label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  label->set_xalign(0);
  return *label;
}

}  // namespace

// A failure to open is only logged; the sheet stays as it is and the user can still answer.
VRMLicenseConsentView::Opener VRMLicenseConsentView::systemOpener() {
  return [](const std::string& url) {
    if (auto notOpened = desktop::openURI(url)) log::warning("Stage", "cannot open " + url + ": " + *notOpened);
  };
}

VRMLicenseConsentView::VRMLicenseConsentView(VRMLicensePrompt prompt, std::function<void()> onAccept,
                                             std::function<void()> onDecline, Opener openURL)
    : presenter_(std::move(prompt), std::move(onAccept), std::move(onDecline)), openURL_(std::move(openURL)) {
  set_modal(true);
  set_deletable(false);
  set_resizable(false);
  set_title(L10n::t("vrm.license.title"));
  // A height of -1 leaves the height to the content.
  set_default_size(480, -1);
  add_css_class("kanvel-license-sheet");
  // Only the two buttons close the sheet.
  signal_close_request().connect([] { return true; }, false);

  column_.set_margin(24);
  // With the 24 px margin on both sides the column asks for 420 + 48 = 468 px, which fits the
  // default width of 480.
  column_.set_size_request(420, -1);
  auto& title = wrappedLabel(L10n::t("vrm.license.title"));
  title.add_css_class("title-2");
  title.set_margin_bottom(8);
  column_.append(title);
  auto& body = wrappedLabel(L10n::t("vrm.license.body"));
  body.add_css_class("dim-label");
  body.set_margin_bottom(16);
  column_.append(body);
  column_.append(buildDetails());

  checkbox_.set_child(wrappedLabel(L10n::t("vrm.license.accept_checkbox")));
  checkbox_.set_margin_top(16);
  // The presenter is told first and then asked, so the button follows the presenter's rule and not
  // the checkbox directly.
  checkbox_.signal_toggled().connect([this] {
    presenter_.setAcceptedTerms(checkbox_.get_active());
    accept_.set_sensitive(presenter_.acceptEnabled());
  });
  column_.append(checkbox_);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  buttons->set_margin_top(16);
  buttons->set_halign(Gtk::Align::END);
  decline_.set_label(L10n::t("vrm.license.decline"));
  accept_.set_label(L10n::t("vrm.license.accept"));
  accept_.add_css_class("suggested-action");
  // Sets the state the button starts in, since `toggled` has not fired yet.
  accept_.set_sensitive(presenter_.acceptEnabled());
  decline_.signal_clicked().connect([this] { presenter_.decline(); });
  accept_.signal_clicked().connect([this] { presenter_.accept(); });
  buttons->append(decline_);
  buttons->append(accept_);
  column_.append(*buttons);
  set_child(column_);

  // Captured before the focused widget sees them: Escape always declines, Return accepts only while
  // Accept is enabled and otherwise goes on to the focused control.
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  // Connected ahead of the default handler; answering true stops the key here, false lets it
  // travel on to the focused widget.
  keys->signal_key_pressed().connect([this](guint keyval, guint, Gdk::ModifierType) { return handleKeyval(keyval); }, false);
  add_controller(keys);
  // Decline holds the focus at the start, so a Return that the presenter leaves unused activates
  // Decline and not Accept.
  decline_.grab_focus();
}

// The main, keypad and ISO Enter keys all count as one `Key::enter`. Other keys answer false
// without reaching the presenter, so Tab and Space keep their usual work.
bool VRMLicenseConsentView::handleKeyval(guint keyval) {
  using Key = VRMLicenseConsentPresenter::Key;
  switch (keyval) {
    case GDK_KEY_Escape: return presenter_.handleKey(Key::escape);
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: return presenter_.handleKey(Key::enter);
    default: return false;
  }
}

Gtk::Widget& VRMLicenseConsentView::metaRow(const std::string& label, const std::string& value) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  auto& caption = wrappedLabel(label);
  caption.add_css_class("caption");
  caption.add_css_class("dim-label");
  auto& text = wrappedLabel(value);
  // Selectable so that the user can copy a value, which matters most for an address that gets no
  // button.
  text.set_selectable(true);
  row->append(caption);
  row->append(text);
  return *row;
}

Gtk::Widget& VRMLicenseConsentView::buildDetails() {
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  // Without horizontal scrolling the labels have to wrap to the width of the sheet.
  scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller->set_overlay_scrolling(false);
  // The list takes the height of its content up to 280 px and scrolls beyond that, which keeps the
  // checkbox and buttons below it in view.
  scroller->set_propagate_natural_height(true);
  scroller->set_max_content_height(280);
  auto* details = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  details->set_hexpand(true);
  for (const auto& row : presenter_.detailRows()) details->append(metaRow(row.label, row.value));
  const VRMModelMeta& meta = presenter_.prompt().meta;
  for (const auto& link : VRMLicenseConsentPresenter::links(meta)) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    content->append(symbolImage("web-browser-symbolic"));
    content->append(*Gtk::make_managed<Gtk::Label>(L10n::t(link.titleKey)));
    button->set_child(*content);
    button->set_halign(Gtk::Align::START);
    gtkstyle::setTooltip(*button, link.url);
    button->add_css_class("flat");
    // The address is copied into the handler because `link` lasts only for this pass of the loop,
    // while the click comes later.
    button->signal_clicked().connect([this, url = link.url] { VRMLicenseConsentPresenter::openLink(url, openURL_); });
    details->append(*button);
    linkButtons_.push_back(button);
  }
  for (const auto& address : VRMLicenseConsentPresenter::unopenableAddresses(meta)) {
    details->append(metaRow(L10n::t("vrm.license.unlinked_address"), address));
  }
  // The field may be absent or present but empty; neither gets a row, so no caption stands without
  // a value.
  if (meta.thirdPartyLicenses && !meta.thirdPartyLicenses->empty()) {
    details->append(metaRow(L10n::t("vrm.license.third_party"), *meta.thirdPartyLicenses));
  }
  scroller->set_child(*details);
  return *scroller;
}

}  // namespace kanvel
