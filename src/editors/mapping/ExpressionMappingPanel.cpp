#include "editors/mapping/ExpressionMappingPanel.h"

#include "editors/mapping/MappingEditorGtkDialogs.h"
#include "editors/mapping/MappingEditorStyle.h"
#include "editors/mapping/MappingWidgetParts.h"
#include "settings/ConnectChanges.h"
#include "settings/L10n.h"

namespace kanvel {

namespace Parts = MappingWidgetParts;

ExpressionMappingPanel::ExpressionMappingPanel(Models models, std::shared_ptr<MappingEditorDialogs> dialogs, bool showsTitle)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 10),
      models_(models),
      dialogs_(dialogs ? std::move(dialogs) : std::make_shared<MappingEditorGtkDialogs>(*this)),
      presenter_(models.mapping, models.expressions, models.session, models.meterStore, *dialogs_) {
  Parts::setPanelMargins(*this);
  buildHeader(showsTitle);
  buildToolbar();
  Parts::appendErrorAndList(*this, error_, scroller_, list_);
  observe();
  presenter_.seedChannels();
  refresh();
  ticker_ = std::make_unique<TimelineTicker>(models_.clock, 0.2, [this] { refreshLive(); });
}

void ExpressionMappingPanel::buildHeader(bool showsTitle) {
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  if (showsTitle) {
    header->append(*Parts::iconLabel("preferences-system-symbolic", L10n::t("expression.mapping.panel_title"), "heading"));
  }
  lockIcon_.set_from_icon_name("system-lock-screen-symbolic");
  lockIcon_.add_css_class("dim-label");
  gtk_accessible_update_property(GTK_ACCESSIBLE(lockIcon_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 L10n::t("expression.mapping.locked_title").c_str(), -1);
  header->append(lockIcon_);
  unsaved_.set_text(L10n::t("vts.mapping.unsaved"));
  unsaved_.add_css_class("kanvel-map-unsaved");
  header->append(unsaved_);
  header->append(*Parts::spacer());
  header_ = header;
  header_->set_visible(showsTitle);
  showsTitle_ = showsTitle;
  append(*header);

  banner_.add_css_class("kanvel-map-banner");
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("system-lock-screen-symbolic");
  icon->set_valign(Gtk::Align::START);
  icon->set_margin_top(1);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  auto* title = Gtk::make_managed<Gtk::Label>(L10n::t("expression.mapping.locked_title"));
  title->add_css_class("kanvel-map-caption");
  title->add_css_class("heading");
  title->set_xalign(0);
  title->set_wrap(true);
  auto* help = Gtk::make_managed<Gtk::Label>(L10n::t("expression.mapping.locked_help"));
  help->add_css_class("kanvel-map-caption2");
  help->add_css_class("dim-label");
  help->set_wrap(true);
  help->set_xalign(0);
  help->set_max_width_chars(40);
  texts->append(*title);
  texts->append(*help);
  banner_.append(*icon);
  banner_.append(*texts);
  icon->set_margin_start(10);
  icon->set_margin_top(11);
  texts->set_margin_end(10);
  texts->set_margin_top(10);
  texts->set_margin_bottom(10);
  append(banner_);
}

void ExpressionMappingPanel::buildToolbar() {
  auto* row1 = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  save_ = Parts::textButton("document-save-symbolic", L10n::t("expression.mapping.save"));
  discard_ = Parts::textButton("edit-undo-symbolic", L10n::t("expression.mapping.discard"));
  for (Gtk::Button* b : {save_, discard_}) b->set_has_frame(false);
  auto* expand = Parts::iconButton("view-fullscreen-symbolic", L10n::t("blendshape.panel.expand"));
  auto* collapse = Parts::iconButton("view-restore-symbolic", L10n::t("blendshape.panel.collapse"));
  save_->signal_clicked().connect([this] { presenter_.save(); });
  discard_->signal_clicked().connect([this] { presenter_.confirmDiscard(); });
  expand->signal_clicked().connect([this] { presenter_.expandAll(); });
  collapse->signal_clicked().connect([this] { presenter_.collapseAll(); });
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{save_, discard_, Parts::spacer(), expand, collapse}) row1->append(*w);
  toolbar_.append(*row1);

  toolbar_.append(*Parts::filterLine(filter_, L10n::t("expression.mapping.filter_placeholder")));
  Parts::bindFilter(filter_, models_.session.expressionFilter, connections_, [this] { refresh(); });
  append(toolbar_);

  Parts::addSaveShortcut(*this, [this] { presenter_.save(); });
}

