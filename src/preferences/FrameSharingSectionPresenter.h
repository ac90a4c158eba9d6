#pragma once

#include "platform/time/Clock.h"
#include "preferences/FrameSharingOutput.h"
#include "preferences/VirtualCameraPanePresenter.h"
#include "settings/StoredSetting.h"

#include <functional>
#include <optional>
#include <sigc++/signal.h>
#include <string>

namespace kanvel {

// The texts and the destination that tell the NDI section from the frame-sharing section; the two
// are otherwise the same.
struct FrameSharingKeys {
  AvatarVideoDestination destination;
  const char* section;
  const char* footer;
  const char* status;
  const char* statusReady;
  const char* statusMissing;
  const char* nameLabel;
  const char* advertisedLabel;
  const char* advertisedIdle;
  const char* copyHelp;
  const char* streaming;
  const char* framesSentFormat;
  const char* apply;
  const char* recheck;
  // The reader-command row; null for a section without one (NDI receivers find a source by name).
  const char* readerLabel = nullptr;
  const char* readerIdle = nullptr;
  const char* copyReaderHelp = nullptr;
  bool operator==(const FrameSharingKeys&) const = default;

  static FrameSharingKeys ndi();
  static FrameSharingKeys syphon();
};

// One frame-sharing section of the virtual-camera pane: the sender's availability, the name it is
// asked to publish under, where receivers find it (the NDI source name; the frame server's socket
// path and a command that reads it), each with a copy button whose confirmation lasts 1.5 s after
// its last copy, its error, streaming state and frame count. Main thread only.
class FrameSharingSectionPresenter {
 public:
  using CopyText = std::function<void(const std::string&)>;

  static constexpr time::Seconds kCopyConfirmation{1.5};
  static constexpr const char* kDefaultName = "kanvel";

  FrameSharingSectionPresenter(FrameSharingKeys keys, StoredSetting<std::string>& name, FrameSharingOutput& output,
                               VirtualCameraPanePresenter& pane, VirtualCameraManager& vcam, time::Clock& clock,
                               CopyText copyText);

  const FrameSharingKeys& keys() const { return keys_; }

  // Trims the stored name (white space and line breaks at both ends), stores "kanvel" for an empty
  // one, and, while this section's destination is chosen, brings the output up under that name:
  // a running output restarts, a stopped one starts.
  void commitName();

  std::string statusText() const;
  bool statusIsWarning() const { return !output_.isAvailable(); }
  // Why the output cannot start (the sender's one line) and where its runtime is looked for; none
  // while it is available or when the sender gives no reason.
  struct Unavailable {
    std::string headline;
    std::string detail;
    bool operator==(const Unavailable&) const = default;
  };
  std::optional<Unavailable> unavailable() const;
  std::string advertisedPath() const;
  bool canCopy() const;
  void copyAdvertisedPath();
  bool pathCopied() const { return pathCopied_; }
  bool hasReaderCommand() const { return keys_.readerLabel != nullptr; }
  std::string readerCommandText() const;
  bool canCopyReaderCommand() const;
  void copyReaderCommand();
  bool readerCommandCopied() const { return readerCommandCopied_; }
  std::optional<std::string> errorText() const;
  bool showsStreaming() const { return output_.isSending(); }
  // The frame count under the streaming line, only once a frame went out.
  std::optional<std::string> framesText() const;
  void recheck();

  // A copy confirmation changed.
  sigc::signal<void()> signalChanged;

 private:
  void setCopied(bool& flag, bool copied);
  void confirmCopy(bool& flag, time::Timer& reset);

  FrameSharingKeys keys_;
  StoredSetting<std::string>& name_;
  FrameSharingOutput& output_;
  VirtualCameraPanePresenter& pane_;
  VirtualCameraManager& vcam_;
  time::Clock& clock_;
  CopyText copyText_;
  bool pathCopied_ = false;
  time::Timer copyReset_;
  bool readerCommandCopied_ = false;
  time::Timer readerCopyReset_;
};

}  // namespace kanvel
