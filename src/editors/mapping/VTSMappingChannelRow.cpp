/*
 * Shows one mapping channel as a clickable header over an editor that slides open. update() stores
 * the channel and parameters, and showChannel() copies them into the widgets. User edits go the
 * other way: a handler makes a changed copy of the stored channel and passes it to the write
 * action, leaving the stored one alone, so the row takes on an edit when update() brings it back.
 * While updating_ is set, signals from the switches, slider, picker and check box are ignored,
 * since the row itself is setting them.
 */
#include "editors/mapping/VTSMappingChannelRow.h"
#include "platform/gtkstyle/Tooltip.h"

#include "editors/mapping/MappingAxisRanges.h"
#include "editors/mapping/MappingEditorStyle.h"
#include "editors/mapping/MappingWidgetParts.h"
#include "editors/mapping/VTSChannelEdits.h"
#include "outputs/vts/VTubeStudioParameterMapper.h"
#include "settings/L10n.h"

#include <gtkmm/grid.h>

namespace kanvel {

namespace Parts = MappingWidgetParts;

namespace {

Gtk::Label* ioBadge(const char* text) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->add_css_class("kanvel-map-io");
  return label;
}

Gtk::Box* statusLabel(bool configured) {
  Gtk::Box* box = configured ? Parts::iconLabel("emblem-ok-symbolic", L10n::t("vts.mapping.status.configured"))
                             : Parts::iconLabel("help-faq-symbolic", L10n::t("vts.mapping.status.unset"));
  box->add_css_class(configured ? "kanvel-success" : "kanvel-warning");
  return box;
}

}  // namespace

VTSMappingChannelRow::VTSMappingChannelRow(const MappingChannel& channel, bool expanded, const Parameters& parameters,
                                           Actions actions)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      channel_(channel),
      expanded_(expanded),
      parameters_(parameters),
      actions_(std::move(actions)) {
  add_css_class("kanvel-map-row");
  // The header has to be appended first: for an expanded row showChannel() appends the editor, and
  // a vertical box stacks its children in the order they were added.
  buildHeader();
  showChannel();
}

void VTSMappingChannelRow::buildHeader() {
  auto* line = Parts::rowHeaderLine();
  chevron_.set_size_request(28, 28);
  chevron_.set_valign(Gtk::Align::START);
  chevron_.add_css_class("dim-label");
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
  column->set_hexpand(true);
  auto* first = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  auto* id = Parts::channelCaption(channel_.id);
  id->add_css_class("heading");
  first->append(*id);
  first->append(*Parts::spacer());
  first->append(badges_);
  column->append(*first);
  column->append(target_);
  line->append(chevron_);
  line->append(*column);
  header_.set_child(*line);
  header_.set_has_frame(false);
  header_.add_css_class("kanvel-map-header");
  // A click only reports the id. expanded_ stays as it is until update() is called with the new
  // state.
  header_.signal_clicked().connect([this] { actions_.toggle(channel_.id); });
  append(header_);
}

void VTSMappingChannelRow::update(const MappingChannel& channel, bool expanded, const Parameters& parameters) {
  // Stored before showParameters() runs, because that method reads the binding from channel_ to
  // keep an unreported parameter in the list.
  channel_ = channel;
  expanded_ = expanded;
  // Compared before parameters_ is overwritten. The picker's items are replaced only on a real
  // change, so routine channel updates do not disturb its list.
  const bool parametersChanged = !(parameters == parameters_);
  parameters_ = parameters;
  if (parametersChanged && picker_) showParameters();
  showChannel();
}

