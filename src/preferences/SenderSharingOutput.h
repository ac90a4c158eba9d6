#pragma once

#include "preferences/FrameSharingOutput.h"
#include "settings/Observable.h"

namespace kanvel {

// A frame-sharing section's view of a real sender (NDISender, SyphonSender): the two differ only in
// the properties that tell a receiver where to look, and whether there is a reader command.
template <class Sender>
class SenderSharingOutput final : public FrameSharingOutput {
 public:
  using Advertised = Observable<std::optional<std::string>> Sender::*;

  SenderSharingOutput(Sender& sender, Advertised advertised, Advertised reader = nullptr)
      : sender_(sender), advertised_(advertised), reader_(reader) {}

  bool isAvailable() const override { return sender_.isAvailable.get(); }
  void refreshAvailability() override { sender_.refreshAvailability(); }
  std::string unavailableHeadline() const override { return sender_.unavailableHeadline(); }
  std::string unavailableDetail() const override { return sender_.unavailableDetail(); }
  bool isSending() const override { return sender_.isSending.get(); }
  std::optional<std::string> lastError() const override { return sender_.lastError.get(); }
  std::optional<std::string> advertisedName() const override { return (sender_.*advertised_).get(); }
  std::optional<std::string> readerCommand() const override {
    return reader_ ? (sender_.*reader_).get() : std::nullopt;
  }
  int64_t framesSent() const override { return sender_.framesSent.get(); }

  std::vector<sigc::connection> observe(std::function<void()> changed) override {
    std::vector<sigc::connection> connections{
        sender_.isAvailable.signalChanged.connect([changed](const bool&) { changed(); }),
        sender_.isSending.signalChanged.connect([changed](const bool&) { changed(); }),
        sender_.lastError.signalChanged.connect([changed](const std::optional<std::string>&) { changed(); }),
        (sender_.*advertised_).signalChanged.connect([changed](const std::optional<std::string>&) { changed(); }),
        sender_.framesSent.signalChanged.connect([changed](const int64_t&) { changed(); }),
    };
    // A recheck that still finds the output unavailable may find another reason.
    connections.push_back(sender_.unavailability.signalChanged.connect([changed](const auto&) { changed(); }));
    if (reader_) {
      connections.push_back(
          (sender_.*reader_).signalChanged.connect([changed](const std::optional<std::string>&) { changed(); }));
    }
    return connections;
  }

 private:
  Sender& sender_;
  Advertised advertised_;
  Advertised reader_;
};

}  // namespace kanvel
