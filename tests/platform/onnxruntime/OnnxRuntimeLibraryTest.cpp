// The runtime is opened by the rule of every library the application loads, and only a file that is
// the runtime readies the interface.
#include "platform/files/AppPaths.h"
#include "platform/onnxruntime/OnnxRuntimeLibrary.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <onnxruntime_cxx_api.h>
#include <sys/stat.h>

namespace kanvel::platform::onnxruntime {
namespace {

namespace fs = std::filesystem;

fs::path builtRuntime() { return files::applicationLibraryDirectory() / kRuntimeFileName; }

TEST(OnnxRuntimeLibrary, ARuntimeOthersCouldReplaceIsRefusedAndNamed) {
  kanvel::testing::TempDir scratch;
  const fs::path open = fs::canonical(scratch.path()) / "shared";
  fs::create_directories(open);
  ::chmod(open.c_str(), 0775);
  fs::copy_file(builtRuntime(), open / kRuntimeFileName);
  const RuntimeLoad load = openRuntime(open / kRuntimeFileName);
  EXPECT_FALSE(load.ok);
  ASSERT_TRUE(load.refused);
  EXPECT_EQ(load.refused->file, open / kRuntimeFileName);
  EXPECT_EQ(load.refused->check.refusal, files::LibraryRefusal::writableByOthers);
  EXPECT_EQ(load.refused->check.offender, open);
  EXPECT_NE(load.problem.find("writable by other users"), std::string::npos) << load.problem;
  ::chmod(open.c_str(), 0755);
}

TEST(OnnxRuntimeLibrary, OnlyTheRuntimeItselfIsAccepted) {
  const RuntimeLoad missing = openRuntime("/nonexistent/libonnxruntime.so.1");
  EXPECT_FALSE(missing.ok);
  ASSERT_TRUE(missing.refused);
  EXPECT_EQ(missing.refused->check.refusal, files::LibraryRefusal::missing);

  // A trusted library of ours that is not the runtime.
  const RuntimeLoad other = openRuntime(files::applicationLibraryDirectory() / "libkanvel-facekit.so");
  EXPECT_FALSE(other.ok);
  EXPECT_FALSE(other.refused) << "the rule passed it";
  EXPECT_NE(other.problem.find("not an ONNX Runtime library"), std::string::npos) << other.problem;
}

TEST(OnnxRuntimeLibrary, TheBuiltRuntimeReadiesTheInterface) {
  const RuntimeLoad& load = loadRuntime();
  ASSERT_TRUE(load.ok) << load.problem;
  EXPECT_NO_THROW({ Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "test"); });
  EXPECT_EQ(&loadRuntime(), &load) << "opened once";
}

}  // namespace
}  // namespace kanvel::platform::onnxruntime
