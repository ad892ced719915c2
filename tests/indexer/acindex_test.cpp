// acindex's whole run on the machine, with DOS failures injected where no outside file can make
// them happen. Both answers come from an empty standard input: the default names.
#include "indexer/acindex.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

TEST(Acindex, DosFailuresEndWithTheirExitCodes) {
    struct Case {
        const char* what;
        void (*inject)();
        int exit_code;
        size_t board_list_bytes;  // what the board list holds afterwards
        const char* index_bytes;  // "earlier" when ac.idx must be as it was
    };
    const Case cases[] = {
        {"the bulletin cannot be read", [] { pc::test::dos_fail(0x3F, pc::dos_read_fault); },
         acindex_exit_bulletin_unreadable, 0, ""},
        {"the board list cannot be created",
         [] { pc::test::dos_fail(0x3C, pc::dos_access_denied); }, acindex_exit_output_failed, 5,
         "earlier"},
        {"the disk fills while the board list is written",
         [] { pc::test::dos_disk_full_after(12 + 200); }, acindex_exit_output_failed, 200, nullptr},
        {"no failure", [] {}, acindex_exit_done, 2 * 164, nullptr},
    };
    ASSERT_NE(freopen("/dev/null", "r", stdin), nullptr);  // empty answers: blt1, pcblist.txt
    ASSERT_NE(freopen("/dev/null", "w", stdout), nullptr);
    char pattern[] = "/tmp/acindex_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::filesystem::path root = std::filesystem::canonical(pattern);
    setenv("MOS_DRIVE_C", root.c_str(), 1);
    ASSERT_EQ(chdir(root.c_str()), 0);
    pc::test::set_halt_replacement(throw_halt);

    for (const Case& c : cases) {
        std::ofstream(root / "BLT1", std::ios::binary) << "(212) A\r\nA2\r\n(213) B\r\nB2\r\n";
        std::ofstream(root / "pcblist.txt", std::ios::binary) << "board";
        std::ofstream(root / "ac.idx", std::ios::binary) << "earlier";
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
        EXPECT_EQ(code, c.exit_code) << c.what;
        EXPECT_EQ(file_bytes(root / "pcblist.txt").size(), c.board_list_bytes) << c.what;
        if (c.index_bytes != nullptr)
            EXPECT_EQ(file_bytes(root / "ac.idx"), c.index_bytes) << c.what;
        else
            EXPECT_EQ(file_bytes(root / "ac.idx").size(), 12u) << c.what;
    }
    pc::dos_stop();
    pc::test::dos_reset_faults();
    ASSERT_EQ(chdir("/"), 0);
    std::filesystem::remove_all(root);
}
