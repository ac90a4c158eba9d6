/*
 * Keeps the current mapping profile in step with the model loaded in VTube Studio and with the
 * stored mapping files. A scan is posted to the main loop, asks for the model's parameters, then
 * for the expression names, builds and merges a profile, adopts it and finally brings the custom
 * parameter ranges up to date. Callbacks that outlive a call check a weak reference before they
 * touch the manager, and a scan's shared task carries its cancelled flag from step to step.
 * Editing, saving and loading work on the same profile and baseline, which together decide the
 * dirty state.
 */
#include "outputs/vts/VTSMappingManager.h"

#include "outputs/vts/VTSCustomParameters.h"
#include "outputs/vts/VTSRecommendedMappingBuilder.h"
#include "settings/L10n.h"

#include <glib.h>

namespace kanvel::vts {
namespace {

constexpr const char* kNoProfile = "vts.mapping.no_profile";
constexpr const char* kNeedConnection = "vts.mapping.need_connection";
constexpr const char* kNoModel = "vts.mapping.no_model";

float clampedStrength(float s) {
  if (!(s >= 0)) return 0;  // negative or NaN
  return s > 1 ? 1.0f : s;
}

// Duplicates go first, so that only the surviving channel of each id is normalised.
VTSMappingProfile normalized(const VTSMappingProfile& profile) {
  VTSMappingProfile q = profile.deduplicated();
  q.normalizeChannels();
  return q;
}

std::vector<VTSLive2DParameter> parametersOf(const messages::Live2DModelReading& model) {
  std::vector<VTSLive2DParameter> parameters;
  parameters.reserve(model.parameters.size());
  for (const auto& p : model.parameters) parameters.push_back({p.name, p.value, p.min, p.max, p.defaultValue});
  return parameters;
}

VTSRecommendedMappingBuilder::InputRanges declaredInputRanges(const VTubeStudioClient& client) {
  VTSRecommendedMappingBuilder::InputRanges ranges;
  for (const auto& [name, range] : client.defaultInputRanges()) ranges[name] = {range.min, range.max};
  return ranges;
}

}  // namespace

VTSMappingManager::VTSMappingManager(VTubeStudioClient& client, VTSMappingProfileStore store, const time::Clock& dates)
    : client_(client), store_(std::move(store)), dates_(dates), mappingProfile_(client.mappingProfile()) {
  installHooks();
}

VTSMappingManager::~VTSMappingManager() {
  weak_.invalidate();  // nothing called back while the object winds down
  if (mappingScanTask_) mappingScanTask_->cancelled = true;
  // The hooks capture this manager, so the client must let go of them before the object is gone.
  client_.setHooks({});
}

void VTSMappingManager::installHooks() {
  WeakRef<VTSMappingManager> alive = weak_.weak();
  VTubeStudioClient::Hooks hooks;
  hooks.ensureCustomParameters = [this, alive](const VTubeStudioClient::ParameterNames& existing,
                                               std::function<void(VTubeStudioClient::ParameterNames)> done) {
    // The callback is still answered with the unchanged names, so the step waiting for it can go
    // on.
    if (!alive.get()) return done(existing);
    VTSCustomParameters::ensureCustomParameters(client_, existing, std::move(done));
  };
  hooks.startMappingScan = [this, alive]() -> std::function<void()> {
    if (!alive.get()) return {};
    // The scan that follows authentication keeps the user's edits; only rescanMapping can ask for
    // one that discards them. The function returned below is the client's means of stopping the
    // scan.
    startScan(true);
    return [this, alive] {
      if (alive.get()) cancelScanForTeardown();
    };
  };
  client_.setHooks(std::move(hooks));
}

// ---- Published state ----

void VTSMappingManager::setProfile(std::optional<VTSMappingProfile> profile) {
  // The client gets the profile before the observable is set, so a listener reacting to the change
  // signal finds the client already using the new mapping.
  client_.setMappingProfile(profile);
  mappingProfile_.set(profile);
}

void VTSMappingManager::setLive2DParameters(std::vector<VTSLive2DParameter> parameters) {
  client_.setLive2DParameters(parameters);
  live2DParameters_.set(parameters);
}

// Callers check that a baseline exists before calling, because it is dereferenced here without a
// test.
bool VTSMappingManager::differsFromBaseline(const VTSMappingProfile& profile) const {
  const VTSMappingProfile& b = *mappingBaseline_;
  return b.modelID != profile.modelID || b.modelName != profile.modelName || b.channels != profile.channels;
}

void VTSMappingManager::applyMappingProfileInMemory(const VTSMappingProfile& profile, bool markDirty) {
  VTSMappingProfile q = normalized(profile);
  setProfile(q);
  // With no baseline to compare against, markDirty alone makes the profile dirty. With one, an
  // edit that restores the saved values clears the flag again.
  mappingDirty_.set(markDirty && (!mappingBaseline_ || differsFromBaseline(q)));
}

// ---- Editor operations ----

void VTSMappingManager::updateMappingChannel(const MappingChannel& channel) {
  if (!mappingProfile()) return;
  MappingChannel c = channel;
  // The output clamp follows the output map, so an edit to a map of -30 to 30 also sets the clamp
  // to -30 to 30, whatever clamp the caller passed in. This matches what normalizeChannels does to
  // a whole profile.
  c.outMapEnabled = true;
  c.outClampMin = c.outMapMin;
  c.outClampMax = c.outMapMax;
  c.smoothingStrength = clampedStrength(c.smoothingStrength);
  // The edit is made on a copy and goes through the normal adoption path, so the client, the
  // signal and the dirty state all see it. A channel with an unknown id is appended.
  VTSMappingProfile copy = *mappingProfile();
  copy.upsert(c, now());
  applyMappingProfileInMemory(copy, true);
}

bool VTSMappingManager::saveMappingProfile() {
  if (!mappingProfile()) {
    mappingError_.set(L10n::t(kNoProfile));
    return false;
  }
  // A failed save returns before the baseline moves, so the profile stays dirty if it was and the
  // edits remain in memory.
  if (std::optional<MappingFileError> error = store_.save(*mappingProfile())) {
    mappingError_.set(error->localizedDescription());
    return false;
  }
  mappingBaseline_ = mappingProfile();
  mappingDirty_.set(false);
  mappingError_.set(std::nullopt);
  return true;
}

bool VTSMappingManager::revertMappingProfile() {
  if (!mappingProfile()) return false;
  const std::string modelID = mappingProfile()->modelID;
  // The baseline counts only if it belongs to the current model; otherwise the revert falls back
  // to the file stored for that model, which then becomes the baseline.
  if (mappingBaseline_ && mappingBaseline_->modelID == modelID) {
    setProfile(normalized(*mappingBaseline_));
    mappingDirty_.set(false);
    mappingError_.set(std::nullopt);
    return true;
  }
  if (std::optional<VTSMappingProfile> stored = store_.load(modelID, now())) {
    setProfile(stored);
    mappingBaseline_ = std::move(stored);
    mappingDirty_.set(false);
    mappingError_.set(std::nullopt);
    return true;
  }
  mappingError_.set(L10n::t(kNoProfile));
  return false;
}

bool VTSMappingManager::saveMappingProfileAs(const std::filesystem::path& to) {
  if (!mappingProfile()) {
    mappingError_.set(L10n::t(kNoProfile));
    return false;
  }
  // The chosen file is written first and the store second. If the second write fails, the exported
  // file stays on disk, but the baseline and dirty state are left as they were.
  std::optional<MappingFileError> error = writeMappingFile(to, *mappingProfile());
  if (!error) error = store_.save(*mappingProfile());
  if (error) {
    mappingError_.set(error->localizedDescription());
    return false;
  }
  mappingBaseline_ = mappingProfile();
  mappingDirty_.set(false);
  mappingError_.set(std::nullopt);
  return true;
}

bool VTSMappingManager::loadMappingProfile(const std::filesystem::path& from) {
  MappingFileReading reading = readMappingFile(from, now());
  if (reading.error) {
    mappingError_.set(reading.error->localizedDescription());
    return false;
  }
  VTSMappingProfile imported = std::move(*reading.profile);
  // An imported file always maps the model that is current, whichever model it was exported from.
  if (mappingProfile() && !mappingProfile()->modelID.empty()) {
    // For example, a file exported from model "a" and loaded while model "b" is current is stored
    // under "b". It keeps its own model name unless that is empty.
    imported.modelID = mappingProfile()->modelID;
    if (imported.modelName.empty()) imported.modelName = mappingProfile()->modelName;
  }
  // Storing comes before adoption, so a failed write leaves the current profile, the baseline and
  // the dirty state untouched.
  if (std::optional<MappingFileError> error = store_.save(imported)) {
    mappingError_.set(error->localizedDescription());
    return false;
  }
  setProfile(imported);
  mappingDirty_.set(false);
  mappingBaseline_ = imported;
  mappingError_.set(std::nullopt);
  startRangeSync(imported);
  return true;
}

void VTSMappingManager::rescanMapping(bool preserveEdits) {
  // A refused rescan only reports the error; a scan already under way is not cancelled.
  if (client_.status().kind != VTubeStudioClient::Status::Kind::authenticated) {
    mappingError_.set(L10n::t(kNeedConnection));
    return;
  }
  startScan(preserveEdits);
}

void VTSMappingManager::startRangeSync(const VTSMappingProfile& profile) {
  // Bound to the connection of the load: a newer connection gets its ranges from its own scan.
  const uint64_t connection = client_.currentConnection();
  // The connection number is taken now but compared when the posted work runs, because the
  // connection may have been replaced in between. Zero means there is none to send on.
  post([this, profile, connection] {
    if (connection == 0 || client_.currentConnection() != connection) return;
    // A failure here changes nothing: the ranges are brought up to date at the next scan.
    VTSCustomParameters::syncCustomParameterRanges(client_, profile, [](std::optional<VTSError>) {});
  });
}

// ---- Scan ----

void VTSMappingManager::startScan(bool preserveEdits) {
  // Cancelling only sets a flag. A request already sent still gets its reply, and the old scan
  // notices the flag in its next step and ends itself.
  if (mappingScanTask_) mappingScanTask_->cancelled = true;
  auto task = std::make_shared<ScanTask>();
  task->preserveEdits = preserveEdits;
  mappingScanTask_ = task;
  // Posting lets the caller, which may be the client in the middle of its authentication step,
  // return before the first request is sent.
  post([this, task] { performMappingScan(task); });
}

void VTSMappingManager::cancelScanForTeardown() {
  if (mappingScanTask_) mappingScanTask_->cancelled = true;
  // The parameter list belongs to the connection that is ending, whereas the profile is kept so
  // that its edits survive a reconnect.
  setLive2DParameters({});
}

void VTSMappingManager::finishScan(const Task& task, std::optional<std::string> error) {
  task->ended = true;
  // A cancelled scan ends silently, since its failure would otherwise overwrite the error state of
  // whatever replaced it.
  if (error && !task->cancelled) mappingError_.set(std::move(error));
  // A scan that was replaced by a newer one leaves the newer one's published state alone.
  if (task == mappingScanTask_) isScanningMapping_.set(false);
}

void VTSMappingManager::performMappingScan(const Task& task) {
  // A scan cancelled before it started ends without touching the published state.
  if (task->cancelled) {
    task->ended = true;
    return;
  }
  isScanningMapping_.set(true);
  mappingError_.set(std::nullopt);
  WeakRef<VTSMappingManager> alive = weak_.weak();
  fetchLive2DParameters([this, alive, task](Result<messages::Live2DModelReading, VTSError> model) {
    if (alive.get()) scanReceivedModel(task, std::move(model));
  });
}

void VTSMappingManager::scanReceivedModel(const Task& task, Result<messages::Live2DModelReading, VTSError> model) {
  // Failure is handled before cancellation, which is harmless because finishScan drops the message
  // of a cancelled task.
  if (!model.ok()) {
    return finishScan(task, VTubeStudioClient::friendlyError(model.error(), client_.host(), client_.port()));
  }
  if (task->cancelled) return finishScan(task, std::nullopt);
  // An empty id means that no model is loaded. The parameter list is emptied and the user is told,
  // but the current profile stays.
  if (model.value().modelID.empty()) {
    mappingError_.set(L10n::t(kNoModel));
    setLive2DParameters({});
    return finishScan(task, std::nullopt);
  }
  setLive2DParameters(parametersOf(model.value()));
  WeakRef<VTSMappingManager> alive = weak_.weak();
  // The reading moves into the callback because it is needed again once the second reply arrives,
  // long after this method has returned.
  fetchExpressionParamNames(
      [this, alive, task, reading = std::move(model.value())](Result<std::set<std::string>, VTSError> names) {
        if (!alive.get()) return;
        // Without the expressions the matching only loses its preferences.
        scanReceivedExpressions(task, reading, names.ok() ? names.value() : std::set<std::string>{});
      });
}

void VTSMappingManager::scanReceivedExpressions(const Task& task, const messages::Live2DModelReading& model,
                                                const std::set<std::string>& expressionNames) {
  // The last point at which a scan gives way; from here it runs to its end.
  if (task->cancelled) return finishScan(task, std::nullopt);

  const VTSMappingProfile recommended = VTSRecommendedMappingBuilder::build(
      model.modelID, model.modelName, live2DParameters_.get(), expressionNames, now(), declaredInputRanges(client_));
  const std::optional<VTSMappingProfile> stored = store_.load(model.modelID, now());
  std::optional<VTSMappingProfile> existing;
  if (task->preserveEdits) {
    // Unsaved edits in memory win over the stored file when they belong to the scanned model. If
    // the user has switched from model "a" to "b", the profile of "a" is passed over and the
    // stored one of "b" is used. With preserveEdits off, nothing is carried over and the merge
    // returns the recommendation.
    existing = mappingProfile() && mappingProfile()->modelID == model.modelID ? mappingProfile() : stored;
  }
  if (existing) existing = existing->deduplicated();
  VTSMappingProfile merged = VTSMappingProfile::mergePreservingEdits(existing, recommended.deduplicated(), now());
  merged.normalizeChannels();
  adoptScanResult(task, std::move(merged), stored, !existing);
}

void VTSMappingManager::adoptScanResult(const Task& task, VTSMappingProfile merged,
                                        const std::optional<VTSMappingProfile>& stored, bool neverMapped) {
  if (task->preserveEdits && !neverMapped) {
    // Edits are kept and judged against the last saved state of this model; the user saves or reverts.
    if (!mappingBaseline_ || mappingBaseline_->modelID != merged.modelID) mappingBaseline_ = stored;
    setProfile(merged);
    // The profile is dirty when the merge changed anything compared with the saved state, for
    // instance by adding a newly found channel, even if the user edited nothing.
    mappingDirty_.set(mappingBaseline_ && differsFromBaseline(merged));
  } else {
    // A model never mapped, or a rescan that discards edits: the recommendation becomes the stored mapping.
    setProfile(merged);
    mappingDirty_.set(false);
    if (std::optional<MappingFileError> error = store_.save(merged)) {
      return finishScan(task, error->localizedDescription());
    }
    mappingBaseline_ = merged;
    mappingDirty_.set(false);
  }

  WeakRef<VTSMappingManager> alive = weak_.weak();
  // The scan counts as running until the ranges are done, so isScanningMapping stays true through
  // these requests too.
  VTSCustomParameters::syncCustomParameterRanges(client_, merged, [this, alive, task](std::optional<VTSError> error) {
    if (!alive.get()) return;
    if (!error) return finishScan(task, std::nullopt);
    finishScan(task, VTubeStudioClient::friendlyError(*error, client_.host(), client_.port()));
  });
}

void VTSMappingManager::fetchLive2DParameters(std::function<void(Result<messages::Live2DModelReading, VTSError>)> done) {
  client_.send("Live2DParameterListRequest", nlohmann::json::object(),
               [done = std::move(done)](Result<APIResponse, VTSError> reply) {
                 if (!reply.ok()) return done(Result<messages::Live2DModelReading, VTSError>::failure(reply.error()));
                 done(Result<messages::Live2DModelReading, VTSError>::success(
                     messages::readLive2DParameterList(reply.value())));
               });
}

void VTSMappingManager::fetchExpressionParamNames(std::function<void(Result<std::set<std::string>, VTSError>)> done) {
  client_.send("ExpressionStateRequest", messages::expressionStateData(),
               [done = std::move(done)](Result<APIResponse, VTSError> reply) {
                 if (!reply.ok()) return done(Result<std::set<std::string>, VTSError>::failure(reply.error()));
                 done(Result<std::set<std::string>, VTSError>::success(messages::readExpressionParameterNames(reply.value())));
               });
}

// ---- Main-loop dispatch ----

void VTSMappingManager::post(std::function<void()> work) {
  // Heap-allocated and owned by the GLib source, which deletes it through the destroy notification
  // whether or not the work ran.
  struct Posted {
    WeakRef<VTSMappingManager> alive;
    std::function<void()> work;
  };
  auto* posted = new Posted{weak_.weak(), std::move(work)};
  // The weak reference is tested when the source fires, so work still queued when the manager is
  // destroyed does nothing. Returning G_SOURCE_REMOVE makes it run once.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Posted*>(data);
        if (p->alive.get()) p->work();
        return G_SOURCE_REMOVE;
      },
      posted, [](gpointer data) { delete static_cast<Posted*>(data); });
}

}  // namespace kanvel::vts
