#pragma once

#include "outputs/vts/VTubeStudioMessages.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kanvel::vts {

// The injection request of tick after tick, written into one buffer that is kept. The ids are the
// same from tick to tick, so their escaped text is made once and only changes when they do. The
// text is the one messages::encodeInjection gives.
class VTSInjectionEncoder {
 public:
  // The request, valid until the next call.
  const std::string& encode(std::string_view requestID, std::span<const ParameterValue> values, bool faceFound);

 private:
  bool sameIDs(std::span<const ParameterValue> values) const;
  void preparePlan(std::span<const ParameterValue> values);

  std::vector<std::string> ids_;
  std::string fragments_;  // per id, `{"id":"…","value":` with the id escaped, back to back
  std::vector<size_t> fragmentEnds_;
  std::string escapedRequestID_;
  std::vector<char> buffer_;
  std::string text_;
};

}  // namespace kanvel::vts
