/*
 * Turns one camera frame into the model's input tensor, runs the network through ONNX Runtime and
 * hands back plain float vectors. Creation loads the runtime library, opens the session and
 * settles the input and output names that later runs use. A run picks the model-input size, builds
 * filter weights, resizes in two passes into planar RGB, infers, then copies out the point map and
 * the optional mask. Runtime calls in creation and inference go through one wrapper that turns
 * exceptions into failed results.
 */
#include "packages/focalis/ONNXRunner.h"

#include "platform/onnxruntime/OnnxRuntimeLibrary.h"

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>

namespace kanvel::focalis {

// The environment has to outlive the session. Members are destroyed in reverse order, so declaring
// `env` first means the session is released before it.
struct ONNXRunner::Session {
  Ort::Env env;
  Ort::Session session;
};

namespace {

constexpr int64_t kPatchSize = 14;

// Runs `body` and converts an exception derived from `std::exception` into a failed result of the
// body's own return type, so one wrapper serves both creation and inference. The `body()` inside
// `decltype` is not executed; it only names that type.
template <class Body>
auto guarded(Body body) -> decltype(body()) {
  try {
    return body();
  } catch (const Ort::Exception& error) {
    return decltype(body())::failure(FocalisError::runtimeError(error.what()));
  } catch (const std::exception& error) {
    return decltype(body())::failure(FocalisError::runtimeError(error.what()));
  }
}

// Bytes per element for the fixed-size types. The zero for other types makes `floats` return an
// empty vector instead of copying bytes that have no such meaning.
size_t elementSize(ONNXTensorElementDataType type) {
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT8E4M3FN:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT8E4M3FNUZ:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT8E5M2:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT8E5M2FNUZ: return 1;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16: return 2;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32: return 4;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64:
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_COMPLEX64: return 8;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_COMPLEX128: return 16;
    default: return 0;  // strings and undefined types have no raw float view
  }
}

// The tensor's raw bytes read as 32-bit floats; the declared element type is deliberately not checked.
std::vector<float> floats(const Ort::Value& value) {
  if (!value.IsTensor()) return {};
  const auto info = value.GetTensorTypeAndShapeInfo();
  // The length follows from bytes, not elements: 100 floats give 100 values, while 100 half floats
  // are 200 bytes and give 50. Callers therefore check the length before they use the result.
  const size_t bytes = info.GetElementCount() * elementSize(info.GetElementType());
  std::vector<float> result(bytes / sizeof(float));
  if (!result.empty()) std::memcpy(result.data(), value.GetTensorRawData(), result.size() * sizeof(float));
  return result;
}

// Each name comes back in runtime-allocated memory that is freed at the end of the statement, so
// it is copied into a string at once. The allocator has to stay alive until then.
std::vector<std::string> names(size_t count, auto nameAt) {
  Ort::AllocatorWithDefaultOptions allocator;
  std::vector<std::string> result;
  for (size_t i = 0; i < count; ++i) result.emplace_back(nameAt(i, allocator).get());
  return result;
}

bool containsName(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Weights of a triangle (linear) filter whose support widens with the reduction, so that a scaled-down
// frame averages its source pixels instead of skipping them.
struct FilterTaps {
  std::vector<int64_t> first;
  std::vector<std::vector<float>> weights;
};

FilterTaps filterTaps(int64_t source, int64_t target) {
  FilterTaps taps;
  taps.first.resize(static_cast<size_t>(target));
  taps.weights.resize(static_cast<size_t>(target));
  const double scale = static_cast<double>(source) / static_cast<double>(target);
  // When a side is enlarged, the scale is below 1; keeping the support at 1 still reaches the
  // neighbouring pixels, so the result is plain linear interpolation.
  const double support = std::max(1.0, scale);
  for (int64_t t = 0; t < target; ++t) {
    // Positions are measured at pixel centres, hence the halves here and in the distance below.
    // Without them the resized picture would shift against the source.
    const double centre = (static_cast<double>(t) + 0.5) * scale;
    const int64_t begin = std::max<int64_t>(0, static_cast<int64_t>(std::floor(centre - support)));
    const int64_t end = std::min<int64_t>(source, static_cast<int64_t>(std::ceil(centre + support)));
    std::vector<float> weights;
    double total = 0;
    for (int64_t s = begin; s < end; ++s) {
      const double distance = std::fabs((static_cast<double>(s) + 0.5 - centre) / support);
      const double weight = std::max(0.0, 1.0 - distance);
      weights.push_back(static_cast<float>(weight));
      total += weight;
    }
    if (total <= 0) {  // cannot happen with support ≥ 1, kept so a weight of zero never divides
      const int64_t nearest = std::clamp<int64_t>(static_cast<int64_t>(centre), 0, source - 1);
      taps.first[static_cast<size_t>(t)] = nearest;
      taps.weights[static_cast<size_t>(t)] = {1.0f};
      continue;
    }
    // Dividing by the total makes the weights add up to one, so flat areas keep their brightness,
    // also at the borders where the window is cut off by the frame's edge.
    for (auto& weight : weights) weight = static_cast<float>(weight / total);
    taps.first[static_cast<size_t>(t)] = begin;
    taps.weights[static_cast<size_t>(t)] = std::move(weights);
  }
  return taps;
}

// Byte positions of R, G and B within one pixel, in that order, so the resize can read any format
// and still sum in RGB order. For BGRA, red is at byte 2.
std::array<int, 3> channelOffsets(FocalisPixelFormat format) {
  switch (format) {
    case FocalisPixelFormat::rgb24:
    case FocalisPixelFormat::rgba32: return {0, 1, 2};
    case FocalisPixelFormat::bgra32: return {2, 1, 0};
  }
  return {0, 1, 2};
}

int64_t bytesPerPixel(FocalisPixelFormat format) { return format == FocalisPixelFormat::rgb24 ? 3 : 4; }

// Guards the pointer arithmetic of the resize. The side limit keeps four bytes per pixel within 32
// bits, and a row may be longer than its pixels because of padding, but not shorter.
bool isReadable(const FocalisImage& image) {
  if (image.pixels == nullptr || image.width < 1 || image.height < 1) return false;
  if (image.width > INT32_MAX / 4 || image.height > INT32_MAX / 4) return false;
  return image.bytesPerRow >= image.width * bytesPerPixel(image.format);
}

}  // namespace

// The tensor names are not set here; `create` fills them in after it has looked at the model's
// inputs and outputs.
ONNXRunner::ONNXRunner(std::unique_ptr<Session> session, const FocalisConfiguration& configuration)
    : session_(std::move(session)), maxSide_(configuration.maxSide), numTokens_(configuration.numTokens) {}

ONNXRunner::~ONNXRunner() = default;

Result<std::unique_ptr<ONNXRunner>> ONNXRunner::create(const std::filesystem::path& modelURL,
                                                        const FocalisConfiguration& configuration) {
  // The library is loaded before the first `Ort` object is made, and a load failure is reported
  // with the loader's own text.
  if (const auto& runtime = platform::onnxruntime::loadRuntime(); !runtime.ok) {
    return Result<std::unique_ptr<ONNXRunner>>::failure(FocalisError::runtimeError(runtime.problem));
  }
  return guarded([&]() -> Result<std::unique_ptr<ONNXRunner>> {
    Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "focalis");
    env.DisableTelemetryEvents();  // the process also sets ORT_DISABLE_TELEMETRY before it starts
    Ort::SessionOptions options;
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    // ONNX Runtime reads zero as "choose a thread count yourself", so a setting of zero or less
    // becomes one thread instead. The upper bound keeps the cast to `int` in range.
    const int64_t threads = std::clamp<int64_t>(configuration.intraOpNumThreads, 1, INT32_MAX);
    options.SetIntraOpNumThreads(static_cast<int>(threads));
    // Opening the session reads and prepares the model; a missing or damaged file throws here and
    // comes back as a runtime error through the wrapper.
    Ort::Session session(env, modelURL.c_str(), options);

    const auto inputs = names(session.GetInputCount(), [&](size_t i, OrtAllocator* a) { return session.GetInputNameAllocated(i, a); });
    const auto outputs = names(session.GetOutputCount(), [&](size_t i, OrtAllocator* a) { return session.GetOutputNameAllocated(i, a); });
    if (inputs.empty()) return Result<std::unique_ptr<ONNXRunner>>::failure(FocalisError::modelIOMismatch("missing image"));
    if (outputs.empty()) return Result<std::unique_ptr<ONNXRunner>>::failure(FocalisError::modelIOMismatch("missing points"));

    auto owned = std::make_unique<Session>(Session{std::move(env), std::move(session)});
    // The constructor is private, so `make_unique` cannot call it and the pointer is wrapped by
    // hand.
    std::unique_ptr<ONNXRunner> runner(new ONNXRunner(std::move(owned), configuration));
    // A model with other names still works through its first input and first output. The token
    // count and the mask have no such fallback: if their names are absent, `run` leaves them out.
    runner->imageIn_ = containsName(inputs, "image") ? "image" : inputs.front();
    runner->pointsOut_ = containsName(outputs, "points") ? "points" : outputs.front();
    if (containsName(inputs, "num_tokens")) runner->tokensIn_ = "num_tokens";
    if (containsName(outputs, "mask")) runner->maskOut_ = "mask";
    return Result<std::unique_ptr<ONNXRunner>>::success(std::move(runner));
  });
}

