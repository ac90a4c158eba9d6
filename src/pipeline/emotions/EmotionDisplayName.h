#pragma once

#include <string>

namespace kanvel {

// A rule's name as every screen shows it (the editor's cards, the stage's chips): the avatar's
// standard emotion expressions ("happy", "angry", VRM 0.x's "joy" …) in the interface's language,
// any other name, a case variant included, as the user or the model spelled it. The rule keeps its
// name and target as they are; only what is shown is translated.
std::string emotionDisplayName(const std::string& displayName);

}  // namespace kanvel
