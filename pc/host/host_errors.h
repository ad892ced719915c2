// The failures the host's file and process calls report. They carry the numbers DOS gives the
// same failures, so that the DOS services hand them to the program as they are (pc/dos_files.cpp
// checks that both sets agree).
#pragma once
#include <cstdint>

namespace pc::host {

constexpr uint16_t error_invalid_function = 1;
constexpr uint16_t error_file_not_found = 2;
constexpr uint16_t error_path_not_found = 3;
constexpr uint16_t error_too_many_open_files = 4;
constexpr uint16_t error_access_denied = 5;
constexpr uint16_t error_invalid_handle = 6;
constexpr uint16_t error_not_enough_memory = 8;
constexpr uint16_t error_not_same_device = 17;
constexpr uint16_t error_write_fault = 29;
constexpr uint16_t error_read_fault = 30;
constexpr uint16_t error_sharing_violation = 32;
constexpr uint16_t error_lock_violation = 33;

}  // namespace pc::host