// Works in whole patches, rounding down. With a `maxSide` of 518, a 1920 by 1080 frame scales to
// 518 by 291, which is 37 by 20 patches and so 518 by 280. A frame already within the limit is not
// scaled up, only trimmed to multiples of 14.
std::pair<int64_t, int64_t> ONNXRunner::targetSize(int64_t width, int64_t height, int64_t maxSide) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float longest = std::max(w, h);
  const float patch = static_cast<float>(kPatchSize);
  int64_t targetWidth = 0, targetHeight = 0;
  if (static_cast<float>(maxSide) >= longest) {
    targetWidth = static_cast<int64_t>(std::floor(w / patch)) * kPatchSize;
    targetHeight = static_cast<int64_t>(std::floor(h / patch)) * kPatchSize;
  } else {
    const float s = static_cast<float>(maxSide) / longest;
    // Rounding comes before the division because the float product may land just under a whole
    // number; 517.99 would otherwise lose a full patch.
    targetWidth = static_cast<int64_t>(std::floor(std::round(s * w) / patch)) * kPatchSize;
    targetHeight = static_cast<int64_t>(std::floor(std::round(s * h) / patch)) * kPatchSize;
  }
  // A side shorter than one patch would come out as zero, so it is raised to 14. The resize relies
  // on this, since it divides by the target size.
  return {std::max(targetWidth, kPatchSize), std::max(targetHeight, kPatchSize)};
}

