#pragma once

// The value exchanged with the page: null, boolean, number, text, list, or map with
// text keys. Maps keep their keys sorted, which is the order every JSON text we write uses.
#include <nlohmann/json.hpp>

namespace pomelyn {

using PageValue = nlohmann::json;

}  // namespace pomelyn
