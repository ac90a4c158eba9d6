#pragma once

#include <spawn.h>

namespace kanvel::files {

// The descriptors a program started with posix_spawn begins with: its standard streams, the
// descriptors handed to it on purpose, and nothing else. Every other descriptor of this process is
// closed in the child whatever its close-on-exec flag says, so a descriptor a library opened without
// the flag (GStreamer's file source holding the sample clip, a socket of the display or the bus) never
// reaches a program that was not meant to hold it. Use: build, hand, then pass get() to posix_spawn.
class SpawnFileActions {
 public:
  SpawnFileActions();
  ~SpawnFileActions();
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  // Standard input from /dev/null, standard output and error to /dev/null.
  void silenceStandardStreams();
  // The child's descriptor `target` (3 or above, each once) is this process's `fd`.
  void hand(int fd, int target);

  // The actions for posix_spawn: the ones above, then every descriptor above the standard streams
  // and the handed ones closed. Nothing may be added after it.
  const posix_spawn_file_actions_t* get();

 private:
  posix_spawn_file_actions_t actions_;
  int firstUnhanded_ = 3;
  bool closed_ = false;
};

}  // namespace kanvel::files