// Resizes each axis separately, which is much cheaper than weighting a full two-dimensional window
// for every target pixel. Width and height have their own scales, so the aspect ratio can change
// slightly.
Result<ONNXRunner::PlanarImage> ONNXRunner::chwRGB(const FocalisImage& image, int64_t maxSide) {
  if (!isReadable(image)) return Result<PlanarImage>::failure(FocalisError::imageConversionFailed());
  const auto [width, height] = targetSize(image.width, image.height, maxSide);
  const FilterTaps columns = filterTaps(image.width, width);
  const FilterTaps rows = filterTaps(image.height, height);
  const auto offsets = channelOffsets(image.format);
  const int64_t step = bytesPerPixel(image.format);

  // Horizontal pass over every source row, then the vertical pass into the target rows.
  std::vector<float> wide(static_cast<size_t>(image.height * width * 3));
  // This pass shrinks only the width: `wide` keeps all source rows, with R, G and B interleaved as
  // floats. Rows are found through `bytesPerRow`, which skips any padding.
  for (int64_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.pixels + y * image.bytesPerRow;
    float* out = wide.data() + y * width * 3;
    for (int64_t x = 0; x < width; ++x) {
      float sum[3] = {0, 0, 0};
      const auto& weights = columns.weights[static_cast<size_t>(x)];
      const uint8_t* pixel = row + columns.first[static_cast<size_t>(x)] * step;
      for (size_t k = 0; k < weights.size(); ++k, pixel += step) {
        for (int c = 0; c < 3; ++c) sum[c] += weights[k] * static_cast<float>(pixel[offsets[c]]);
      }
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = sum[c];
    }
  }

  PlanarImage result;
  result.width = width;
  result.height = height;
  const size_t plane = static_cast<size_t>(width * height);
  result.data.resize(plane * 3);
  // Combines the source rows that each target row covers. The intermediate values are not rounded,
  // so rounding happens just once, at the end.
  for (int64_t y = 0; y < height; ++y) {
    const auto& weights = rows.weights[static_cast<size_t>(y)];
    const int64_t first = rows.first[static_cast<size_t>(y)];
    for (int64_t x = 0; x < width; ++x) {
      float sum[3] = {0, 0, 0};
      for (size_t k = 0; k < weights.size(); ++k) {
        const float* source = wide.data() + ((first + static_cast<int64_t>(k)) * width + x) * 3;
        for (int c = 0; c < 3; ++c) sum[c] += weights[k] * source[c];
      }
      const size_t p = static_cast<size_t>(y * width + x);
      // The frame is drawn into an 8-bit bitmap first, so each channel takes one of 256 levels.
      for (int c = 0; c < 3; ++c) {
        // The weights add up to one only within float precision, so a sum can slip slightly past
        // 255; the clamp keeps the final value within 0 to 1.
        const float level = std::round(std::clamp(sum[c], 0.0f, 255.0f));
        // Writes one plane per channel. For a 28 by 14 target a plane holds 392 values; the pixel
        // at x 3, y 1 has index 31, so its green value goes to 423.
        result.data[static_cast<size_t>(c) * plane + p] = level / 255.0f;
      }
    }
  }
  return Result<PlanarImage>::success(result);
}

