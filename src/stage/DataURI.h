#pragma once

#include <optional>
#include <string>
#include <string_view>

// Data addresses ("data:[<type>][;base64],<data>") inside a model, read the way the page reads them.
namespace kanvel::data_uri {

// Whether the page's model loader takes `uri` as a data address: one that begins with "data:" in any
// case. Anything else it fetches as a file or from the network.
bool isDataURI(std::string_view uri);

// The bytes the web engine makes of a data address, or none where it fails. Follows the URL and
// fetch standards the engine implements: tabs and line breaks are dropped from the address and
// spaces and control characters trimmed from its ends; the fragment is not part of the data; the
// ";base64" mark is found in any case and after spaces; the data is percent-decoded first and then,
// with the mark, base64-decoded with white space skipped and padding optional.
std::optional<std::string> decode(std::string_view uri);

}  // namespace kanvel::data_uri
