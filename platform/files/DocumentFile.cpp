#include "platform/files/DocumentFile.h"

#include "platform/files/AtomicFile.h"
#include "platform/text/BoundedJSON.h"

namespace kanvel::files {

Result<nlohmann::json, DocumentFailure> readDocument(const std::filesystem::path& path) {
  using Answer = Result<nlohmann::json, DocumentFailure>;
  std::string text;
  if (const FileResult read = readWhole(path, text); !read.ok()) {
    const DocumentError kind = read.error == FileError::notFound ? DocumentError::missing : DocumentError::unreadable;
    return Answer::failure({kind, read.message});
  }
  json_text::BoundedParse parsed = json_text::parseBounded(text);
  if (!parsed.value) return Answer::failure({DocumentError::undecodable, path.string() + ": " + parsed.error});
  return Answer::success(std::move(*parsed.value));
}

}  // namespace kanvel::files
