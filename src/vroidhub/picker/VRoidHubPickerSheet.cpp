/*
 * Builds the picker window once and afterwards redraws it from the presenter's view state. Clicks
 * go to the presenter, which acts on the session; the session's change signal then leads back to
 * render, so no handler updates the widgets directly. Two nested stacks choose what is visible:
 * content_ for the whole page and listContent_ for the list within the models page. The grid's
 * model holds bare positions, and each cell fetches its content from the presenter by position.
 * The cells on screen are tracked in cells_, so a change can refresh them without rebuilding the
 * grid.
 */
#include "vroidhub/picker/VRoidHubPickerSheet.h"
#include "platform/gtkstyle/PathText.h"
#include "platform/files/AppPaths.h"
#include "platform/gtkstyle/Tooltip.h"

#include "settings/L10n.h"

namespace kanvel {
namespace {

void placeholderLabel(Gtk::Label& label, const std::string& text) {
  label.set_text(text);
  label.add_css_class("dim-label");
  label.set_wrap(true);
  label.set_justify(Gtk::Justification::CENTER);
  label.set_halign(Gtk::Align::CENTER);
  label.set_valign(Gtk::Align::CENTER);
  label.set_hexpand(true);
  label.set_vexpand(true);
  label.set_margin(12);
}

void centredSpinner(Gtk::Spinner& spinner, int size) {
  spinner.set_size_request(size, size);
  spinner.set_halign(Gtk::Align::CENTER);
  spinner.set_valign(Gtk::Align::CENTER);
  spinner.set_hexpand(true);
  spinner.set_vexpand(true);
}

void errorLabel(Gtk::Label& label) {
  label.add_css_class("vroidhub-error");
  label.set_wrap(true);
}

// The service's own words under the application's message: quieter, and selectable so that a
// performer can quote them when asking for help.
void detailLabel(Gtk::Label& label) {
  label.add_css_class("dim-label");
  label.add_css_class("vroidhub-error-detail");
  label.set_wrap(true);
  label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  label.set_selectable(true);
}

// A label with nothing to say is hidden as well as emptied, so it takes no room in its box.
// `visible` can hide a text that does exist, as for an error that belongs on another page.
void showText(Gtk::Label& label, const std::optional<std::string>& text, bool visible = true) {
  label.set_text(text.value_or(""));
  label.set_visible(visible && text.has_value());
}

}  // namespace

// The widgets are complete before the session signal is connected and the first render runs, since
// render touches all of them. The build functions only set up what stays fixed; whatever depends
// on the session is left to render.
VRoidHubPickerSheet::VRoidHubPickerSheet(VRoidHubSession& session, VRoidHubInstallPorts ports,
                                         VRoidHubCallbackCenter& callbackCenter)
    : session_(session), presenter_(std::make_unique<VRoidHubPickerPresenter>(session, std::move(ports), callbackCenter)) {
  set_title(L10n::t("vroidhub.title"));
  set_default_size(640, 520);
  set_size_request(560, 440);
  // Closing hides: whoever owns the sheet decides when it goes (present() deletes it then).
  set_hide_on_close(true);
  buildHeader();
  buildLoginPane();
  buildModelsPane();
  buildOverlay();
  installShortcuts();

  // These page names are repeated in render and in the shown... getters, so a renamed page has to
  // change there too.
  content_.add(notConfigured_, "not-configured");
  centredSpinner(restoringSpinner_, 32);
  content_.add(restoringSpinner_, "restoring");
  content_.add(login_, "login");
  content_.add(models_, "models");
  content_.set_vexpand(true);
  frame_.append(header_);
  frame_.append(divider_);
  frame_.append(content_);
  root_.set_child(frame_);
  // The overlay covers the header as well as the content, so its buttons cannot be clicked during
  // a download.
  root_.add_overlay(overlay_);
  set_child(root_);

  // The presenter calls this from close() and at the end of an install; since the window hides on
  // close, closing it this way does not destroy it.
  presenter_->dismiss = [weak = weakFactory_.weak()] {
    if (weak) weak->close();
  };
  // The handler captures the sheet itself, so the connection has to end before the sheet does; the
  // destructor drops it first.
  sessionChanged_ = session_.signalChanged.connect([this] { render(); });
  // Shows the session as it stands now, because no change signal may come for a login or list that
  // is already there.
  render();
  // Restores a stored login when the sheet comes on screen; the sheet's own reference is weak.
  Glib::signal_idle().connect_once([weak = weakFactory_.weak()] {
    // Runs one turn of the main loop later, and the sheet may have been deleted by then.
    if (weak) weak->presenter_->appear();
  });
}

// The order matters. Dropping the connection stops further renders, and invalidating the weak
// references keeps the factory's handlers from reaching into cells_ while the widgets are torn
// down. The cells still exist at this point, so unbinding them here ends their thumbnail loads.
VRoidHubPickerSheet::~VRoidHubPickerSheet() {
  sessionChanged_ = {};
  weakFactory_.invalidate();
  for (VRoidHubModelCell* cell : cells_) cell->unbind();
  cells_.clear();
}

VRoidHubPickerSheet& VRoidHubPickerSheet::present(Gtk::Window& parent, VRoidHubSession& session, VRoidHubInstallPorts ports,
                                                  VRoidHubCallbackCenter& callbackCenter) {
  auto* sheet = new VRoidHubPickerSheet(session, std::move(ports), callbackCenter);
  sheet->set_transient_for(parent);
  sheet->set_modal(true);
  // The sheet owns itself from here on: hiding it schedules its deletion. The deletion waits for
  // an idle turn because the window is still emitting its hide signal at this moment, and deleting
  // it inside the handler would pull it from under that emission. The returned reference is good
  // only until then.
  sheet->signal_hide().connect([sheet] { Glib::signal_idle().connect_once([sheet] { delete sheet; }); });
  // Spelled with its class because the static present above hides the inherited one.
  sheet->Gtk::Window::present();
  return *sheet;
}

void VRoidHubPickerSheet::buildHeader() {
  header_.set_margin(12);
  title_.set_text(L10n::t("vroidhub.title"));
  title_.add_css_class("heading");
  // The title takes the spare width, which pushes the user name and the buttons to the far end.
  title_.set_hexpand(true);
  title_.set_xalign(0);
  userName_.add_css_class("dim-label");
  userName_.add_css_class("caption");
  userName_.set_ellipsize(Pango::EllipsizeMode::END);
  reload_.set_icon_name("view-refresh-symbolic");
  gtkstyle::setTooltip(reload_, L10n::t("vroidhub.reload"));
  reload_.signal_clicked().connect([this] { presenter_->reload(); });
  logout_.set_label(L10n::t("vroidhub.logout"));
  logout_.signal_clicked().connect([this] { presenter_->logout(); });
  close_.set_label(L10n::t("vroidhub.close"));
  close_.signal_clicked().connect([this] { presenter_->close(); });
  header_.append(title_);
  header_.append(userName_);
  header_.append(reload_);
  header_.append(logout_);
  header_.append(close_);
}

// Fills two pages: the notice for a missing configuration, and the login page. The login page
// holds the widgets of both the prompt and the wait for the browser, and renderLogin shows one set
// or the other.
void VRoidHubPickerSheet::buildLoginPane() {
  // What is missing and who can add it, in the words of someone who only wants to pick an avatar.
  notConfigured_.set_halign(Gtk::Align::CENTER);
  notConfigured_.set_valign(Gtk::Align::CENTER);
  notConfigured_.set_margin(24);
  notConfiguredTitle_.set_text(L10n::t("vroidhub.not_configured"));
  notConfiguredTitle_.add_css_class("title-4");
  // The page where this copy keeps it: the installed documentation, or the build tree's.
  const std::filesystem::path page = files::documentationDirectory() / "vroidhub.md";
  gtkstyle::showPathText(notConfiguredHelp_, L10n::t("vroidhub.not_configured.help", page.string()));
  notConfiguredHelp_.add_css_class("dim-label");
  for (Gtk::Label* label : {&notConfiguredTitle_, &notConfiguredHelp_}) {
    label->set_wrap(true);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);  // a long path breaks where it must
    label->set_justify(Gtk::Justification::CENTER);
    label->set_max_width_chars(52);
    notConfigured_.append(*label);
  }
  login_.set_halign(Gtk::Align::CENTER);
  login_.set_valign(Gtk::Align::CENTER);
  login_.set_margin(12);
  waitingSpinner_.set_size_request(32, 32);
  for (Gtk::Label* label : {&waiting_, &prompt_, &loginError_, &loginErrorDetail_}) {
    label->set_wrap(true);
    label->set_justify(Gtk::Justification::CENTER);
    label->set_max_width_chars(45);  // about 360 points of text
  }
  waiting_.set_text(L10n::t("vroidhub.waiting_browser"));
  waiting_.add_css_class("dim-label");
  cancelWait_.set_label(L10n::t("vroidhub.cancel_wait"));
  cancelWait_.set_halign(Gtk::Align::CENTER);
  cancelWait_.signal_clicked().connect([this] { presenter_->cancelWait(); });
  prompt_.set_text(L10n::t("vroidhub.login.prompt"));
  prompt_.add_css_class("dim-label");
  loginButton_.set_label(L10n::t("vroidhub.login"));
  loginButton_.add_css_class("suggested-action");
  loginButton_.add_css_class("pill");
  loginButton_.set_halign(Gtk::Align::CENTER);
  loginButton_.signal_clicked().connect([this] { presenter_->login(); });
  errorLabel(loginError_);
  detailLabel(loginErrorDetail_);
  loginErrorDetail_.set_justify(Gtk::Justification::CENTER);
  loginFailure_.append(loginError_);
  loginFailure_.append(loginErrorDetail_);
  // The list's type is spelled out because the pointers are of different widget types, from which
  // a bare braced list could not deduce one.
  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&waitingSpinner_, &waiting_, &cancelWait_, &prompt_, &loginButton_, &loginFailure_}) {
    login_.append(*widget);
  }
}

