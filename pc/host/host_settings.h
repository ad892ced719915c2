// The host's environment, where the machine's settings and the environment a DOS program sees
// come from.
#pragma once
#include <string>
#include <string_view>

namespace pc::host {

// The value of the environment variable, empty when it is unset.
std::string environment_value(std::string_view name);
// Sets the variable for this process and the children it starts.
void set_environment_value(std::string_view name, std::string_view value);

}  // namespace pc::host
