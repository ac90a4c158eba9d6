#pragma once

#include <glib.h>

#include <string>
#include <vector>

namespace kanvel::testing {

struct ToolRun {
  int exitStatus = -1;
  std::string output;
};

// Runs secret-tool as an independent reader of the session's Secret Service.
inline ToolRun runSecretTool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "secret-tool");
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint wait = 0;
  GError* error = nullptr;
  ToolRun run;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                    &out, nullptr, &wait, &error)) {
    run.output = error->message;
    g_error_free(error);
    return run;
  }
  run.output = out != nullptr ? out : "";
  g_free(out);
  run.exitStatus = g_spawn_check_wait_status(wait, nullptr) ? 0 : 1;
  return run;
}

inline size_t countItems(const std::string& searchOutput) {
  size_t count = 0;
  for (size_t at = searchOutput.find("[/"); at != std::string::npos; at = searchOutput.find("[/", at + 2)) ++count;
  return count;
}

}  // namespace kanvel::testing
