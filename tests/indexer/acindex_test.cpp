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
// a run that succeeds replaces both. The faults are injected DOS failures (the replacing renames
// come in the switch's order: the empty index, the board list, the new index, and the earlier
// ac.idx put back), and directories that stand where acindex's temporary files would go. Past
// the point where the earlier pair can come back, ac.idx is left empty, never paired with a
// board list it was not made from.
TEST(Acindex, AFailedRunLeavesTheEarlierPair) {
    enum class left { earlier_pair, new_pair, earlier_list_empty_index, new_list_empty_index };
    struct Case {
        const char* what;
        void (*inject)();
        const char* obstacle;  // a directory made under this name first ("" none); "-name": a file
        bool earlier_index;    // an ac.idx was there before the run
        int exit_code;
        left files;
        const char* kept = "";  // a file of acindex's own left on purpose
    };
    constexpr uint8_t rename = 0x56;
    const Case cases[] = {
        {"the bulletin cannot be read", [] { pc::test::dos_fail(0x3F, pc::dos_read_fault); }, "",
         true, acindex_exit_bulletin_unreadable, left::earlier_pair},
        {"the board list cannot be created",
         [] { pc::test::dos_fail(0x3C, pc::dos_access_denied); }, "", true,
         acindex_exit_output_failed, left::earlier_pair},
        {"ac.idx cannot be created", [] {}, "acindex.$$i", true, acindex_exit_output_failed,
         left::earlier_pair},
        {"the disk fills while the board list is written",
         [] { pc::test::dos_disk_full_after(200); }, "", true, acindex_exit_output_failed,
         left::earlier_pair},
        {"the disk fills at the last write", [] { pc::test::dos_disk_full_after(2 * 164 + 6); }, "",
         true, acindex_exit_output_failed, left::earlier_pair},
        {"ac.idx cannot be committed", [] { pc::test::dos_fail(0x68, pc::dos_write_fault); }, "",
         true, acindex_exit_output_failed, left::earlier_pair},
        {"the board list cannot be committed",
         [] { pc::test::dos_fail(0x68, pc::dos_write_fault, 1, 1); }, "", true,
         acindex_exit_output_failed, left::earlier_pair},
        {"the empty index cannot be made", [] {}, "acindex.$$e", true, acindex_exit_output_failed,
         left::earlier_pair},
        {"ac.idx cannot be emptied", [] { pc::test::dos_fail(rename, pc::dos_access_denied); }, "",
         true, acindex_exit_output_failed, left::earlier_pair},
        {"the board list cannot take its place",
         [] { pc::test::dos_fail(rename, pc::dos_access_denied, 1, 1); }, "", true,
         acindex_exit_output_failed, left::earlier_pair},
        {"the board list cannot take its place, no ac.idx before",
         [] { pc::test::dos_fail(rename, pc::dos_access_denied, 1, 1); }, "", false,
         acindex_exit_output_failed, left::earlier_pair},
        {"the board list cannot take its place, no copy of ac.idx",
         [] { pc::test::dos_fail(rename, pc::dos_access_denied, 1, 1); }, "acindex.$oi", true,
         acindex_exit_output_failed, left::earlier_list_empty_index},
        {"the board list cannot take its place nor ac.idx come back",
         [] { pc::test::dos_fail(rename, pc::dos_access_denied, 2, 1); }, "", true,
         acindex_exit_output_failed, left::earlier_list_empty_index, "acindex.$oi"},
        {"the new ac.idx cannot take its place",
         [] { pc::test::dos_fail(rename, pc::dos_access_denied, 1, 2); }, "", true,
         acindex_exit_output_failed, left::new_list_empty_index},
        {"no failure", [] {}, "", true, acindex_exit_done, left::new_pair},
        {"no failure, no ac.idx before", [] {}, "", false, acindex_exit_done, left::new_pair},
        {"no failure, temporaries left by a run cut short", [] {}, "-acindex.$$b", true,
         acindex_exit_done, left::new_pair},
        {"no failure, an empty index left by a run cut short", [] {}, "-acindex.$$e", true,
         acindex_exit_done, left::new_pair},
        {"no failure, a copy left by a run cut short", [] {}, "-acindex.$oi", true,
         acindex_exit_done, left::new_pair},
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
        if (c.earlier_index) std::ofstream(root / "ac.idx", std::ios::binary) << earlier_index;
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
        const std::string list = file_bytes(root / "pcblist.txt");
        const bool new_list = c.files == left::new_pair || c.files == left::new_list_empty_index;
        if (new_list) {
            EXPECT_EQ(list.size(), 2 * 164u) << c.what;
        } else {
            EXPECT_EQ(list, earlier_list) << c.what;
        }
        const bool index_there = std::filesystem::exists(root / "ac.idx");
        switch (c.files) {
            case left::new_pair:
                EXPECT_EQ(file_bytes(root / "ac.idx").size(), 12u) << c.what;
                break;
            case left::earlier_pair:
                EXPECT_EQ(index_there, c.earlier_index) << c.what;
                if (c.earlier_index) {
                    EXPECT_EQ(file_bytes(root / "ac.idx"), earlier_index) << c.what;
                }
                break;
            case left::earlier_list_empty_index:
            case left::new_list_empty_index:
                EXPECT_TRUE(index_there) << c.what;
                EXPECT_EQ(file_bytes(root / "ac.idx"), "") << c.what;
                break;
        }
        std::set<std::string> left_there;
        for (const auto& entry : std::filesystem::directory_iterator(root))
            left_there.insert(entry.path().filename());
        std::set<std::string> want = {"BLT1", "pcblist.txt"};
        if (index_there) want.insert("ac.idx");
        if (!obstacle.empty() && c.obstacle[0] != '-') want.insert(obstacle);
        if (*c.kept) {
            want.insert(c.kept);
            EXPECT_EQ(file_bytes(root / c.kept), earlier_index) << c.what;
        }
        EXPECT_EQ(left_there, want) << c.what;
    }
    pc::dos_stop();
    ASSERT_EQ(chdir("/"), 0);
    std::filesystem::remove_all(root);
}