Result<ONNXRunner::Output> ONNXRunner::run(const FocalisImage& image) const {
  auto prepared = chwRGB(image, maxSide_);
  if (!prepared) return Result<Output>::failure(prepared.error());
  PlanarImage& planar = prepared.value();
  return guarded([&]() -> Result<Output> {
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    // Batch, channels, height, width: height comes before width, matching the row-by-row planes
    // from `chwRGB`.
    const std::array<int64_t, 4> shape{1, 3, planar.height, planar.width};
    std::vector<Ort::Value> inputs;
    std::vector<const char*> inputNames{imageIn_.c_str()};
    // The tensor borrows the pixel vector instead of copying it, so `planar` must stay alive and
    // unchanged until `Run` returns.
    inputs.push_back(Ort::Value::CreateTensor<float>(memory, planar.data.data(), planar.data.size(), shape.data(), shape.size()));
    int64_t tokens = numTokens_;
    if (tokensIn_) {
      inputNames.push_back(tokensIn_->c_str());
      // An empty shape makes this a scalar, not a one-element vector. It points at the local
      // `tokens`, which therefore has to outlive the call.
      inputs.push_back(Ort::Value::CreateTensor<int64_t>(memory, &tokens, 1, nullptr, 0));
    }
    // Results come back in the order of these names, so the points are at index 0 and the mask, if
    // requested, at index 1.
    std::vector<const char*> outputNames{pointsOut_.c_str()};
    if (maskOut_) outputNames.push_back(maskOut_->c_str());

    auto results = session_->session.Run(Ort::RunOptions{nullptr}, inputNames.data(), inputs.data(), inputs.size(),
                                         outputNames.data(), outputNames.size());
    if (results.empty() || results[0] == nullptr) return Result<Output>::failure(FocalisError::inferenceFailed("points"));

    const size_t pixels = static_cast<size_t>(planar.width * planar.height);
    std::vector<float> points = floats(results[0]);
    // Three floats are needed per pixel: 518 by 280 needs 435120. Fewer cannot cover the picture
    // and fail the run.
    if (points.size() < 3 * pixels) return Result<Output>::failure(FocalisError::invalidPointMap());
    // A longer tensor contributes its tail.
    points.erase(points.begin(), points.end() - static_cast<std::ptrdiff_t>(3 * pixels));

    Output output;
    output.points = std::move(points);
    // The mask is optional throughout. If it is missing or too short, the field stays empty and
    // the points are still returned.
    if (maskOut_ && results.size() > 1 && results[1] != nullptr) {
      std::vector<float> mask = floats(results[1]);
      if (mask.size() >= pixels) {
        mask.erase(mask.begin(), mask.end() - static_cast<std::ptrdiff_t>(pixels));
        output.mask = std::move(mask);
      }
    }
    output.width = planar.width;
    output.height = planar.height;
    output.originalWidth = image.width;
    output.originalHeight = image.height;
    return Result<Output>::success(output);
  });
}

}  // namespace kanvel::focalis
