// A validating pass over received protobuf bytes, driven by the message's
// descriptor, that names the failing field. The stock parser neither names
// the field nor rejects a known field sent with another wire type.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace google::protobuf {
class Descriptor;
}

namespace telmoro::rpc {

// None when `bytes` is a sound encoding of `message`; otherwise the whole
// failure text, "failed to decode Protobuf message: " followed by one
// "{message}.{field}: " entry per enclosing field (innermost first) and the
// failure itself.
std::optional<std::string> check_wire(const google::protobuf::Descriptor& message,
                                      std::string_view bytes);

}  // namespace telmoro::rpc