// An error has two places here: the labels above the list, for a failure while models are still
// shown, and the "failed" page, which takes the list's place when there is nothing to show.
// renderModels picks between them.
void VRoidHubPickerSheet::buildModelsPane() {
  segments_.add_css_class("linked");
  segments_.set_halign(Gtk::Align::CENTER);
  segments_.set_margin_start(12);
  segments_.set_margin_end(12);
  segments_.set_margin_top(12);
  segments_.set_margin_bottom(8);
  mine_.set_label(title(VRoidHubModelListKind::mine));
  hearts_.set_label(title(VRoidHubModelListKind::hearts));
  // Grouping makes the two buttons exclusive, so switching emits toggled on both, once for the
  // button going off and once for the one going on.
  hearts_.set_group(mine_);
  // Only the button that became active counts, which gives one call per switch. The rendering_
  // test drops the signals that renderModels causes with set_active; without it, drawing the state
  // would come back as a user's choice of list.
  mine_.signal_toggled().connect([this] {
    if (!rendering_ && mine_.get_active()) presenter_->selectListKind(VRoidHubModelListKind::mine);
  });
  hearts_.signal_toggled().connect([this] {
    if (!rendering_ && hearts_.get_active()) presenter_->selectListKind(VRoidHubModelListKind::hearts);
  });
  segments_.append(mine_);
  segments_.append(hearts_);

  errorLabel(listError_);
  listError_.set_xalign(0);
  listError_.set_margin_start(12);
  listError_.set_margin_end(12);
  listError_.set_margin_bottom(2);
  detailLabel(listErrorDetail_);
  listErrorDetail_.set_xalign(0);
  listErrorDetail_.set_margin_start(12);
  listErrorDetail_.set_margin_end(12);
  listErrorDetail_.set_margin_bottom(6);

  failed_.set_halign(Gtk::Align::CENTER);
  failed_.set_valign(Gtk::Align::CENTER);
  failed_.set_margin(24);
  failedText_.add_css_class("vroidhub-failed");
  detailLabel(failedDetail_);
  for (Gtk::Label* label : {&failedText_, &failedDetail_}) {
    label->set_wrap(true);
    label->set_justify(Gtk::Justification::CENTER);
    label->set_max_width_chars(52);
    failed_.append(*label);
  }

  centredSpinner(listSpinner_, 24);
  placeholderLabel(empty_, L10n::t("vroidhub.empty"));
  buildGrid();
  // renderModels selects these pages by name, and the error getters compare against "failed".
  listContent_.add(listSpinner_, "loading");
  listContent_.add(gridArea_, "grid");
  listContent_.add(failed_, "failed");
  listContent_.add(empty_, "empty");
  listContent_.set_vexpand(true);

  models_.append(segments_);
  models_.append(listError_);
  models_.append(listErrorDetail_);
  models_.append(listContent_);
}

