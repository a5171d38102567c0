#pragma once

#include <optional>
#include <string>

namespace pomelyn::gtk {

// `accel` as GTK parses it: a key given as its character ("<Control>,") becomes its key name
// ("<Control>comma"). Nothing when GTK cannot parse it.
std::optional<std::string> parsableAccelerator(const std::string& accel);

}  // namespace pomelyn::gtk