void VTSMappingChannelRow::showChannel() {
  chevron_.set_from_icon_name(expanded_ ? "pan-down-symbolic" : "pan-end-symbolic");
  while (Gtk::Widget* child = badges_.get_first_child()) badges_.remove(*child);
  if (channel_.inClampEnabled) {
    auto* lock = Gtk::make_managed<Gtk::Image>();
    lock->set_from_icon_name("changes-prevent-symbolic");
    gtkstyle::setTooltip(*lock, "IN · " + L10n::t("vts.mapping.restrict_range"));
    badges_.append(*lock);
  }
  if (channel_.outClampEnabled) {
    auto* lock = Gtk::make_managed<Gtk::Image>();
    lock->set_from_icon_name("view-restore-symbolic");
    gtkstyle::setTooltip(*lock, "OUT · " + L10n::t("vts.mapping.restrict_range"));
    badges_.append(*lock);
  }
  badges_.append(*statusLabel(channel_.live2DParamID.has_value()));
  while (Gtk::Widget* child = target_.get_first_child()) target_.remove(*child);
  auto* arrow = Gtk::make_managed<Gtk::Image>();
  arrow->set_from_icon_name("go-next-symbolic");
  arrow->set_pixel_size(10);
  arrow->add_css_class("dim-label");
  target_.append(*arrow);
  if (channel_.live2DParamID) {
    auto* name = Gtk::make_managed<Gtk::Label>(*channel_.live2DParamID);
    name->add_css_class("kanvel-map-caption2");
    name->add_css_class("dim-label");
    name->set_ellipsize(Pango::EllipsizeMode::END);
    target_.append(*name);
  } else {
    target_.append(*statusLabel(false));
  }
  // Needs both flags: an inverted channel with its output map off has no badge, though the
  // editor's check box still shows it as inverted.
  if (channel_.inverted && channel_.outMapEnabled) {
    auto* badge = Parts::iconLabel("object-flip-vertical-symbolic", L10n::t("vts.mapping.invert_badge"));
    badge->add_css_class("kanvel-warning");
    target_.append(*badge);
  }

  // The editor is built the first time the row is expanded and then kept; closing the row only
  // hides it. This must come before updating_ is set below, since building runs showParameters(),
  // which clears the flag when it ends.
  if (expanded_ && !editor_) buildEditor();
  // A row that has never been expanded has no editor widgets, so the pointers used below are not
  // set yet.
  if (!editor_) return;
  revealer_->set_reveal_child(expanded_);
  // Setting the widgets fires the same signals as a user's edit. Without the flag, a stored
  // smoothing of 0.33 would be snapped to 0.35 and written back merely by being shown.
  updating_ = true;
  inSwitch_->set_active(channel_.inClampEnabled);
  outSwitch_->set_active(channel_.outClampEnabled);
  const std::string bound = channel_.live2DParamID.value_or("");
  auto at = std::find(pickerNames_.begin(), pickerNames_.end(), bound);
  // Entry 0 is the unset one, named "". An unbound channel finds it through the empty default, and
  // a name missing from the list falls back to it.
  picker_->set_selected(at == pickerNames_.end() ? 0 : static_cast<guint>(at - pickerNames_.begin()));
  smoothing_->set_value(channel_.smoothingStrength);
  smoothingValue_->set_text(VTSChannelEdits::smoothingPercent(channel_.smoothingStrength));
  invert_->set_active(channel_.inverted);
  graph_->set(channel_, MappingAxisRanges::vtsAxes(channel_, parameters_));
  updating_ = false;
}

// Refills the picker, keeping pickerNames_ and the shown titles in the same order so that a
// selected position leads to its name. With parameters A and B the names are "", A, B, and
// position 2 binds B. The selection is not restored here; showChannel() sets it afterwards.
void VTSMappingChannelRow::showParameters() {
  // A plain flag, not a count: calling this from within another guarded stretch would end that
  // guard early.
  updating_ = true;
  pickerNames_ = {""};
  std::vector<Glib::ustring> titles = {L10n::t("vts.mapping.status.unset")};
  for (const auto& p : parameters_) {
    pickerNames_.push_back(p.name);
    titles.emplace_back(p.name);
  }
  // A binding to a parameter the model does not report stays visible as it is.
  if (channel_.live2DParamID &&
      std::find(pickerNames_.begin(), pickerNames_.end(), *channel_.live2DParamID) == pickerNames_.end()) {
    pickerNames_.push_back(*channel_.live2DParamID);
    titles.emplace_back(*channel_.live2DParamID);
  }
  pickerItems_->splice(0, pickerItems_->get_n_items(), titles);
  updating_ = false;
}