void ExpressionMappingPanel::observe() {
  auto refreshAll = [this](const auto&) { refresh(); };
  connections_.emplace_back(models_.mapping.signalProfileChanged.connect(refreshAll));
  connections_.emplace_back(models_.mapping.signalDirtyChanged.connect(refreshAll));
  connections_.emplace_back(models_.mapping.signalErrorMessageChanged.connect(refreshAll));
  connectChanges(connections_, refreshAll, models_.expressions.hasLoadedModel, models_.expressions.supportsPerfectSync);
  connectChanges(connections_, refreshAll, models_.session.expressionExpandedRegions, models_.session.expressionExpandedIDs);
}

void ExpressionMappingPanel::refresh() {
  const bool locked = presenter_.locked();
  lockIcon_.set_visible(locked);
  unsaved_.set_visible(presenter_.showsUnsavedBadge());
  // An empty header would only add a gap above the toolbar.
  header_->set_visible(showsTitle_ || locked || presenter_.showsUnsavedBadge());
  banner_.set_visible(locked);
  save_->set_sensitive(presenter_.canSave());
  discard_->set_sensitive(presenter_.canDiscard());
  toolbar_.set_sensitive(!locked);
  toolbar_.set_opacity(locked ? 0.45 : 1);
  scroller_.set_sensitive(!locked);
  scroller_.set_opacity(locked ? 0.45 : 1);
  const auto& error = models_.mapping.errorMessage();
  error_.set_visible(error && !error->empty());
  error_.set_text(error.value_or(""));
  refreshList();
}

void ExpressionMappingPanel::refreshList() {
  const auto groups = presenter_.groups();
  const Parts::ListShape structure = Parts::listShape(0, groups, models_.session.expressionExpandedRegions.get());
  if (structure != shown_) {
    rebuildList(groups);
    shown_ = structure;
    return;
  }
  const auto& openRows = models_.session.expressionExpandedIDs.get();
  Parts::updateShownRows(groups, rows_, [&openRows](ExpressionMappingChannelRow& row, const MappingChannel& c) {
    row.update(c, openRows.count(c.id) > 0);
  });
}

void ExpressionMappingPanel::rebuildList(const std::vector<BlendshapeRegion::Group<MappingChannel>>& groups) {
  while (Gtk::Widget* child = list_.get_first_child()) list_.remove(*child);
  rows_.clear();
  emptyNote_ = nullptr;
  if (groups.empty()) {
    emptyNote_ = Parts::listNote(presenter_.emptyText());
    emptyNote_->set_wrap(true);
    list_.append(*emptyNote_);
    return;
  }
  const auto& openRegions = models_.session.expressionExpandedRegions.get();
  const auto& openRows = models_.session.expressionExpandedIDs.get();
  auto makeRow = [this, &openRows](const MappingChannel& c) {
    ExpressionMappingChannelRow::Actions actions{[this](const std::string& id) { presenter_.toggleRow(id); },
                                                 [this](const MappingChannel& edited) { models_.mapping.updateChannel(edited); }};
    return Gtk::make_managed<ExpressionMappingChannelRow>(c, openRows.count(c.id) > 0, std::move(actions));
  };
  Parts::appendGroupCards(list_, groups, openRegions, [this](BlendshapeRegion region) { presenter_.toggleRegion(region); },
                          {}, makeRow, rows_);
  refreshLive();
}

void ExpressionMappingPanel::refreshLive() {
  // The engine's failure is known only once the tracker has tried it, after the panel may be built.
  if (emptyNote_ != nullptr) {
    if (const std::string text = presenter_.emptyText(); emptyNote_->get_text().raw() != text) emptyNote_->set_text(text);
  }
  if (rows_.empty()) return;
  const TrackingSnapshot snapshot = models_.meterStore.latest();
  for (auto& [id, row] : rows_) row->showLive(snapshot);
}

ExpressionMappingChannelRow* ExpressionMappingPanel::row(const std::string& id) {
  auto found = rows_.find(id);
  return found == rows_.end() ? nullptr : found->second;
}

}  // namespace kanvel