void VRoidHubPickerSheet::buildGrid() {
  // The strings are mere placeholders, one per model; cells look at their item's position, not at
  // its text.
  positions_ = Gtk::StringList::create({});
  // The grid's list items may outlive this object by a little (GTK disposes them with the window),
  // so the factory reaches the sheet only through a weak reference.
  auto factory = Gtk::SignalListItemFactory::create();
  // Setup runs once for each cell widget the grid creates, not for each model. The click handler
  // can therefore be fixed here, because the cell passes the position it is bound to at the time
  // of the click.
  factory->signal_setup().connect([weak = weakFactory_.weak()](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* cell = Gtk::make_managed<VRoidHubModelCell>();
    cell->onActivate = [weak](std::size_t position) {
      if (weak) weak->presenter_->install(position);
    };
    item->set_child(*cell);
    // The cell is a button with its own click, so the grid's separate activation of items is
    // turned off.
    item->set_activatable(false);
  });
  factory->signal_bind().connect([weak = weakFactory_.weak()](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* cell = dynamic_cast<VRoidHubModelCell*>(item->get_child());
    if (cell == nullptr || !weak) return;
    const std::size_t position = item->get_position();
    // The state is read at bind time, so a cell that scrolls into view shows the session as it is
    // now and not as it was when the list was filled.
    cell->bind(position, weak->presenter_->cellState(position));
    // From here until unbind the cell is among those refreshCells updates.
    weak->cells_.insert(cell);
  });
  factory->signal_unbind().connect([weak = weakFactory_.weak()](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* cell = dynamic_cast<VRoidHubModelCell*>(item->get_child());
    if (cell == nullptr) return;
    // Done even when the sheet has gone, so that the thumbnail load stops; only the bookkeeping
    // below needs the sheet.
    cell->unbind();
    if (weak) weak->cells_.erase(cell);
  });
  // Makes sure no pointer to a destroyed cell stays in cells_; erasing one that unbind already
  // removed does nothing.
  factory->signal_teardown().connect([weak = weakFactory_.weak()](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* cell = dynamic_cast<VRoidHubModelCell*>(item->get_child());
    if (cell != nullptr && weak) weak->cells_.erase(cell);
  });
  // NoSelection, because a click installs at once and there is no chosen item to keep.
  grid_ = Gtk::make_managed<Gtk::GridView>(Gtk::NoSelection::create(positions_), factory);
  grid_->add_css_class("vroidhub-grid");
  grid_->set_max_columns(12);
  grid_->set_min_columns(1);
  scroller_.set_child(*grid_);
  // With no sideways scrolling the grid has to fit its columns to the width, between 1 and 12 of
  // them.
  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::ALWAYS);
  scroller_.set_vexpand(true);

  loadMoreSpinner_.set_size_request(16, 16);
  loadMoreText_.set_text(L10n::t("vroidhub.load_more"));
  // Text and spinner are two pages inside one button, so renderModels can swap them while a page
  // loads and leave the button itself in place.
  loadMoreLabel_.add(loadMoreText_, "text");
  loadMoreLabel_.add(loadMoreSpinner_, "spinner");
  loadMore_.set_child(loadMoreLabel_);
  loadMore_.set_halign(Gtk::Align::CENTER);
  loadMore_.set_margin_top(4);
  loadMore_.set_margin_bottom(16);
  loadMore_.signal_clicked().connect([this] { presenter_->loadMore(); });
  gridArea_.append(scroller_);
  gridArea_.append(loadMore_);
}