// Runs once per row, from showChannel(), which then fills in the values. The widgets are managed
// by their parents, so the row keeps plain pointers to those it has to reach later.
void VTSMappingChannelRow::buildEditor() {
  const Parts::RowEditor shell = Parts::appendRowEditor(*this);
  editor_ = shell.frame;
  revealer_ = shell.revealer;
  Gtk::Box* inner = shell.inner;
  auto* inLine = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* id = Parts::channelCaption(channel_.id);
  gtkstyle::setTooltip(*id, channel_.id);
  inSwitch_ = Gtk::make_managed<Gtk::Switch>();
  inLine->append(*ioBadge("IN"));
  inLine->append(*id);
  inner->append(*inLine);

  auto* outLine = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  pickerItems_ = Gtk::StringList::create({});
  picker_ = Gtk::make_managed<Gtk::DropDown>(pickerItems_);
  picker_->set_hexpand(true);
  outSwitch_ = Gtk::make_managed<Gtk::Switch>();
  outLine->append(*ioBadge("OUT"));
  outLine->append(*picker_);
  inner->append(*outLine);
  inner->append(*Parts::restrictSwitches(*inSwitch_, *outSwitch_));
  // Needs picker_ and pickerItems_ to exist, and runs before the picker's handler is connected.
  showParameters();

  graph_ = Gtk::make_managed<MappingLiveGraph>([this](MappingRangeField field, float value) {
    // channel_ is read when the number is committed, not when the graph is built, so the edit
    // starts from the channel update() stored last.
    actions_.write(VTSChannelEdits::rangeEnd(channel_, field, value));
  });
  inner->append(*graph_);

  auto* smoothingLine = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  smoothing_ = Gtk::make_managed<Gtk::Scale>(Gtk::Orientation::HORIZONTAL);
  smoothing_->set_range(0, 1);
  smoothing_->set_increments(0.05, 0.05);
  // Two digits are finer than the 0.05 step, so a drag can still stop at 0.37; the value handler
  // does the snapping.
  smoothing_->set_round_digits(2);
  smoothing_->set_hexpand(true);
  smoothingValue_ = Gtk::make_managed<Gtk::Label>();
  smoothingValue_->add_css_class("kanvel-map-caption");
  smoothingValue_->add_css_class("numeric");
  smoothingValue_->set_size_request(28, -1);
  smoothingValue_->set_xalign(1);
  smoothingLine->append(*Parts::iconLabel("media-playlist-shuffle-symbolic", L10n::t("vts.mapping.smoothing"), "kanvel-map-caption"));
  smoothingLine->append(*smoothing_);
  smoothingLine->append(*smoothingValue_);
  inner->append(*smoothingLine);

  invert_ = Gtk::make_managed<Gtk::CheckButton>();
  invert_->set_child(*Parts::iconLabel("object-flip-vertical-symbolic", L10n::t("vts.mapping.invert"), "kanvel-map-caption"));
  inner->append(*invert_);

  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_column_spacing(6);
  grid->set_row_spacing(6);
  grid->set_column_homogeneous(true);
  auto* fill = Parts::textButton("go-bottom-symbolic", L10n::t("vts.mapping.fill_in_default"));
  auto* copy = Parts::textButton("edit-copy-symbolic", L10n::t("vts.mapping.copy_range"));
  auto* paste = Parts::textButton("edit-paste-symbolic", L10n::t("vts.mapping.paste_range"));
  auto* reset = Parts::textButton("edit-undo-symbolic", L10n::t("vts.mapping.reset_defaults"));
  grid->attach(*fill, 0, 0);
  grid->attach(*copy, 1, 0);
  grid->attach(*paste, 0, 1);
  grid->attach(*reset, 1, 1);
  inner->append(*grid);

  // Shared by the switches, the check box and the slider. The handlers capture it by value,
  // because they outlive this function and its local variables.
  auto edit = [this](auto change) {
    if (updating_) return;
    MappingChannel c = channel_;
    change(c);
    actions_.write(c);
  };
  inSwitch_->property_active().signal_changed().connect([this, edit] { edit([this](MappingChannel& c) { c.inClampEnabled = inSwitch_->get_active(); }); });
  outSwitch_->property_active().signal_changed().connect([this, edit] { edit([this](MappingChannel& c) { c.outClampEnabled = outSwitch_->get_active(); }); });
  invert_->signal_toggled().connect([this, edit] { edit([this](MappingChannel& c) { c.inverted = invert_->get_active(); }); });
  smoothing_->signal_value_changed().connect([this, edit] {
    const float step = VTSChannelEdits::smoothingStep(smoothing_->get_value());
    // Most small movements stay within one step: with 0.35 stored, 0.36 and 0.37 both snap to 0.35
    // and nothing is written.
    if (step == channel_.smoothingStrength) return;
    edit([step](MappingChannel& c) { c.smoothingStrength = step; });
  });
  picker_->property_selected().signal_changed().connect([this] {
    if (updating_) return;
    const guint selected = picker_->get_selected();
    // With nothing selected GTK reports the largest guint, which this check turns away along with
    // any other position past the names.
    if (selected >= pickerNames_.size()) return;
    actions_.write(VTSChannelEdits::picked(channel_, pickerNames_[selected], parameters_));
  });
  // The buttons need no updating_ check, as showing a channel never clicks them.
  fill->signal_clicked().connect([this] { actions_.write(VTSChannelEdits::filledInDefault(channel_)); });
  reset->signal_clicked().connect([this] { actions_.write(VTSChannelEdits::reset(channel_, parameters_)); });
  copy->signal_clicked().connect([this] { copyRange(); });
  paste->signal_clicked().connect([this] { pasteRange(); });
}

void VTSMappingChannelRow::copyRange() { Parts::copyRange(*this, channel_); }

void VTSMappingChannelRow::pasteRange() {
  // The clipboard answers later, when the row may already be gone, so the callback holds a weak
  // handle instead of `this`. If the row still exists, the ranges go onto the channel it holds at
  // that moment, not the one from the time of the click.
  Parts::pasteRange(*this, [weak = weak_.weak()](const vts::MappingRangeClipboard& record) {
    if (VTSMappingChannelRow* self = weak.get()) self->actions_.write(VTSChannelEdits::pasted(self->channel_, record));
  });
}

void VTSMappingChannelRow::showLive(const TrackingSnapshot& snapshot, bool includeARKitCustom) {
  // Closed rows skip the lookup and the drawing; graph_ is also null until the first expansion.
  if (!graph_ || !expanded_) return;
  // An input without a value in this snapshot is shown as 0, and that 0 is mapped for the output
  // needle like any other reading.
  const float raw = vts::VTubeStudioParameterMapper::rawValue(channel_.id, snapshot, includeARKitCustom).value_or(0);
  graph_->showLive(raw, VTSChannelEdits::mappedOutput(channel_, raw));
}

}  // namespace kanvel
