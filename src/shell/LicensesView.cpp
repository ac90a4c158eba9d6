#include "shell/LicensesView.h"

#include "settings/L10n.h"

namespace kanvel {
namespace {

Gtk::Label* wrappedLabel(const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_wrap(true);
  label->set_xalign(0);
  return label;
}

}  // namespace

LicensesView::LicensesView() {
  set_title(L10n::t("licenses.title"));
  set_default_size(620, 560);
  set_size_request(520, 420);
  close_.set_label(L10n::t("button.close"));
  close_.signal_clicked().connect([this] { close(); });
  back_.set_icon_name("go-previous-symbolic");
  back_.signal_clicked().connect([this] { showList(); });
  header_.pack_start(back_);
  header_.pack_end(close_);
  header_.set_show_title_buttons(false);
  set_titlebar(header_);
  pages_.set_transition_type(Gtk::StackTransitionType::SLIDE_LEFT_RIGHT);
  pages_.add(*buildList(), "list");
  detailScroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  pages_.add(detailScroll_, "detail");
  set_child(pages_);
  showList();
}

Gtk::Widget* LicensesView::buildList() {
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  auto* list = Gtk::make_managed<Gtk::ListBox>();
  list->set_selection_mode(Gtk::SelectionMode::NONE);
  list->add_css_class("rich-list");
  for (const LicenseEntry& entry : LicenseCatalog::entries()) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    row->set_margin_top(8);
    row->set_margin_bottom(8);
    row->set_margin_start(12);
    row->set_margin_end(12);
    auto* title = wrappedLabel(entry.title);
    title->set_markup("<b>" + Glib::Markup::escape_text(entry.title) + "</b>");
    row->append(*title);
    auto* summary = wrappedLabel(L10n::t(entry.summaryKey));
    summary->add_css_class("caption");
    summary->add_css_class("dim-label");
    row->append(*summary);
    list->append(*row);
  }
  list->signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    const auto index = static_cast<std::size_t>(row->get_index());
    if (index < LicenseCatalog::entries().size()) showDetail(LicenseCatalog::entries()[index]);
  });
  scroll->set_child(*list);
  return scroll;
}

void LicensesView::showDetail(const LicenseEntry& entry) {
  detailScroll_.set_child(*Gtk::make_managed<LicenseDetailView>(entry));
  detailScroll_.get_vadjustment()->set_value(0);
  header_.set_title_widget(*Gtk::make_managed<Gtk::Label>(entry.title));
  back_.set_visible(true);
  pages_.set_visible_child("detail");
}

void LicensesView::showList() {
  header_.set_title_widget(*Gtk::make_managed<Gtk::Label>(L10n::t("licenses.title")));
  back_.set_visible(false);
  pages_.set_visible_child("list");
}

LicenseDetailView::LicenseDetailView(const LicenseEntry& entry) : Gtk::Box(Gtk::Orientation::VERTICAL, 12) {
  set_margin_top(16);
  set_margin_bottom(16);
  set_margin_start(16);
  set_margin_end(16);
  auto* title = wrappedLabel(entry.title);
  title->set_markup("<span size='large' weight='bold'>" + Glib::Markup::escape_text(entry.title) + "</span>");
  append(*title);
  auto* summary = wrappedLabel(L10n::t(entry.summaryKey));
  summary->add_css_class("dim-label");
  append(*summary);
  if (entry.url) {
    auto* link = Gtk::make_managed<Gtk::LinkButton>(*entry.url, *entry.url);
    link->set_halign(Gtk::Align::START);
    append(*link);
  }
  append(*Gtk::make_managed<Gtk::Separator>());
  auto* text = wrappedLabel(LicenseCatalog::licenseText(entry));
  text->add_css_class("kanvel-license-text");
  text->set_selectable(true);
  text->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  text->set_hexpand(true);
  append(*text);
}

}  // namespace kanvel
