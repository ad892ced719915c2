// A fresh machine over a scratch directory for the tests of PCBoard's files: drive C: is the
// scratch directory, PCBoard's directory is C:\PCB, the local console is captured, the clock is
// stepped from 23 December 2026 10:00, and halt throws in place of ending the test process.
#pragma once
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/kit_state.h"
#include "kit/core/pcboard_sys.h"
#include "kit/core/user_record.h"
#include "machine_fixture.h"

namespace core_test {

using machine_test::at;
using machine_test::capture;
using machine_test::halt_code_of;
using machine_test::HaltedWith;
using machine_test::local_console;
using machine_test::throw_halt;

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

class MachineTest : public machine_test::MachineTest {
  protected:
    MachineTest() : machine_test::MachineTest("acdoor-core-") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enter_scratch_dir());
        std::filesystem::create_directory(dir / "PCB");
        start_machine();
        machine_test::start_stepped_clock();
        system_dir = "C:\\PCB";
        make_pcboard_sys_paths();
    }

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

// The command line of a fresh run, "C:\ACDOOR.EXE" and `arguments`: kept in `words`, pointed to by
// `argv`, handed to the machine.
inline void set_door_command_line(std::vector<std::string>& words, std::vector<char*>& argv,
                                  std::vector<std::string> arguments) {
    words = std::move(arguments);
    words.insert(words.begin(), "C:\\ACDOOR.EXE");
    argv.clear();
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pc::test::set_command_line(int(words.size()), argv.data());
}

}  // namespace core_test
