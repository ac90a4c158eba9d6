#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// The one virtual camera both executables agree on: its identity, its streams and its only format.
namespace kanvel::cmio {

inline constexpr const char* kVirtualCameraName = "kanvel Camera";
inline constexpr const char* kManufacturer = "kanvel";
inline constexpr const char* kDeviceID = "A7C3E91B-2F48-4D6A-9E15-8B0C4D7F2A61";
inline constexpr const char* kSourceStreamID = "C1D8F204-5B9E-4A73-8C26-E4F9A0B173D8";
inline constexpr const char* kSinkStreamID = "E5A92B70-1C4D-4F8E-B637-9D0A2E5C8F14";
inline constexpr const char* kSourceStreamName = "kanvel Camera.Video";
inline constexpr const char* kSinkStreamName = "kanvel Camera.Video.Sink";
inline constexpr const char* kTransportType = "virt";

inline constexpr int kFrameWidth = 1920;
inline constexpr int kFrameHeight = 1080;
inline constexpr int kFrameRate = 30;
inline constexpr uint32_t kPixelFormatBGRA = 0x42475241;  // 'BGRA'

// The source stream is added first; the sink writer takes the device's second stream.
inline constexpr uint32_t kSourceStreamIndex = 0;
inline constexpr uint32_t kSinkStreamIndex = 1;

// $XDG_RUNTIME_DIR/kanvel: the folder of the device socket, private to the user (mode 0700).
std::filesystem::path runtimeFolder();
// Creates the runtime folder with mode 0700, or tightens an existing one that the user owns; false
// when it is a link or belongs to another user.
bool ensureRuntimeFolder(const std::filesystem::path& folder);
// The device socket inside the runtime folder.
std::filesystem::path deviceSocketPath();

}  // namespace kanvel::cmio
