// What the machine's fixtures share: a scratch directory that is drive C: and the current
// directory, the machine started on it with a headless local console whose output is captured,
// halt throwing in place of ending the test process, and the stepped clock of the tests.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "pc/test_face.h"

namespace machine_test {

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

// The stepped clock, from 23 December 2026 10:00.
inline void start_stepped_clock() { pc::test::clock_set_stepped(at(2026, 12, 23, 10, 0)); }

// Several nodes at the same moment: `body(node)` runs in `nodes` forked processes (node 1 ..
// nodes), all released at once through a pipe, and its result is the child's exit code, which
// must be 0. Children still running after the limit are killed and the test fails. Returns the
// milliseconds from the release to the last child's end.
template <typename F>
long long run_nodes_at_once(int nodes, F body, std::chrono::seconds limit = std::chrono::seconds(60)) {
    int gate[2];
    if (::pipe(gate) != 0) {
        ADD_FAILURE() << "no pipe for the start gate";
        return -1;
    }
    std::vector<pid_t> children;
    for (int node = 1; node <= nodes; ++node) {
        pid_t pid = ::fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork failed";
            break;
        }
        if (pid == 0) {
            ::close(gate[1]);
            char byte;
            (void)!::read(gate[0], &byte, 1);  // all start when the gate closes
            ::_exit(body(node));
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    auto started = std::chrono::steady_clock::now();
    ::close(gate[1]);

    auto deadline = started + limit;
    for (pid_t pid : children) {
        int status = -1;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                for (pid_t p : children) ::kill(p, SIGKILL);
                ADD_FAILURE() << "a node did not finish";
                return -1;
            }
            ::poll(nullptr, 0, 10);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
        .count();
}

// A test over a scratch directory PREFIXxxxxxx in the temporary directory (TMPDIR, else /tmp),
// removed after the test.
class ScratchTest : public ::testing::Test {
  protected:
    std::filesystem::path dir;

    explicit ScratchTest(std::string prefix) : prefix_(std::move(prefix)) {}

    // Makes the scratch directory, enters it and makes it drive C:.
    void enter_scratch_dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix_ + "XXXXXX")).string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = std::filesystem::canonical(pattern);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        setenv("MOS_DRIVE_C", dir.c_str(), 1);
    }

    void TearDown() override {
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

  private:
    std::string prefix_;
};

// The machine started over the scratch directory: the local console headless and captured in
// local_console, halt throwing HaltedWith.
class MachineTest : public ScratchTest {
  protected:
    explicit MachineTest(std::string prefix = "acdoor-machine-") : ScratchTest(std::move(prefix)) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enter_scratch_dir());
        start_machine();
    }

    void start_machine() {
        setenv("MOS_CONSOLE", "none", 1);
        setenv("MOS_CONSOLE_LOG", "none", 1);  // the sysop's lines stay in local_console
        setenv("MOS_CONSOLE_SOCKET", "none", 1);
        pc::machine_start();
        pc::test::set_halt_replacement(throw_halt);
        pc::set_default_output(capture);
        local_console.clear();
    }

    // The machine stops, so that the next test's start reads its settings again (drive C: is
    // that test's own scratch directory).
    void TearDown() override {
        pc::machine_stop();
        pc::set_default_output(nullptr);
        pc::test::dos_reset_faults();
        ScratchTest::TearDown();
    }
};

}  // namespace machine_test
