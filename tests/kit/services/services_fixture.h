// A fresh machine over a scratch directory for the kit's service tests: drive C: and the current
// directory are the scratch directory, the local console is captured.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pc/machine.h"
#include "pc/test_face.h"

namespace services_test {

inline std::string local_console;  // everything the kit wrote on the local console

inline void capture(const char* text, size_t length) { local_console.append(text, length); }

struct HaltedWith {  // thrown by the halt replacement, in place of ending the test process
    int code;
};

inline void throw_halt(int code) { throw HaltedWith{code}; }

class MachineTest : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override {
        char pattern[] = "/tmp/acdoor-services-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(chdir(pattern), 0);
        setenv("MOS_DRIVE_C", pattern, 1);
        setenv("MOS_CONSOLE", "none", 1);
        pc::machine_start();
        pc::test::set_halt_replacement(throw_halt);
        pc::set_default_output(capture);
        local_console.clear();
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
};

}  // namespace services_test
