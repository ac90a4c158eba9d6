/*
 * Replaces files in the user folder by preparing the new one under a temporary name and then
 * renaming it over the target. `copyBeside` makes the flushed copy and `replaceWith` renames it;
 * `copyReplacing` runs the two in a row, while `linkReplacing` puts a hard link in place of the
 * copy. The temporary name lies in the target's own folder because a rename cannot cross file
 * systems. Errors travel through `errno` into the outcome's message, so the order of calls after a
 * failure matters.
 */
#include "stage/AssetFileCopy.h"

#include "platform/files/AtomicFile.h"

#include <cerrno>
#include <utility>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kanvel::asset_copy {
namespace {

// Owns one descriptor and closes it on every way out of a scope; -1 means it holds none. Copying
// is ruled out because two owners would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Gives up ownership without closing, leaving -1 so that the destructor does nothing.
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Reads `errno`, so it has to be called straight after the failing call, before anything else can
// change it.
CopyOutcome failure(const char* what, const std::filesystem::path& path) {
  return {false, std::string(what) + " " + path.string() + ": " + std::strerror(errno)};
}

CopyOutcome copyInto(int from, int to, const std::filesystem::path& source, const ChunkWriter& writer,
                     std::optional<uint64_t> sizeLimit) {
  std::vector<char> buffer(1 << 16);
  uint64_t copied = 0;
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n == 0) return {true, {}};
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure("cannot read", source);
    }
    copied += static_cast<uint64_t>(n);
    // Checked before the chunk is written, since the source can still grow during the copy. With a
    // limit of 100000, a first chunk of 65536 passes and a second full one makes 131072, which
    // fails.
    if (sizeLimit && copied > *sizeLimit) return {false, "changed since it was checked: " + source.string()};
    if (!writer(to, buffer.data(), static_cast<std::size_t>(n))) return failure("cannot write a copy of", source);
  }
}

}  // namespace

