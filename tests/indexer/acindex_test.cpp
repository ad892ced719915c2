// acindex's whole run on the machine, with DOS failures injected where no outside file can make
// them happen. Both answers come from an empty standard input: the default names.
#include "indexer/acindex.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "pc/machine.h"
#include "pc/test_face.h"

namespace {

struct halted {
    int code;
};
[[noreturn]] void throw_halt(int code) {
    throw halted{code};
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Every failed run leaves the earlier board list and ac.idx byte for byte and no file of its own;
// a run that succeeds replaces both. The faults are injected DOS failures, and directories that
// stand where acindex's temporary or backup files would go.
TEST(Acindex, AFailedRunLeavesTheEarlierPair) {
    struct Case {
        const char* what;
        void (*inject)();
        const char* obstacle;  // a directory made under this name first ("" none)
        int exit_code;
        bool replaced;  // the new pair is in place (else the earlier one is, byte for byte)
    };
    const Case cases[] = {
        {"the bulletin cannot be read", [] { pc::test::dos_fail(0x3F, pc::dos_read_fault); }, "",
         acindex_exit_bulletin_unreadable, false},
        {"the board list cannot be created",
         [] { pc::test::dos_fail(0x3C, pc::dos_access_denied); }, "", acindex_exit_output_failed,
         false},
        {"ac.idx cannot be created", [] {}, "acindex.$$i", acindex_exit_output_failed, false},
        {"the disk fills while the board list is written",
         [] { pc::test::dos_disk_full_after(200); }, "", acindex_exit_output_failed, false},
        {"the disk fills at the last write", [] { pc::test::dos_disk_full_after(2 * 164 + 6); }, "",
         acindex_exit_output_failed, false},
        {"the earlier board list cannot step aside",
         [] { pc::test::dos_fail(0x56, pc::dos_access_denied); }, "", acindex_exit_output_failed,
         false},
        {"ac.idx cannot be replaced once the board list is", [] {}, "acindex.$oi",
         acindex_exit_output_failed, false},
        {"no failure", [] {}, "", acindex_exit_done, true},
        {"no failure, a backup left by an earlier run", [] {}, "-acindex.$ob", acindex_exit_done,
         true},
    };
    ASSERT_NE(freopen("/dev/null", "r", stdin), nullptr);  // empty answers: blt1, pcblist.txt
    ASSERT_NE(freopen("/dev/null", "w", stdout), nullptr);
    std::string pattern = (std::filesystem::temp_directory_path() / "acindex_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    std::filesystem::path root = std::filesystem::canonical(pattern);
    setenv("MOS_DRIVE_C", root.c_str(), 1);
    ASSERT_EQ(chdir(root.c_str()), 0);
    pc::test::set_halt_replacement(throw_halt);

    const std::string earlier_list = "earlier board list", earlier_index = "earlier";
    for (const Case& c : cases) {
        for (const auto& entry : std::filesystem::directory_iterator(root))
            std::filesystem::remove_all(entry.path());
        std::ofstream(root / "BLT1", std::ios::binary) << "(212) A\r\nA2\r\n(213) B\r\nB2\r\n";
        std::ofstream(root / "pcblist.txt", std::ios::binary) << earlier_list;
        std::ofstream(root / "ac.idx", std::ios::binary) << earlier_index;
        std::string obstacle = c.obstacle;
        if (!obstacle.empty() && obstacle[0] == '-') {  // a stale file rather than a directory
            obstacle.erase(0, 1);
            std::ofstream(root / obstacle) << "stale";
        } else if (!obstacle.empty()) {
            std::filesystem::create_directory(root / obstacle);
        }
        pc::dos_stop();
        pc::test::dos_reset_faults();
        pc::dos_start();
        c.inject();
        int code = -1;
        try {
            acindex_main();
            code = 0;
        } catch (const halted& h) {
            code = h.code;
        }
        pc::test::dos_reset_faults();
        EXPECT_EQ(code, c.exit_code) << c.what;
        if (c.replaced) {
            EXPECT_EQ(file_bytes(root / "pcblist.txt").size(), 2 * 164u) << c.what;
            EXPECT_EQ(file_bytes(root / "ac.idx").size(), 12u) << c.what;
        } else {
            EXPECT_EQ(file_bytes(root / "pcblist.txt"), earlier_list) << c.what;
            EXPECT_EQ(file_bytes(root / "ac.idx"), earlier_index) << c.what;
        }
        std::set<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(root))
            left.insert(entry.path().filename());
        std::set<std::string> want = {"BLT1", "ac.idx", "pcblist.txt"};
        if (!obstacle.empty() && c.obstacle[0] != '-') want.insert(obstacle);
        EXPECT_EQ(left, want) << c.what;
    }
    pc::dos_stop();
    ASSERT_EQ(chdir("/"), 0);
    std::filesystem::remove_all(root);
}
