#pragma once
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace pindle::JsonText {

// Writes JSON the way the agents' answers and the re-written tool input need it, byte for
// byte: compact, object keys in ascending order, non-ASCII written as raw UTF-8, quotation
// mark, reverse solidus and control characters escaped, and every "/" written as "\/".
// Throws std::invalid_argument when a string holds invalid UTF-8.
std::string writeSorted(const nlohmann::json& value);

}  // namespace pindle::JsonText
