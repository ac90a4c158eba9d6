/*
 * Holds one UDP output's published state and signals observers just when the sending flag, the
 * hint text or a counter changes.
 */
#include "outputs/DatagramSenderStatus.h"

#include "settings/L10n.h"

namespace kanvel {

void DatagramSenderStatus::setSending(bool sending) {
  if (sending == isSending_) return;
  isSending_ = sending;
  changed_.emit();
}

void DatagramSenderStatus::setHint(std::string hint, bool isFailure) {
  // Set before the early return, so the flag follows the latest call even when the text is the
  // same.
  hintShowsFailure_ = isFailure;
  if (hint == hint_) return;
  hint_ = std::move(hint);
  changed_.emit();
}

void DatagramSenderStatus::showSending(const std::string& endpointLabel) {
  setHint(L10n::t(hintPrefix_ + "sending", endpointLabel));
}

void DatagramSenderStatus::showError(const DatagramSenderError& error) {
  setHint(localizedDescription(error, hintPrefix_), true);
}

void DatagramSenderStatus::countFrame(bool sent, bool failed, bool dropped) {
  if (sent) ++packetsSent_;
  if (failed) ++sendFailures_;
  if (dropped) ++framesDropped_;
  if (sent || failed || dropped) countersChanged_.emit();
}

}  // namespace kanvel
