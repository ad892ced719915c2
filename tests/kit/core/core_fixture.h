// A fresh machine over a scratch directory for the tests of PCBoard's files: drive C: is the
// scratch directory, PCBoard's directory is C:\PCB, the local console is captured, the clock is
// stepped from 23 December 2026 10:00, and halt throws in place of ending the test process.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "kit/core/kit_state.h"
#include "kit/core/pcboard_sys.h"
#include "kit/core/user_record.h"
#include "pc/machine.h"
#include "pc/test_face.h"

namespace core_test {

inline std::string local_console;  // everything the kit wrote on the local console

inline void capture(const char* text, size_t length) { local_console.append(text, length); }

struct HaltedWith {  // thrown by the halt replacement, in place of ending the test process
    int code;
};

inline void throw_halt(int code) { throw HaltedWith{code}; }

// Runs `body` and gives the exit code it halted with, or -1 when it returned.
template <typename F>
int halt_code_of(F body) {
    try {
        body();
    } catch (const HaltedWith& h) {
        return h.code;
    }
    return -1;
}

inline pc::DosDateTime at(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute) {
    return pc::DosDateTime{year, month, day, 0, hour, minute, 0, 0};
}

// Field values of a byte image: offset and the bytes that stand there.
using image_fields = std::initializer_list<std::pair<int, std::string>>;

inline std::string with_fields(std::string image, image_fields fields) {
    for (const auto& [offset, bytes] : fields) image.replace(size_t(offset), bytes.size(), bytes);
    return image;
}

// A PCBOARD.SYS of a logged-on caller (record 2, "JOHN DOE" at 2400 baud), then `fields`.
inline std::string sys_image(image_fields fields = {}) {
    std::string image(128, ' ');
    image = with_fields(image, {{0, "-1 0-1 0 "}, {9, "-1"}, {11, "Y"}, {13, "19200"}, {18, "2400 "},
                                {23, std::string("\x02\x00", 2)}, {25, "JOHN"}, {52, std::string("\x58\x02", 2)},
                                {56, "10:00"}, {61, std::string("\x3C\x00", 2)}, {80, ".SPA"}, {84, "JOHN DOE"}});
    return with_fields(image, fields);
}

// A USERS record: spaces, then `fields`.
inline std::string user_image(image_fields fields = {}) { return with_fields(std::string(400, ' '), fields); }

// A PCBOARD.DAT of 150 lines: line 1 passes the version check, the others are empty unless the
// table gives them.
inline std::string dat_text(const std::map<int, std::string>& lines, int count = 150) {
    std::string text;
    for (int n = 1; n <= count; ++n) {
        auto it = lines.find(n);
        text += it != lines.end() ? it->second : n == 1 ? std::string("*** PCBoard Version 14.5 ***") : std::string();
        text += "\r\n";
    }
    return text;
}

class MachineTest : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override {
        char pattern[] = "/tmp/acdoor-core-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(chdir(pattern), 0);
        std::filesystem::create_directory(dir / "PCB");
        setenv("MOS_DRIVE_C", pattern, 1);
        setenv("MOS_CONSOLE", "none", 1);
        pc::machine_start();
        pc::test::clock_set_stepped(at(2026, 12, 23, 10, 0));
        pc::test::set_halt_replacement(throw_halt);
        pc::set_default_output(capture);
        local_console.clear();
        system_dir = "C:\\PCB";
        make_pcboard_sys_paths();
    }

    void TearDown() override {
        pc::set_default_output(nullptr);
        pc::test::dos_reset_faults();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    void put_file(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }

    std::string file_bytes(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool file_there(const std::string& name) { return std::filesystem::exists(dir / name); }

    // The message of the last fatal exit, as "$door.err" keeps it (its second line of a record
    // is a space and the message); empty when no fatal exit has written the file.
    std::string fatal_message() {
        std::string record = file_bytes("$door.err");
        if (record.size() < 2) return {};
        record.resize(record.size() - 2);  // the last CR LF
        size_t start = record.rfind("\r\n");
        std::string line = start == std::string::npos ? record : record.substr(start + 2);
        return line.empty() ? line : line.substr(1);
    }
};

}  // namespace core_test
