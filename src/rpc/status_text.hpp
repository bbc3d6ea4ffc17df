// The text of a failed call, which users read and other code searches.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telmoro::rpc {

using MetadataList = std::vector<std::pair<std::string, std::string>>;

// "Ok" … "Unauthenticated"; "Unknown" for a number outside 0..16.
std::string_view status_code_name(int code);

// "status: {}, message: {}, details: {}, metadata: {}": the code's name, the
// message quoted and escaped, the details bytes as "[1, 2]", the metadata as
// {"name": "value", …}.
std::string status_text(int code, std::string_view message, std::string_view details,
                        const MetadataList& metadata);

// The message as a double-quoted literal (quotes, backslashes and control
// characters escaped).
std::string quote(std::string_view text);

}  // namespace telmoro::rpc
