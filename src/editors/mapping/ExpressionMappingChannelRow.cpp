#include "editors/mapping/ExpressionMappingChannelRow.h"

#include "editors/mapping/ExpressionChannelEdits.h"
#include "editors/mapping/MappingAxisRanges.h"
#include "editors/mapping/MappingEditorStyle.h"
#include "editors/mapping/MappingWidgetParts.h"
#include "settings/L10n.h"

namespace kanvel {

namespace Parts = MappingWidgetParts;

ExpressionMappingChannelRow::ExpressionMappingChannelRow(const MappingChannel& channel, bool expanded, Actions actions)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), channel_(channel), expanded_(expanded), actions_(std::move(actions)) {
  add_css_class("kanvel-map-row");
  auto* line = Parts::rowHeaderLine();
  chevron_.set_size_request(28, 28);
  chevron_.add_css_class("dim-label");
  auto* id = Parts::channelCaption(channel.id);
  id->add_css_class("heading");
  meter_.add_css_class("kanvel-map-caption2");
  meter_.add_css_class("numeric");
  meter_.add_css_class("dim-label");
  line->append(chevron_);
  line->append(*id);
  line->append(*Parts::spacer());
  line->append(meter_);
  header_.set_child(*line);
  header_.set_has_frame(false);
  header_.add_css_class("kanvel-map-header");
  header_.signal_clicked().connect([this] { actions_.toggle(channel_.id); });
  append(header_);
  showChannel();
}

void ExpressionMappingChannelRow::update(const MappingChannel& channel, bool expanded) {
  channel_ = channel;
  expanded_ = expanded;
  showChannel();
}

void ExpressionMappingChannelRow::showChannel() {
  chevron_.set_from_icon_name(expanded_ ? "pan-down-symbolic" : "pan-end-symbolic");
  if (expanded_ && !editor_) buildEditor();
  if (!editor_) return;
  revealer_->set_reveal_child(expanded_);
  updating_ = true;
  inSwitch_->set_active(channel_.inClampEnabled);
  outSwitch_->set_active(channel_.outClampEnabled);
  invert_->set_active(channel_.inverted);
  graph_->set(channel_, MappingAxisRanges::expressionAxes(channel_));
  updating_ = false;
}

void ExpressionMappingChannelRow::buildEditor() {
  const Parts::RowEditor shell = Parts::appendRowEditor(*this);
  editor_ = shell.frame;
  revealer_ = shell.revealer;
  Gtk::Box* inner = shell.inner;

  auto* id = Parts::channelCaption(channel_.id);
  id->set_xalign(0);
  inner->append(*id);
  inSwitch_ = Gtk::make_managed<Gtk::Switch>();
  outSwitch_ = Gtk::make_managed<Gtk::Switch>();
  inner->append(*Parts::restrictSwitches(*inSwitch_, *outSwitch_));
  inSwitch_->property_active().signal_changed().connect([this] {
    if (updating_) return;
    MappingChannel c = channel_;
    c.inClampEnabled = inSwitch_->get_active();
    actions_.write(c);
  });
  outSwitch_->property_active().signal_changed().connect([this] {
    if (updating_) return;
    MappingChannel c = channel_;
    c.outClampEnabled = outSwitch_->get_active();
    actions_.write(c);
  });

  graph_ = Gtk::make_managed<MappingLiveGraph>([this](MappingRangeField field, float value) {
    actions_.write(ExpressionChannelEdits::rangeEnd(channel_, field, value));
  });
  inner->append(*graph_);

  invert_ = Gtk::make_managed<Gtk::CheckButton>();
  invert_->set_child(*Parts::iconLabel("object-flip-vertical-symbolic", L10n::t("vts.mapping.invert"), "kanvel-map-caption"));
  invert_->signal_toggled().connect([this] {
    if (updating_) return;
    MappingChannel c = channel_;
    c.inverted = invert_->get_active();
    actions_.write(c);
  });
  inner->append(*invert_);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  auto* reset = Parts::textButton("edit-undo-symbolic", L10n::t("vts.mapping.reset_defaults"));
  auto* copy = Parts::textButton("edit-copy-symbolic", L10n::t("vts.mapping.copy_range"));
  auto* paste = Parts::textButton("edit-paste-symbolic", L10n::t("vts.mapping.paste_range"));
  reset->signal_clicked().connect([this] { actions_.write(ExpressionChannelEdits::reset(channel_)); });
  copy->signal_clicked().connect([this] { copyRange(); });
  paste->signal_clicked().connect([this] { pasteRange(); });
  for (Gtk::Button* b : {reset, copy, paste}) buttons->append(*b);
  inner->append(*buttons);
}

void ExpressionMappingChannelRow::copyRange() { Parts::copyRange(*this, channel_); }

void ExpressionMappingChannelRow::pasteRange() {
  Parts::pasteRange(*this, [weak = weak_.weak()](const vts::MappingRangeClipboard& record) {
    if (ExpressionMappingChannelRow* self = weak.get()) self->actions_.write(ExpressionChannelEdits::pasted(self->channel_, record));
  });
}

void ExpressionMappingChannelRow::showLive(const TrackingSnapshot& snapshot) {
  const ExpressionChannelEdits::LiveReading reading = ExpressionChannelEdits::reading(channel_, snapshot);
  meter_.set_text(ExpressionChannelEdits::meterText(reading));
  if (graph_ && expanded_) graph_->showLive(reading.raw, reading.mapped);
}

}  // namespace kanvel
