#include "preferences/FrameSharingSection.h"

#include "preferences/PreferenceRows.h"
#include "settings/L10n.h"

namespace kanvel {

namespace rows = preference_rows;

FrameSharingSection::FrameSharingSection(AdwPreferencesPage* page, FrameSharingSectionPresenter& presenter,
                                         FrameSharingOutput& output, StoredSetting<std::string>& name)
    : presenter_(presenter), name_(name) {
  const FrameSharingKeys& keys = presenter.keys();
  group_ = rows::group(page, L10n::t(keys.section), L10n::t(keys.footer));
  status_ = rows::valueRow(group_, L10n::t(keys.status));
  // Shown only while the output cannot start: why, and where its runtime is looked for.
  unavailableRow_ = rows::row(group_, {});
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("dialog-warning-symbolic");
  icon->add_css_class("warning");
  icon->set_valign(Gtk::Align::START);
  adw_action_row_add_prefix(unavailableRow_, GTK_WIDGET(icon->gobj()));
  // Every edit is stored as typed; only Return or the apply button trims it.
  nameRow_ = rows::entryRow(group_, L10n::t(keys.nameLabel), name.get(), [&name](const std::string& text) { name = text; });
  g_signal_connect(nameRow_, "entry-activated", G_CALLBACK(+[](AdwEntryRow*, gpointer data) {
                     static_cast<FrameSharingSectionPresenter*>(data)->commitName();
                   }),
                   &presenter_);
  buildAdvertisedRow();
  error_ = rows::caption({}, true);
  adw_preferences_group_add(group_, GTK_WIDGET(error_->gobj()));
  streaming_ = rows::groupCaption(group_, L10n::t(keys.streaming));
  frames_ = rows::caption({});
  adw_preferences_group_add(group_, GTK_WIDGET(frames_->gobj()));
  Gtk::Box* strip = rows::buttonStrip(group_);
  rows::stripButton(strip, L10n::t(keys.apply), {}, [this] { presenter_.commitName(); });
  rows::stripButton(strip, L10n::t(keys.recheck), {}, [this] { presenter_.recheck(); });

  for (sigc::connection connection : output.observe([this] { refresh(); })) connections_.emplace_back(connection);
  connections_.emplace_back(presenter_.signalChanged.connect([this] { refresh(); }));
  connections_.emplace_back(name_.signalChanged.connect([this](const std::string&) { refresh(); }));
  refresh();
}

void FrameSharingSection::buildAdvertisedRow() {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  column->set_margin_top(12);
  auto* caption = Gtk::make_managed<Gtk::Label>(L10n::t(presenter_.keys().advertisedLabel));
  caption->add_css_class("dim-label");
  caption->set_xalign(0);
  column->append(*caption);
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* frame = Gtk::make_managed<Gtk::Frame>();
  frame->set_hexpand(true);
  advertised_ = Gtk::make_managed<Gtk::Label>();
  advertised_->add_css_class("monospace");
  advertised_->set_selectable(true);
  advertised_->set_xalign(0);
  advertised_->set_wrap(true);
  advertised_->set_lines(2);
  advertised_->set_ellipsize(Pango::EllipsizeMode::END);
  advertised_->set_margin(8);
  frame->set_child(*advertised_);
  line->append(*frame);
  copyButton_ = Gtk::make_managed<Gtk::Button>();
  copyContent_ = ADW_BUTTON_CONTENT(adw_button_content_new());
  gtk_button_set_child(copyButton_->gobj(), GTK_WIDGET(copyContent_));
  copyButton_->set_tooltip_text(L10n::t(presenter_.keys().copyHelp));
  copyButton_->set_valign(Gtk::Align::CENTER);
  copyButton_->signal_clicked().connect([this] { presenter_.copyAdvertisedPath(); });
  line->append(*copyButton_);
  column->append(*line);
  adw_preferences_group_add(group_, GTK_WIDGET(column->gobj()));
}

void FrameSharingSection::refresh() {
  status_->set_text(presenter_.statusText());
  rows::setToneClass(*status_, presenter_.statusIsWarning() ? "warning" : "dim-label");
  const auto unavailable = presenter_.unavailable();
  gtk_widget_set_visible(GTK_WIDGET(unavailableRow_), unavailable.has_value());
  if (unavailable) {
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(unavailableRow_), unavailable->headline.c_str());
    adw_action_row_set_subtitle(unavailableRow_, unavailable->detail.c_str());
  }
  rows::setEntryText(nameRow_, name_.get());
  advertised_->set_text(presenter_.advertisedPath());
  copyButton_->set_sensitive(presenter_.canCopy());
  // Both texts use the NDI keys, whichever section this is.
  const bool copied = presenter_.pathCopied();
  adw_button_content_set_label(copyContent_, L10n::t(copied ? "settings.ndi.path_copied" : "settings.ndi.copy_path").c_str());
  adw_button_content_set_icon_name(copyContent_, copied ? "object-select-symbolic" : "edit-copy-symbolic");
  const auto error = presenter_.errorText();
  error_->set_text(error.value_or(""));
  error_->set_visible(error.has_value());
  streaming_->set_visible(presenter_.showsStreaming());
  const auto frames = presenter_.framesText();
  frames_->set_text(frames.value_or(""));
  frames_->set_visible(frames.has_value());
}

}  // namespace kanvel
