#include "shell/CameraStageView.h"

#include "settings/L10n.h"

namespace kanvel {
namespace {

CameraPreviewView::Inputs inputsFor(AppPreferences& preferences, CameraCapture& camera) {
  return {camera.session(), camera.mirrorsPreview.get(), static_cast<double>(camera.activeWidth.get()),
          static_cast<double>(camera.activeHeight.get()), preferences.mosaicPreview.get()};
}

}  // namespace

CameraStageView::CameraStageView(AppPreferences& preferences, CameraCapture& camera, StageMode mode)
    : preferences_(preferences), camera_(camera), preview_(inputsFor(preferences, camera)) {
  add_css_class("kanvel-stage");
  preview_.set_hexpand(true);
  preview_.set_vexpand(true);
  set_child(preview_);
  if (mode != StageMode::cameraOnly) {
    auto* note = Gtk::make_managed<Gtk::Label>(L10n::t("stage.avatar_unavailable"));
    note->set_wrap(true);
    note->set_halign(Gtk::Align::CENTER);
    note->set_valign(Gtk::Align::END);
    note->set_margin(16);
    note->add_css_class("kanvel-warning");
    add_overlay(*note);
  }
  auto refreshOnChange = [this](auto&&...) { refresh(); };
  connections_.push_back(camera_.mirrorsPreview.signalChanged.connect(refreshOnChange));
  connections_.push_back(camera_.activeWidth.signalChanged.connect(refreshOnChange));
  connections_.push_back(camera_.activeHeight.signalChanged.connect(refreshOnChange));
  connections_.push_back(preferences_.mosaicPreview.signalChanged.connect(refreshOnChange));
}

CameraStageView::~CameraStageView() {
  connections_.clear();
}

void CameraStageView::refresh() { preview_.update(inputsFor(preferences_, camera_)); }

}  // namespace kanvel
