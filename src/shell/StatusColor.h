#pragma once

namespace kanvel {

// The colours a status view can ask for; the widgets map them to the theme.
enum class StatusColor { success, warning, danger, secondary, gray, accent };

}  // namespace kanvel
