#pragma once

#include "platform/gtkstyle/SplitRow.h"
#include "platform/gtkstyle/WrapRow.h"
#include "settings/AppEnumerations.h"
#include "shell/StatusBarPresenter.h"
#include "shell/StatusDot.h"
#include "shell/StatusTrackingPresenter.h"

#include <functional>
#include <gtkmm.h>
#include <optional>

namespace kanvel {

// The status bar's strip: the use-mode button, the chips, the live tracking summary and rates, the
// current protocol's control and the settings button. It only draws what it is given; a widget is
// touched only when its shown value changes.
//
// Every chip shows its whole text: when the window is too narrow for one line, the output chip, the
// control and the rates go to a second line (and, narrower still, the chips themselves wrap). The
// tracking summary is as wide as its longest text, so that its changes, several a minute, neither
// move the chips nor switch the bar between one and two lines.
class StatusBarWidget : public Gtk::Box {
 public:
  struct Actions {
    std::function<void()> changeMode;
    std::function<void(SettingsTab)> openSettingsAt;
    std::function<void()> openSettings;
    std::function<void(ProtocolAction)> protocol;
  };

  explicit StatusBarWidget(Actions actions);
  // The rows hold the bar's own items, members that end before the rows do: they are let go first.
  ~StatusBarWidget() override;

  void show(const StatusBarView& view);
  void showLive(const TrackingSummaryView& summary, const FpsMeterView& rates);
  // The extra note under the output chip's help (the VTube Studio client's refusals), plain text.
  void setOutputNote(const std::string& note);

  const std::optional<StatusBarView>& shown() const { return shown_; }
  const FpsMeterView& shownRates() const { return rates_; }

 private:
  Gtk::Button* chipButton(Gtk::Widget& content, const std::string& tooltipKey, std::function<void()> action);
  void rebuildFixedItems(const StatusBarView& view);

  Actions actions_;
  std::optional<StatusBarView> shown_;
  SplitRow row_{10, 6};
  WrapRow* leading_ = nullptr;
  WrapRow* trailing_ = nullptr;
  Gtk::Button settings_;
  Gtk::Box summary_{Gtk::Orientation::HORIZONTAL, 6};
  StatusDot summaryDot_;
  Gtk::Label summaryText_;
  Gtk::Box meter_{Gtk::Orientation::HORIZONTAL, 6};
  Gtk::Label faceValue_, handValue_, renderValue_;
  Gtk::Box* handCell_ = nullptr;
  Gtk::Image handWarning_;
  Gtk::Button* outputChip_ = nullptr;
  std::string outputNote_;
  std::optional<TrackingSummaryView> summaryShown_;
  FpsMeterView rates_{"", "", "", "", false};
};

}  // namespace kanvel
