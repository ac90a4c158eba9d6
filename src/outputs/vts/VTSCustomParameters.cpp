/*
 * Creates the custom parameters VTube Studio lacks and replaces those whose maximum no longer fits
 * the mapping profile. Both jobs supply their requests one at a time to a sequence, which sends
 * the next only after the last was answered and gives up when the connection changes. Their
 * progress lives in shared pointers captured by the callbacks, while the client is held by plain
 * pointer or reference and must outlive the run.
 */
#include "outputs/vts/VTSCustomParameters.h"

#include "outputs/vts/VTubeStudioParameterMapper.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>
#include <vector>

namespace kanvel::vts::VTSCustomParameters {
namespace {

// Maxima closer than this count as equal: 30 against 30.0005 is left alone, 30 against 30.01 is
// replaced.
constexpr float kMaximumTolerance = 0.001f;

bool isCustomName(std::string_view id) {
  const auto& names = VTubeStudioParameterMapper::arkitCustomNames();
  return std::find(names.begin(), names.end(), id) != names.end();
}

// One queued request of a step.
struct Operation {
  enum class Kind { create, remove } kind;
  std::string name;
  // Read only for a creation; a deletion request carries just the name.
  Range range;
};

// Runs operations one after another on the connection that was current when it started. The
// completion of one request sends the next, so the queue holds itself alive through the pending reply.
class Sequence : public std::enable_shared_from_this<Sequence> {
 public:
  using Step = std::function<std::optional<Operation>()>;
  using Result = std::function<void(const Operation&, bool succeeded)>;

  Sequence(VTubeStudioClient& client, Step next, Result result, std::function<void(bool finished)> done)
      : client_(client),
        connection_(client.currentConnection()),
        next_(std::move(next)),
        result_(std::move(result)),
        done_(std::move(done)) {}

  // The next operation is asked for before the connection is checked, so a run with nothing left
  // counts as finished even if the connection has gone meanwhile. The object must be owned by a
  // shared pointer, or shared_from_this() throws.
  void run() {
    std::optional<Operation> operation = next_();
    if (!operation) return finish(true);
    if (connection_ == 0 || client_.currentConnection() != connection_) return finish(false);
    auto self = shared_from_this();
    // A refused request does not stop the run: its outcome is reported as failed and the next
    // operation follows.
    auto completion = [self, op = *operation](kanvel::Result<APIResponse, VTSError> reply) {
      self->result_(op, reply.ok());
      self->run();
    };
    if (operation->kind == Operation::Kind::create) {
      client_.send("ParameterCreationRequest",
                   messages::parameterCreationData(operation->name, operation->range.min, operation->range.max),
                   std::move(completion));
    } else {
      client_.send("ParameterDeletionRequest", messages::parameterDeletionData(operation->name), std::move(completion));
    }
  }

 private:
  void finish(bool finished) {
    // Moved out first, so that the callback runs at most once and its captures are freed after the
    // call.
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(finished);
  }