void VRoidHubPickerSheet::buildOverlay() {
  overlay_.add_css_class("vroidhub-dim");
  overlay_.set_hexpand(true);
  overlay_.set_vexpand(true);
  card_.add_css_class("vroidhub-card");
  card_.set_halign(Gtk::Align::CENTER);
  card_.set_valign(Gtk::Align::CENTER);
  card_.set_vexpand(true);
  card_.set_size_request(220, -1);
  cardSpinner_.set_size_request(32, 32);
  cardTitle_.set_text(L10n::t("vroidhub.downloading"));
  cardTitle_.add_css_class("heading");
  cardName_.add_css_class("dim-label");
  cardName_.set_wrap(true);
  cardName_.set_lines(2);
  cardName_.set_ellipsize(Pango::EllipsizeMode::END);
  cardName_.set_justify(Gtk::Justification::CENTER);
  cardName_.set_max_width_chars(30);  // the card stays within about 280 points
  card_.append(cardSpinner_);
  card_.append(cardTitle_);
  card_.append(cardName_);
  overlay_.append(card_);
  // The veil takes the clicks that would reach the sheet below it; the close button is the
  // exception, reached through Escape.
  overlay_.set_can_target(true);
}

void VRoidHubPickerSheet::installShortcuts() {
  auto controller = Gtk::ShortcutController::create();
  controller->set_scope(Gtk::ShortcutScope::LOCAL);
  // In the capture phase the window sees Escape before the focused widget does, so no child can
  // take the key first. It goes through the presenter, which also ends a login that is waiting for
  // the browser.
  controller->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  controller->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
                                                 Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                                   presenter_->close();
                                                   // True marks the key as handled, so it travels no
                                                   // further.
                                                   return true;
                                                 })));
  add_controller(controller);
}

