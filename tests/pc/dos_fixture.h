// A scratch directory as drive C: and the current directory, and int21 calls in one line each.
#pragma once
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "machine_fixture.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/regs.h"

namespace dos_fixture {

// Gives each test a scratch directory with DOS freshly started on it, and wraps int 21h so that a
// call and its outcome fit on one line. SetUp clears the environment and enters the directory
// before it starts DOS, because the start reads both. The static calls fill a register set and
// hand back carry and AX, while the file helpers reach the same directory directly through the
// host.
struct Result {
    bool carry;
    uint16_t ax;
};

class DosTest : public machine_test::ScratchTest {
  protected:
    std::string root;

    DosTest() : machine_test::ScratchTest("dos_test_") {}

    void SetUp() override {
        // Variables set by the shell or by an earlier test outlast that test and would otherwise
        // map drives here.
        for (char d = 'A'; d <= 'Z'; ++d) unsetenv((std::string("MOS_DRIVE_") + d).c_str());
        unsetenv("MOS_LPT1");
        unsetenv("MOS_LPT2");
        ASSERT_NO_FATAL_FAILURE(enter_scratch_dir());
        root = dir.string();
        pc::dos_stop();
        pc::test::dos_reset_faults();
        pc::dos_start();
    }
    void TearDown() override {
        pc::dos_stop();
        pc::test::dos_reset_faults();
        // The process must leave the directory before it is removed.
        ASSERT_EQ(chdir("/"), 0);
        std::filesystem::permissions(root, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(root);
    }

    std::string host(const std::string& rel) const { return root + "/" + rel; }
    void put(const std::string& rel, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(host(rel)).parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the next DOS call.
        std::ofstream(host(rel), std::ios::binary) << bytes;
    }
    std::string get(const std::string& rel) const {
        // A missing file gives an empty string, the same as an empty one.
        std::ifstream in(host(rel), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static Result call(pc::Regs& r) {
        pc::int21(r);
        return {r.carry, r.ax};
    }
    static Result call(uint16_t ax, const char* name = nullptr, uint16_t bx = 0, uint16_t cx = 0) {
        pc::Regs r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.ds_dx = const_cast<char*>(name);
        return call(r);
    }
    static Result open(const char* name, uint8_t access = 0x40) {
        return call(uint16_t(0x3D00 | access), name);
    }
    static Result create(const char* name) { return call(0x3C00, name); }
    static Result close(uint16_t h) { return call(0x3E00, nullptr, h); }
    static Result write(uint16_t h, const std::string& bytes) {
        pc::Regs r;
        r.ax = 0x4000;
        r.bx = h;
        r.cx = uint16_t(bytes.size());
        r.ds_dx = const_cast<char*>(bytes.data());
        return call(r);
    }
    static std::string read(uint16_t h, uint16_t count, Result* result = nullptr) {
        std::string buffer(count, '\0');
        pc::Regs r;
        r.ax = 0x3F00;
        r.bx = h;
        r.cx = count;
        r.ds_dx = buffer.data();
        Result got = call(r);
        if (result != nullptr) *result = got;
        // The buffer is cut to the count in AX; after a failure AX is an error code, so nothing is
        // kept.
        buffer.resize(got.carry ? 0 : got.ax);
        return buffer;
    }
    // 42h; returns the new position, or -1 with the carry set.
    static int64_t seek(uint16_t h, int32_t offset, uint8_t method) {
        pc::Regs r;
        r.ax = uint16_t(0x4200 | method);
        r.bx = h;
        // Offset -1 goes out as CX FFFFh and DX FFFFh.
        r.cx = uint16_t(uint32_t(offset) >> 16);
        r.dx = uint16_t(uint32_t(offset));
        pc::int21(r);
        return r.carry ? -1 : int64_t((uint32_t(r.dx) << 16) | r.ax);
    }
};

}  // namespace dos_fixture