  VTubeStudioClient& client_;
  const uint64_t connection_;
  Step next_;
  Result result_;
  std::function<void(bool)> done_;
};

}  // namespace

// The smallest span that covers the input clamp, the output clamp and the output mapping. With 0
// to 1, -1 to 1 and 0 to 2 it is -1 to 2.
Range rangeFor(const MappingChannel& c) {
  return {std::min({c.inClampMin, c.outClampMin, c.outMapMin}), std::max({c.inClampMax, c.outClampMax, c.outMapMax})};
}

Range rangeFor(std::string_view name, const std::optional<VTSMappingProfile>& profile) {
  if (!profile) return {};
  const MappingChannel* channel = profile->channel(name);
  return channel != nullptr ? rangeFor(*channel) : Range{};
}

void ensureCustomParameters(VTubeStudioClient& client, VTubeStudioClient::ParameterNames existing,
                            std::function<void(VTubeStudioClient::ParameterNames)> done) {
  // Shared by the three callbacks below: one skips the names in it, one adds each created name,
  // the last hands the set to the caller. With A, B and C wanted, B existing and C refused, the
  // caller gets A and B.
  auto names = std::make_shared<VTubeStudioClient::ParameterNames>(std::move(existing));
  auto index = std::make_shared<size_t>(0);
  VTubeStudioClient* vts = &client;
  auto next = [vts, names, index]() -> std::optional<Operation> {
    const auto& custom = VTubeStudioParameterMapper::arkitCustomNames();
    while (*index < custom.size() && names->contains(custom[*index])) ++*index;
    if (*index == custom.size()) return std::nullopt;
    // The index moves on before the reply is known, so a refused name is not tried again in this
    // run.
    std::string name(custom[(*index)++]);
    // The range is read at each creation: the profile may change while the step waits.
    Range range = rangeFor(name, vts->mappingProfile());
    return Operation{Operation::Kind::create, std::move(name), range};
  };
  auto result = [names](const Operation& op, bool succeeded) {
    if (succeeded) names->insert(op.name);
  };
  // A step cut off by a teardown still answers; the client drops answers of a connection that is gone.
  auto finished = [names, done = std::move(done)](bool) { done(*names); };
  std::make_shared<Sequence>(client, std::move(next), std::move(result), std::move(finished))->run();
}

void syncCustomParameterRanges(VTubeStudioClient& client, const VTSMappingProfile& profile,
                               std::function<void(std::optional<VTSError>)> done) {
  VTubeStudioClient* vts = &client;
  // Noted before the list is fetched, so that a list from one connection is never applied to
  // another.
  const uint64_t connection = client.currentConnection();
  // The profile is captured by copy because the reply may come after the caller's own has gone.
  client.fetchInputParameters([vts, connection, profile, done = std::move(done)](
                                  kanvel::Result<messages::InputParameterList, VTSError> list) {
    if (!list.ok()) return done(list.error());
    if (vts->currentConnection() != connection) return done(VTSError::notConnected());
    const std::unordered_set<std::string> defaults(list.value().defaultNames.begin(), list.value().defaultNames.end());
    const auto& maxima = list.value().customMaxima;

    auto operations = std::make_shared<std::vector<Operation>>();
    for (const MappingChannel& channel : profile.channels) {
      if (!isCustomName(channel.id) || defaults.contains(channel.id)) continue;
      const Range range = rangeFor(channel);
      // An unlisted parameter is only created. One listed with maximum 1 where the profile needs 2
      // gets a removal and then a creation; in the other order the removal would delete the new
      // one.
      auto found = maxima.find(channel.id);
      if (found != maxima.end()) {
        // Only the maximum is compared: VTube Studio's list is what tells a stale range apart.
        if (std::fabs(found->second - range.max) < kMaximumTolerance) continue;
        operations->push_back({Operation::Kind::remove, channel.id, range});
      }
      operations->push_back({Operation::Kind::create, channel.id, range});
    }

    auto index = std::make_shared<size_t>(0);
    auto next = [operations, index]() -> std::optional<Operation> {
      if (*index == operations->size()) return std::nullopt;
      return (*operations)[(*index)++];
    };
    // The client injects only parameters it knows to exist.
    auto result = [vts](const Operation& op, bool succeeded) {
      if (!succeeded) return;
      if (op.kind == Operation::Kind::create) {
        vts->addKnownParameters({op.name});
      } else {
        // Until the creation that follows succeeds, the name stays unknown to the client; if it is
        // refused, it remains so.
        vts->removeKnownParameter(op.name);
      }
    };
    // Completed means that every request was answered, not that each succeeded; only a lost or
    // changed connection gives an error here.
    auto finished = [done](bool completed) {
      done(completed ? std::nullopt : std::optional<VTSError>(VTSError::notConnected()));
    };
    std::make_shared<Sequence>(*vts, std::move(next), std::move(result), std::move(finished))->run();
  });
}

}  // namespace kanvel::vts::VTSCustomParameters