ChunkWriter systemWriter() {
  return [](int fd, const char* bytes, std::size_t size) {
    // `write` may take fewer bytes than asked, so the loop moves on by what was taken until
    // nothing is left; an interrupted call is simply repeated.
    while (size > 0) {
      const ssize_t n = ::write(fd, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  };
}

StepGate openGate() {
  return [](InstallStep, const std::filesystem::path&) { return true; };
}

TemporaryCopy copyBeside(const std::filesystem::path& source, const std::filesystem::path& target,
                         const ChunkWriter& writer, std::optional<uint64_t> sizeLimit) {
  FileDescriptor from(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (from.get() < 0) return {failure("cannot open", source), {}};
  struct stat info {};
  if (::fstat(from.get(), &info) != 0) return {failure("cannot read the kind of", source), {}};
  if (!S_ISREG(info.st_mode)) return {{false, "not a regular file: " + source.string()}, {}};
  // Turns away a source that is already too large before a temporary file is created; growth after
  // this point is caught in `copyInto`.
  if (sizeLimit && static_cast<uint64_t>(info.st_size) > *sizeLimit) {
    return {{false, "changed since it was checked: " + source.string()}, {}};
  }
  std::string pattern = target.string() + ".tmp-XXXXXX";
  // `mkostemp` replaces the X's in `pattern` itself, so the real name can be read from it only
  // after this call.
  FileDescriptor to(::mkostemp(pattern.data(), O_CLOEXEC));
  if (to.get() < 0) return {failure("cannot create", target.parent_path()), {}};
  const std::filesystem::path temporary(pattern);

  CopyOutcome outcome = copyInto(from.get(), to.get(), source, writer, sizeLimit);
  // The user's avatar and background are theirs alone, like every file kept for them.
  if (outcome.ok && ::fchmod(to.get(), 0600) != 0) outcome = failure("cannot set the mode of", temporary);
  // Flushed before any rename, so that the target's name does not come to stand for data that a
  // power cut could still lose.
  if (outcome.ok && ::fsync(to.get()) != 0) outcome = failure("cannot flush", temporary);
  // Closed by hand because `close` can report a late write error, which the destructor would
  // ignore; `release` keeps the destructor from closing it again.
  if (outcome.ok && ::close(to.release()) != 0) outcome = failure("cannot close", temporary);
  if (!outcome.ok) {
    ::unlink(temporary.c_str());
    return {outcome, {}};
  }
  return {outcome, temporary};
}

CopyOutcome replaceWith(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  if (::rename(temporary.c_str(), target.c_str()) == 0) return {true, {}};
  // The message is built before the `unlink`, which could overwrite the `errno` of the rename.
  const CopyOutcome outcome = failure("cannot replace", target);
  ::unlink(temporary.c_str());
  return outcome;
}

CopyOutcome copyReplacing(const std::filesystem::path& source, const std::filesystem::path& target,
                          const ChunkWriter& writer) {
  // No size limit is passed, so a regular file of any length is copied.
  const TemporaryCopy copy = copyBeside(source, target, writer);
  if (!copy.outcome.ok) return copy.outcome;
  return replaceWith(copy.file, target);
}

namespace {

// A fresh temporary name beside `beside` for `file`: a name left by a crash is one the start-up sweep
// removes.
std::optional<std::filesystem::path> freshLink(const std::filesystem::path& file, const std::filesystem::path& beside) {
  // `link` refuses a name that exists, so the reserved file is removed first and only its name is
  // used. Another process may take the name in between; that shows as EEXIST and a new name is
  // tried, up to eight times. Other errors end the search at once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string fresh = beside.string() + ".tmp-XXXXXX";
    FileDescriptor reserved(::mkostemp(fresh.data(), O_CLOEXEC));
    if (reserved.get() < 0) return std::nullopt;
    reserved.reset();
    ::unlink(fresh.c_str());
    if (::link(file.c_str(), fresh.c_str()) == 0) return std::filesystem::path(fresh);
    if (errno != EEXIST) return std::nullopt;
  }
  // Set again for the caller, whose `failure` text is made from `errno`.
  errno = EEXIST;
  return std::nullopt;
}

}  // namespace

CopyOutcome linkReplacing(const std::filesystem::path& file, const std::filesystem::path& link) {
  // The old `link` stays whole until the new one is ready.
  const auto fresh = freshLink(file, link);
  if (!fresh) return failure("cannot link", file);
  return replaceWith(*fresh, link);
}

std::optional<std::filesystem::path> linkBeside(const std::filesystem::path& file) { return freshLink(file, file); }

std::string fileIdentity(const std::filesystem::path& file) {
  struct stat info {};
  // `stat` follows symbolic links, so a link to a regular file answers the identity of the file it
  // points to.
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  // Device 2049, inode 131 and size 5000 give "2049:131:5000".
  return std::to_string(static_cast<uint64_t>(info.st_dev)) + ":" + std::to_string(static_cast<uint64_t>(info.st_ino)) +
         ":" + std::to_string(static_cast<uint64_t>(info.st_size));
}

int removeTemporaries(const std::filesystem::path& folder) {
  int removed = 0;
  std::error_code ec;
  // An error while opening or reading the folder ends the loop quietly, and the count so far is
  // answered.
  for (std::filesystem::directory_iterator it(folder, ec); !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code entryError;
    // The link test is needed because `is_regular_file` follows symbolic links and would accept
    // one that points to a regular file.
    if (!files::isTemporaryFileName(it->path().filename().string()) || it->is_symlink(entryError) ||
        !it->is_regular_file(entryError)) {
      continue;
    }
    if (std::filesystem::remove(it->path(), entryError)) ++removed;
  }
  return removed;
}

// Compares the files and not the spelling of the paths, so two hard links to one file count as the
// same. An error answers false.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace kanvel::asset_copy
