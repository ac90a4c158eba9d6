#pragma once

#include "outputs/DatagramSenderError.h"

#include <cstdint>
#include <sigc++/signal.h>
#include <string>

namespace kanvel {

// What a UDP output publishes about itself: whether it sends, the status hint and the counters.
// It notifies through the output's own signals: `changed` for anything but the counters,
// `countersChanged` for the counters, so that views of the settings need not wake 60 times a second.
class DatagramSenderStatus {
 public:
  // Hints are looked up under `hintPrefix`, for example "vmc.hint.".
  DatagramSenderStatus(std::string hintPrefix, sigc::signal<void()>& changed, sigc::signal<void()>& countersChanged)
      : hintPrefix_(std::move(hintPrefix)), changed_(changed), countersChanged_(countersChanged) {}

  bool isSending() const { return isSending_; }
  const std::string& hint() const { return hint_; }
  // The hint shows an error, not the sending endpoint.
  bool hintShowsFailure() const { return hintShowsFailure_; }
  int64_t packetsSent() const { return packetsSent_; }
  int64_t framesDropped() const { return framesDropped_; }
  int64_t sendFailures() const { return sendFailures_; }

  void setSending(bool sending);
  void setHint(std::string hint, bool isFailure = false);
  // "<prefix>sending" with the endpoint label.
  void showSending(const std::string& endpointLabel);
  void showError(const DatagramSenderError& error);

  // Adds one frame's outcome to the counters, with one notification however many of them moved.
  void countFrame(bool sent, bool failed, bool dropped = false);

 private:
  std::string hintPrefix_;
  sigc::signal<void()>& changed_;
  sigc::signal<void()>& countersChanged_;
  bool isSending_ = false;
  std::string hint_;
  bool hintShowsFailure_ = false;
  int64_t packetsSent_ = 0;
  int64_t framesDropped_ = 0;
  int64_t sendFailures_ = 0;
};

}  // namespace kanvel
