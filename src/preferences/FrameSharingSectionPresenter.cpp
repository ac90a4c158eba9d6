#include "preferences/FrameSharingSectionPresenter.h"

#include "settings/L10n.h"
#include "video/OutputNames.h"

namespace kanvel {

FrameSharingKeys FrameSharingKeys::ndi() {
  return {AvatarVideoDestination::ndi,
          "settings.ndi.section",
          "settings.ndi.footer",
          "settings.ndi.status",
          "settings.ndi.status_ready",
          "settings.ndi.status_missing",
          "settings.ndi.source_name",
          "settings.ndi.advertised_name",
          "settings.ndi.advertised_name_idle",
          "settings.ndi.copy_path_help",
          "settings.ndi.streaming",
          "settings.ndi.frames_sent_fmt",
          "settings.ndi.apply_name",
          "settings.ndi.recheck"};
}

FrameSharingKeys FrameSharingKeys::syphon() {
  return {AvatarVideoDestination::syphon,
          "settings.syphon.section",
          "settings.syphon.footer",
          "settings.syphon.status",
          "settings.syphon.status_ready",
          "settings.syphon.status_missing",
          "settings.syphon.server_name",
          "settings.syphon.socket_label",
          "settings.syphon.socket_idle",
          "settings.syphon.copy_socket_help",
          "settings.syphon.streaming",
          "settings.syphon.frames_sent_fmt",
          "settings.syphon.apply_name",
          "settings.syphon.recheck",
          "settings.syphon.reader_label",
          "settings.syphon.reader_idle",
          "settings.syphon.copy_reader_help"};
}

FrameSharingSectionPresenter::FrameSharingSectionPresenter(FrameSharingKeys keys, StoredSetting<std::string>& name,
                                                           FrameSharingOutput& output, VirtualCameraPanePresenter& pane,
                                                           VirtualCameraManager& vcam, time::Clock& clock,
                                                           CopyText copyText)
    : keys_(keys),
      name_(name),
      output_(output),
      pane_(pane),
      vcam_(vcam),
      clock_(clock),
      copyText_(std::move(copyText)) {}

// A running sender keeps the name it started with, so the route restarts it; otherwise the new
// name would wait for the next time the destination is switched away and back.
void FrameSharingSectionPresenter::commitName() {
  name_ = output_names::trimmedOrDefault(name_.get());
  // Only the stored text itself counts: an unrecognised destination is not this section's.
  if (!pane_.storesExactly(keys_.destination)) return;
  const bool wasRunning = vcam_.outputRoute.get() == VirtualCameraPanePresenter::routeFor(keys_.destination);
  pane_.applyRouteFromPreferences();
  if (wasRunning) vcam_.restartOutputRoute();
}

std::string FrameSharingSectionPresenter::statusText() const {
  return L10n::t(output_.isAvailable() ? keys_.statusReady : keys_.statusMissing);
}

std::optional<FrameSharingSectionPresenter::Unavailable> FrameSharingSectionPresenter::unavailable() const {
  if (output_.isAvailable()) return std::nullopt;
  std::string headline = output_.unavailableHeadline();
  if (headline.empty()) return std::nullopt;
  return Unavailable{std::move(headline), output_.unavailableDetail()};
}

std::string FrameSharingSectionPresenter::advertisedPath() const {
  if (auto name = output_.advertisedName()) return *name;
  return L10n::t(keys_.advertisedIdle);
}

bool FrameSharingSectionPresenter::canCopy() const { return output_.advertisedName().has_value(); }

void FrameSharingSectionPresenter::copyAdvertisedPath() {
  const auto name = output_.advertisedName();
  if (!name || name->empty()) return;
  if (copyText_) copyText_(*name);
  confirmCopy(pathCopied_, copyReset_);
}

std::string FrameSharingSectionPresenter::readerCommandText() const {
  if (!hasReaderCommand()) return {};
  if (auto command = output_.readerCommand()) return *command;
  return L10n::t(keys_.readerIdle);
}

bool FrameSharingSectionPresenter::canCopyReaderCommand() const {
  const auto command = hasReaderCommand() ? output_.readerCommand() : std::nullopt;
  return command && !command->empty();
}

void FrameSharingSectionPresenter::copyReaderCommand() {
  if (!canCopyReaderCommand()) return;
  if (copyText_) copyText_(*output_.readerCommand());
  confirmCopy(readerCommandCopied_, readerCopyReset_);
}

// Replacing the handle cancels the previous reset, so the confirmation lasts from the last copy.
void FrameSharingSectionPresenter::confirmCopy(bool& flag, time::Timer& reset) {
  setCopied(flag, true);
  reset = clock_.after(kCopyConfirmation, [this, &flag] { setCopied(flag, false); });
}

void FrameSharingSectionPresenter::setCopied(bool& flag, bool copied) {
  if (copied == flag) return;
  flag = copied;
  signalChanged.emit();
}

std::optional<std::string> FrameSharingSectionPresenter::errorText() const {
  // While the sender says why it cannot start, that is shown above; its failed start reported the
  // same reason (in the language of that moment), so it is not repeated here.
  if (unavailable()) return std::nullopt;
  // The sender's own error wins, even an empty one.
  auto error = output_.lastError();
  if (!error) error = vcam_.lastError.get();
  if (!error || error->empty()) return std::nullopt;
  return error;
}

std::optional<std::string> FrameSharingSectionPresenter::framesText() const {
  if (!output_.isSending() || output_.framesSent() <= 0) return std::nullopt;
  return L10n::t(keys_.framesSentFormat, output_.framesSent());
}

void FrameSharingSectionPresenter::recheck() {
  output_.refreshAvailability();
  pane_.applyRouteFromPreferences();
}

}  // namespace kanvel
