#include "preferences/FrameSharingSection.h"
#include "platform/gtkstyle/Tooltip.h"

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
  unavailableRow_ = rows::warningRow(group_, {});
  // The name is stored, trimmed, and applied when the user commits it (Return, leaving the field or
  // the apply button): a half-typed name never reaches the stored setting a restart would use.
  nameRow_ = rows::entryRow(group_, L10n::t(keys.nameLabel), name.get(), [](const std::string&) {});
  rows::onEntryCommit(nameRow_, [this](const std::string&) { commitTypedName(); });
  advertised_ = buildCopyRow(L10n::t(keys.advertisedLabel), L10n::t(keys.copyHelp), [this] { presenter_.copyAdvertisedPath(); },
                             2);
  if (presenter_.hasReaderCommand()) {
    // A command of well over a hundred characters: shown whole, on as many lines as it takes.
    reader_ = buildCopyRow(L10n::t(keys.readerLabel), L10n::t(keys.copyReaderHelp), [this] { presenter_.copyReaderCommand(); },
                           0);
  }
  error_ = rows::caption({}, true);
  adw_preferences_group_add(group_, GTK_WIDGET(error_->gobj()));
  streaming_ = rows::groupCaption(group_, L10n::t(keys.streaming));
  frames_ = rows::caption({});
  adw_preferences_group_add(group_, GTK_WIDGET(frames_->gobj()));
  Gtk::Box* strip = rows::buttonStrip(group_);
  // The button leaves the focus in the field, so that an edit is committed once, here.
  Gtk::Button* apply = rows::stripButton(strip, L10n::t(keys.apply), {}, [this] {
    if (rows::hasUncommittedEdit(nameRow_)) g_signal_emit_by_name(nameRow_, "entry-activated");
    else commitTypedName();
  });
  apply->set_focus_on_click(false);
  rows::stripButton(strip, L10n::t(keys.recheck), {}, [this] { presenter_.recheck(); });

  for (sigc::connection connection : output.observe([this] { refresh(); })) connections_.emplace_back(connection);
  connections_.emplace_back(presenter_.signalChanged.connect([this] { refresh(); }));
  connections_.emplace_back(name_.signalChanged.connect([this](const std::string&) { refresh(); }));
  refresh();
}

void FrameSharingSection::commitTypedName() {
  name_ = std::string(gtk_editable_get_text(GTK_EDITABLE(nameRow_)));
  presenter_.commitName();
  // The trimmed name goes back into the field even when the stored text did not change.
  rows::setEntryText(nameRow_, name_.get());
}

FrameSharingSection::CopyRow FrameSharingSection::buildCopyRow(const std::string& captionText, const std::string& help,
                                                               std::function<void()> copy, int lines) {
  CopyRow row;
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  column->set_margin_top(12);
  auto* caption = Gtk::make_managed<Gtk::Label>(captionText);
  caption->add_css_class("dim-label");
  caption->set_xalign(0);
  column->append(*caption);
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* frame = Gtk::make_managed<Gtk::Frame>();
  frame->set_hexpand(true);
  row.text = Gtk::make_managed<Gtk::Label>();
  row.text->add_css_class("monospace");
  row.text->set_selectable(true);
  row.text->set_xalign(0);
  row.text->set_wrap(true);
  // Paths and commands have few spaces: they break anywhere rather than run past the box.
  row.text->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  if (lines > 0) {
    row.text->set_lines(lines);
    row.text->set_ellipsize(Pango::EllipsizeMode::END);
  }
  row.text->set_margin(8);
  frame->set_child(*row.text);
  line->append(*frame);
  row.button = Gtk::make_managed<Gtk::Button>();
  row.content = ADW_BUTTON_CONTENT(adw_button_content_new());
  gtk_button_set_child(row.button->gobj(), GTK_WIDGET(row.content));
  gtkstyle::setTooltip(*row.button, help);
  row.button->set_valign(Gtk::Align::CENTER);
  row.button->signal_clicked().connect(std::move(copy));
  line->append(*row.button);
  column->append(*line);
  adw_preferences_group_add(group_, GTK_WIDGET(column->gobj()));
  return row;
}

// Both texts use the NDI keys, whichever section this is.
void FrameSharingSection::showCopyRow(const CopyRow& row, const std::string& text, bool canCopy, bool copied) {
  row.text->set_text(text);
  row.button->set_sensitive(canCopy);
  adw_button_content_set_label(row.content, L10n::t(copied ? "settings.ndi.path_copied" : "settings.ndi.copy_path").c_str());
  adw_button_content_set_icon_name(row.content, copied ? "object-select-symbolic" : "edit-copy-symbolic");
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
  if (!rows::hasUncommittedEdit(nameRow_)) rows::setEntryText(nameRow_, name_.get());
  showCopyRow(advertised_, presenter_.advertisedPath(), presenter_.canCopy(), presenter_.pathCopied());
  if (reader_.text) {
    showCopyRow(reader_, presenter_.readerCommandText(), presenter_.canCopyReaderCommand(),
                presenter_.readerCommandCopied());
  }
  const auto error = presenter_.errorText();
  error_->set_text(error.value_or(""));
  error_->set_visible(error.has_value());
  streaming_->set_visible(presenter_.showsStreaming());
  const auto frames = presenter_.framesText();
  frames_->set_text(frames.value_or(""));
  frames_->set_visible(frames.has_value());
}

}  // namespace kanvel
