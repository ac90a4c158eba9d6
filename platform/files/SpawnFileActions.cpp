#include "platform/files/SpawnFileActions.h"

#include <algorithm>
#include <fcntl.h>

namespace kanvel::files {

SpawnFileActions::SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }

SpawnFileActions::~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }

void SpawnFileActions::silenceStandardStreams() {
  posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
}

void SpawnFileActions::hand(int fd, int target) {
  // dup2 clears close-on-exec on the copy; a descriptor handed under its own number is cleared too.
  posix_spawn_file_actions_adddup2(&actions_, fd, target);
  firstUnhanded_ = std::max(firstUnhanded_, target + 1);
}

const posix_spawn_file_actions_t* SpawnFileActions::get() {
  if (!closed_) {
    posix_spawn_file_actions_addclosefrom_np(&actions_, firstUnhanded_);
    closed_ = true;
  }
  return &actions_;
}

}  // namespace kanvel::files
