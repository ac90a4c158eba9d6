#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// OSC 1.0 message encoding, as far as the VMC protocol needs it: string and float32 arguments,
// no bundles.
namespace kanvel::OSCEncoder {

using Arg = std::variant<std::string, float>;

// UTF-8 bytes, then 1 to 4 zero bytes so that the length is a multiple of 4.
std::vector<uint8_t> oscString(std::string_view text);
void appendOscString(std::vector<uint8_t>& out, std::string_view text);

// Big-endian IEEE-754 single precision, whatever the host's byte order.
void appendFloat32(std::vector<uint8_t>& out, float value);

// The address, the type tags ("," then "s" or "f" per argument), then the arguments in order.
std::vector<uint8_t> message(std::string_view address, std::span<const Arg> args);
void appendMessage(std::vector<uint8_t>& out, std::string_view address, std::span<const Arg> args);

}  // namespace kanvel::OSCEncoder
