#pragma once

#include "platform/result/Result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace kanvel::files {

// Why a JSON document file gave no document. A store leaves an unreadable or undecodable file in
// place when it reads it, and moves it aside (moveAside) before its next save replaces it, so that
// a file from a later version, or one the user is mending by hand, is never lost.
enum class DocumentError { missing, unreadable, undecodable };

struct DocumentFailure {
  DocumentError kind = DocumentError::unreadable;
  std::string message;  // "<path>: <errno text or the parser's reason>", for logs and error states

  bool operator==(const DocumentFailure&) const = default;
};

// Reads the whole file at `path` and parses it as one bounded JSON document (parseBounded).
Result<nlohmann::json, DocumentFailure> readDocument(const std::filesystem::path& path);

// A store's load result for a read that failed: a missing file leaves it as it was (status missing);
// otherwise the status unreadable or undecodable, with the failure's message for the log.
template <class LoadResult>
LoadResult failedLoad(LoadResult result, const DocumentFailure& failure) {
  using Status = decltype(result.status);
  if (failure.kind == DocumentError::missing) return result;
  result.status = failure.kind == DocumentError::unreadable ? Status::unreadable : Status::undecodable;
  result.message = failure.message;
  return result;
}

}  // namespace kanvel::files