std::string VRoidHubPickerSheet::visiblePane() const { return content_.get_visible_child_name(); }

std::string VRoidHubPickerSheet::visibleListPage() const { return listContent_.get_visible_child_name(); }

namespace {

// get_visible reports the label's own flag and not whether its page is showing, which is why the
// callers check the page first.
std::string textIfVisible(const Gtk::Label& label) { return label.get_visible() ? std::string(label.get_text()) : std::string(); }

}  // namespace

// Reads back from the widgets what the user can see, not what the session holds. On the models
// page the source depends on the inner page: "failed" has its own label, and the other pages use
// the one above the list. Other pages give an empty string.
std::string VRoidHubPickerSheet::shownErrorText() const {
  if (visiblePane() == "login") return textIfVisible(loginError_);
  if (visiblePane() != "models") return {};
  return textIfVisible(visibleListPage() == "failed" ? failedText_ : listError_);
}

std::string VRoidHubPickerSheet::shownNotConfiguredHelp() const {
  return visiblePane() == "not-configured" ? std::string(notConfiguredHelp_.get_text()) : std::string();
}

std::string VRoidHubPickerSheet::shownErrorDetail() const {
  if (visiblePane() == "login") return textIfVisible(loginErrorDetail_);
  if (visiblePane() != "models") return {};
  return textIfVisible(visibleListPage() == "failed" ? failedDetail_ : listErrorDetail_);
}

// The order is that of the cells_ set, so a caller who needs the grid's order has to go by each
// cell's position().
std::vector<VRoidHubModelCell*> VRoidHubPickerSheet::boundCells() const { return {cells_.begin(), cells_.end()}; }

// Redraws everything from one snapshot of the view state, so it can run after any session change
// without knowing what changed. rendering_ is set around the whole pass, because setting the list
// buttons emits the same signals as a user's click.
void VRoidHubPickerSheet::render() {
  const VRoidHubPickerViewState view = presenter_->viewState();
  rendering_ = true;
  renderHeader(view);
  switch (view.pane) {
    case VRoidHubPickerPane::notConfigured: content_.set_visible_child("not-configured"); break;
    case VRoidHubPickerPane::restoring: content_.set_visible_child("restoring"); break;
    // Both login panes share one page; renderLogin tells them apart.
    case VRoidHubPickerPane::loginPrompt:
    case VRoidHubPickerPane::waitingForBrowser: content_.set_visible_child("login"); break;
    case VRoidHubPickerPane::listLoading:
    case VRoidHubPickerPane::grid:
    case VRoidHubPickerPane::listFailed:
    case VRoidHubPickerPane::emptyList: content_.set_visible_child("models"); break;
  }
  // Spinners are stopped as soon as their pane goes, so none keeps animating out of sight.
  restoringSpinner_.set_spinning(view.pane == VRoidHubPickerPane::restoring);
  renderLogin(view);
  renderModels(view);
  overlay_.set_visible(view.showsDownloadOverlay);
  cardSpinner_.set_spinning(view.showsDownloadOverlay);
  cardName_.set_text(view.downloadingName.value_or(""));
  cardName_.set_visible(view.downloadingName.has_value());
  rendering_ = false;
}

void VRoidHubPickerSheet::renderHeader(const VRoidHubPickerViewState& view) {
  userName_.set_text(view.userName.value_or(""));
  userName_.set_visible(view.showsAccountControls && view.userName.has_value());
  reload_.set_visible(view.showsAccountControls);
  reload_.set_sensitive(view.reloadEnabled);
  logout_.set_visible(view.showsAccountControls);
  logout_.set_sensitive(view.logoutEnabled);
}

