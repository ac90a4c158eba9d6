#include "outputs/vmc/OSCEncoder.h"

#include <bit>

namespace kanvel::OSCEncoder {

void appendOscString(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
  const size_t padding = 4 - text.size() % 4;
  out.insert(out.end(), padding, 0);
}

std::vector<uint8_t> oscString(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() + 4);
  appendOscString(out, text);
  return out;
}

void appendFloat32(std::vector<uint8_t>& out, float value) {
  const auto bits = std::bit_cast<uint32_t>(value);
  out.push_back(static_cast<uint8_t>(bits >> 24));
  out.push_back(static_cast<uint8_t>(bits >> 16));
  out.push_back(static_cast<uint8_t>(bits >> 8));
  out.push_back(static_cast<uint8_t>(bits));
}

void appendMessage(std::vector<uint8_t>& out, std::string_view address, std::span<const Arg> args) {
  appendOscString(out, address);
  std::string tags(",");
  for (const auto& arg : args) tags.push_back(std::holds_alternative<float>(arg) ? 'f' : 's');
  appendOscString(out, tags);
  for (const auto& arg : args) {
    if (const float* number = std::get_if<float>(&arg)) {
      appendFloat32(out, *number);
    } else {
      appendOscString(out, std::get<std::string>(arg));
    }
  }
}

std::vector<uint8_t> message(std::string_view address, std::span<const Arg> args) {
  std::vector<uint8_t> out;
  appendMessage(out, address, args);
  return out;
}

}  // namespace kanvel::OSCEncoder
