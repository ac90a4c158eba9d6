// Every text key the UDP outputs look up exists in both string tables, and the tables agree.
#include "settings/L10n.h"

#include "platform/files/AppPaths.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

namespace kanvel {
namespace {

std::set<std::string> keysOf(const std::string& language) {
  std::ifstream stream(files::resourcesDirectory() / "strings" / language / "outputs-udp.json");
  const auto table = nlohmann::json::parse(stream);
  std::set<std::string> keys;
  for (const auto& [key, value] : table.items()) {
    EXPECT_TRUE(value.is_string() && !value.get<std::string>().empty()) << language << " " << key;
    keys.insert(key);
  }
  return keys;
}

TEST(OutputsUdpStrings, BothLanguagesHoldEveryKeyTheSendersUse) {
  const std::set<std::string> used = {
      "delivery.unicast", "delivery.broadcast", "delivery.both",
      "ifacial.hint.sending", "ifacial.hint.invalid_endpoint", "ifacial.hint.resolve_failed",
      "ifacial.hint.socket_failed", "ifacial.hint.invalid_port", "ifacial.hint.broadcast_socket_failed",
      "ifacial.hint.send_failed", "vmc.hint.sending", "vmc.hint.stopped", "vmc.hint.invalid_endpoint",
      "vmc.hint.invalid_port", "vmc.hint.resolve_failed", "vmc.hint.socket_failed", "vmc.hint.send_failed",
  };
  const auto en = keysOf("en");
  const auto ja = keysOf("ja");
  EXPECT_EQ(en, ja);
  for (const auto& key : used) {
    EXPECT_TRUE(en.contains(key)) << key;
    EXPECT_TRUE(ja.contains(key)) << key;
  }
}

TEST(OutputsUdpStrings, HintsWithAnArgumentShowIt) {
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    for (const char* key : {"ifacial.hint.sending", "ifacial.hint.resolve_failed", "ifacial.hint.send_failed",
                            "vmc.hint.sending", "vmc.hint.resolve_failed", "vmc.hint.send_failed"}) {
      EXPECT_NE(L10n::t(key, "127.0.0.1:49983").find("127.0.0.1:49983"), std::string::npos) << language << " " << key;
    }
  }
  L10n::setOverrideLocale(std::nullopt);
}

}  // namespace
}  // namespace kanvel
