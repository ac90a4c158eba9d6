#pragma once

#include <array>
#include <string_view>

// Text values of the engine's key constants. The optional option keys share their text with the
// literal fallbacks a bridge uses when a library lacks the symbol, so either spelling reaches us.
namespace kanvel::facekit::keys {

inline constexpr std::string_view callback = "callback";
inline constexpr std::string_view color = "color";
inline constexpr std::string_view colorMetaData = "color_metadata";
inline constexpr std::string_view cameraColor = "camera_color";
inline constexpr std::string_view detectedFaceAngleRoll = "detected_face_angle_roll";
inline constexpr std::string_view detectedFaceFaceID = "detected_face_id";
inline constexpr std::string_view detectedFaceRect = "detected_face_rect";
inline constexpr std::string_view detectedFacesArray = "detected_faces_array";
inline constexpr std::string_view extrinsics = "extrinsics";
inline constexpr std::string_view intrinsics = "intrinsics";
inline constexpr std::string_view luxLevel = "lux_level";
inline constexpr std::string_view meta = "meta";
inline constexpr std::string_view metaVersion = "meta_version";
inline constexpr std::string_view networkFailureThresholdMultiplier = "network_failure_threshold_multiplier";
inline constexpr std::string_view numTrackedFaces = "num_tracked_faces";
inline constexpr std::string_view robustTongue = "robust_tongue";
inline constexpr std::string_view rotation = "rotation";
inline constexpr std::string_view timestamp = "timestamp";
inline constexpr std::string_view translation = "translation";
inline constexpr std::string_view rgbOnly = "rgb_only";
inline constexpr std::string_view useFaceDetector = "use_face_detector";
inline constexpr std::string_view failureFOVModifier = "failure_fov_modifier";

// What stopped CVAFaceTrackingCreate, as it writes it into the options dictionary it was given: a
// dictionary of the model file's path, what is wrong with it (one of the problem names below) and
// the runtime's or the system's own words ("" when it had none).
inline constexpr std::string_view createFailure = "create_failure";
inline constexpr std::string_view failureFile = "file";
inline constexpr std::string_view failureProblem = "problem";
inline constexpr std::string_view failureDetail = "detail";
inline constexpr std::string_view problemMissing = "missing";
inline constexpr std::string_view problemNotAFile = "not_a_file";     // a folder, a device, a pipe, a link to one
inline constexpr std::string_view problemUnopenable = "unopenable";  // a file that cannot be opened or read: the system's words
inline constexpr std::string_view problemUnreadable = "unreadable";  // the runtime cannot read it as a graph
inline constexpr std::string_view problemOtherGraph = "other_graph";  // a graph, of other inputs or outputs

// The engine's 51 blendshapes, in the order of its result data.
inline constexpr std::array<std::string_view, 51> kBlendshapeNames = {
    "eyeBlink_L", "eyeBlink_R", "eyeSquint_L", "eyeSquint_R", "eyeLookDown_L", "eyeLookDown_R",
    "eyeLookIn_L", "eyeLookIn_R", "eyeWide_L", "eyeWide_R", "eyeLookOut_L", "eyeLookOut_R",
    "eyeLookUp_L", "eyeLookUp_R", "browDown_L", "browDown_R", "browInnerUp", "browOuterUp_L",
    "browOuterUp_R", "jawOpen", "mouthClose", "jawLeft", "jawRight", "jawForward",
    "mouthUpperUp_L", "mouthUpperUp_R", "mouthLowerDown_L", "mouthLowerDown_R", "mouthRollUpper",
    "mouthRollLower", "mouthSmile_L", "mouthSmile_R", "mouthDimple_L", "mouthDimple_R",
    "mouthStretch_L", "mouthStretch_R", "mouthFrown_L", "mouthFrown_R", "mouthPress_L",
    "mouthPress_R", "mouthPucker", "mouthFunnel", "mouthLeft", "mouthRight", "mouthShrugLower",
    "mouthShrugUpper", "noseSneer_L", "noseSneer_R", "cheekPuff", "cheekSquint_L", "cheekSquint_R"};

enum Blendshape : int {
  eyeBlink_L, eyeBlink_R, eyeSquint_L, eyeSquint_R, eyeLookDown_L, eyeLookDown_R, eyeLookIn_L,
  eyeLookIn_R, eyeWide_L, eyeWide_R, eyeLookOut_L, eyeLookOut_R, eyeLookUp_L, eyeLookUp_R,
  browDown_L, browDown_R, browInnerUp, browOuterUp_L, browOuterUp_R, jawOpen, mouthClose, jawLeft,
  jawRight, jawForward, mouthUpperUp_L, mouthUpperUp_R, mouthLowerDown_L, mouthLowerDown_R,
  mouthRollUpper, mouthRollLower, mouthSmile_L, mouthSmile_R, mouthDimple_L, mouthDimple_R,
  mouthStretch_L, mouthStretch_R, mouthFrown_L, mouthFrown_R, mouthPress_L, mouthPress_R,
  mouthPucker, mouthFunnel, mouthLeft, mouthRight, mouthShrugLower, mouthShrugUpper, noseSneer_L,
  noseSneer_R, cheekPuff, cheekSquint_L, cheekSquint_R, kBlendshapeCount
};
static_assert(kBlendshapeCount == kBlendshapeNames.size());

}  // namespace kanvel::facekit::keys
