/*
 * Chooses and builds the editor for the side panel from the preferences and the session's tab. The
 * widgets are managed, so the container that takes one owns it. The VTube Studio panel also needs
 * a helper object, whose lifetime is tied to the panel's GObject.
 */
#include "editors/mapping/MappingSidePanelEditor.h"

#include "editors/mapping/ExpressionMappingPanel.h"
#include "editors/mapping/VTSMappingManagerEditing.h"
#include "editors/mapping/VTSMappingPanel.h"
#include "platform/gobject/CallbackData.h"
#include "shell/SidePanelRules.h"

namespace kanvel {
namespace {

// Ties `owned` to the widget's lifetime: released when the widget's object is finalized, after the
// widget's own destructor has dropped its connections to it.
template <class T>
void keepWith(Gtk::Widget& widget, const char* key, std::shared_ptr<T> owned) {
  using OwnedData = gobject::CallbackData<std::shared_ptr<T>>;
  // GObject runs the destroy function at finalization, but also when the same key is set again, so
  // each object kept on a widget needs its own key.
  g_object_set_data_full(G_OBJECT(widget.gobj()), key, OwnedData::make(std::move(owned)), &OwnedData::destroy);
}

}  // namespace

Gtk::Widget* makeMappingSidePanelEditor(const MappingSidePanelModels& m) {
  // Checked before the tab, so the emotion tab has no say while this editor is shown.
  if (showsVTSMappingSidePanel(m.preferences)) {
    auto editing = std::make_shared<VTSMappingManagerEditing>(m.vtsClient, m.vtsMapping);
    auto* panel = Gtk::make_managed<VTSMappingPanel>(VTSMappingPanel::Models{*editing, m.session, m.meterStore, m.clock},
                                                     nullptr, m.preferences.injectARKitCustomParams.get(), false);
    // The panel was given *editing, not the shared pointer; without this the object would be
    // destroyed on return.
    keepWith(*panel, "kanvel-vts-mapping-editing", editing);
    return panel;
  }
  if (m.session.expressionSideTab.get() == SidePanelSessionState::ExpressionSideTab::emotion) return nullptr;
  return Gtk::make_managed<ExpressionMappingPanel>(
      ExpressionMappingPanel::Models{m.expressionMapping, m.expressions, m.session, m.meterStore, m.clock}, nullptr, false);
}

}  // namespace kanvel