void VRoidHubPickerSheet::renderLogin(const VRoidHubPickerViewState& view) {
  const bool waiting = view.pane == VRoidHubPickerPane::waitingForBrowser;
  waitingSpinner_.set_visible(waiting);
  waitingSpinner_.set_spinning(waiting);
  waiting_.set_visible(waiting);
  cancelWait_.set_visible(waiting);
  prompt_.set_visible(!waiting);
  loginButton_.set_visible(!waiting);
  showText(loginError_, view.errorText);
  showText(loginErrorDetail_, view.errorDetail);
  // The box follows the error text alone, since a detail comes only together with an error.
  loginFailure_.set_visible(view.errorText.has_value());
  // Return logs in, and only where the login button is.
  if (view.pane == VRoidHubPickerPane::loginPrompt) {
    // Set again on each render, because the default widget belongs to the window and would
    // otherwise stay in force on the other panes.
    set_default_widget(loginButton_);
  } else {
    unset_default_widget();
  }
}

void VRoidHubPickerSheet::renderModels(const VRoidHubPickerViewState& view) {
  mine_.set_active(view.listKind == VRoidHubModelListKind::mine);
  hearts_.set_active(view.listKind == VRoidHubModelListKind::hearts);
  segments_.set_sensitive(view.listKindEnabled);
  // The labels above the list obey showsErrorAboveList, while those of the "failed" page below are
  // filled whenever there is an error, as they are seen only when that page is.
  showText(listError_, view.errorText, view.showsErrorAboveList);
  showText(listErrorDetail_, view.errorDetail, view.showsErrorAboveList);
  showText(failedText_, view.errorText);
  showText(failedDetail_, view.errorDetail);
  // On a pane outside the models page none of the four tests holds, and the list keeps its last
  // page unseen.
  if (view.pane == VRoidHubPickerPane::listLoading) listContent_.set_visible_child("loading");
  if (view.pane == VRoidHubPickerPane::grid) listContent_.set_visible_child("grid");
  if (view.pane == VRoidHubPickerPane::listFailed) listContent_.set_visible_child("failed");
  if (view.pane == VRoidHubPickerPane::emptyList) listContent_.set_visible_child("empty");
  listSpinner_.set_spinning(view.pane == VRoidHubPickerPane::listLoading);
  loadMore_.set_visible(view.showsLoadMore);
  loadMore_.set_sensitive(view.loadMoreEnabled);
  loadMoreLabel_.set_visible_child(view.loadMoreLoading ? "spinner" : "text");
  loadMoreSpinner_.set_spinning(view.loadMoreLoading);
  // Brings the number of positions in line with the list first, then refreshes the cells that stay
  // bound. Both are needed: when a download starts the models are unchanged and syncGridModel
  // returns early, yet the cells must still show the veil and be disabled.
  syncGridModel();
  refreshCells();
}

// Items are positions: a reload replaces them all, a further page appends only its own, so the
// cells in view are kept while the list grows.
void VRoidHubPickerSheet::syncGridModel() {
  const auto& models = session_.state().models;
  if (models == shownModels_) return;
  // Appended means the old list is an exact beginning of the longer new one. From A, B to A, B, C
  // only position 2 is added; from A, B to X, A, B the beginning differs, so 0, 1 and 2 replace
  // everything. A first list after an empty one counts as appended, and an emptied list as
  // replaced.
  const bool appended = models.size() > shownModels_.size() && std::equal(shownModels_.begin(), shownModels_.end(), models.begin());
  std::vector<Glib::ustring> added;
  for (std::size_t position = appended ? shownModels_.size() : 0; position < models.size(); ++position) {
    added.push_back(std::to_string(position));
  }
  if (appended) {
    // Inserts at the end and removes nothing, so the existing items, their cells and the scroll
    // position are left alone.
    positions_->splice(positions_->get_n_items(), 0, added);
  } else {
    // Removes every old item even where the numbers repeat, which makes the grid bind its cells
    // anew for the new models.
    positions_->splice(0, positions_->get_n_items(), added);
  }
  // Stored last, because the comparison and the starting position above need the previous list.
  shownModels_ = models;
}

void VRoidHubPickerSheet::refreshCells() {
  // Cheap to run on every change, as bind returns at once for a cell whose position and state are
  // the same. It does not alter cells_, so the loop's iterators stay valid.
  for (VRoidHubModelCell* cell : cells_) {
    if (auto position = cell->position()) cell->bind(*position, presenter_->cellState(*position));
  }
}

}  // namespace kanvel
