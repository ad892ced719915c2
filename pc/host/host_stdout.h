// The host's standard output, written whole (retrying short writes and EINTR).
#pragma once
#include <cstddef>

namespace pc::host {

void write_stdout(const char* bytes, size_t length);

}  // namespace pc::host
