// The door's file names, and copy and move: blocks larger than one DOS memory block, the full
// disk and the failed read that leave no partial copy behind, a rename on one drive that renews
// the time stamp, and the copy and delete across two drives.
#include "kit/core/door_files.h"

#include <stdlib.h>

#include <filesystem>

#include "endings_fixture.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/user_record.h"
#include "kit/services/heap_strings.h"

namespace {

using core_test::local_console;

class DoorFilesTest : public endings_test::EndingsTest {
  protected:
    void TearDown() override {
        unsetenv("MOS_DRIVE_D");  // second_drive's directory goes with this test's scratch directory
        EndingsTest::TearDown();
    }
    // Bytes 0..255 over and over, `n` of them: any block copied twice or dropped shows.
    static std::string pattern_bytes(size_t n) {
        std::string bytes(n, '\0');
        for (size_t i = 0; i < n; ++i) bytes[i] = char((i * 7 + i / 256) & 0xFF);
        return bytes;
    }
    void make_old(const std::string& name) {
        std::filesystem::last_write_time(dir / name, std::filesystem::file_time_type::clock::now() -
                                                         std::chrono::hours(24 * 400));
    }
    // Drive D: on a directory of its own; the machine reads its drives when it starts.
    void second_drive() {
        std::filesystem::create_directory(dir / "other");
        setenv("MOS_DRIVE_D", (dir / "other").c_str(), 1);
        pc::machine_stop();
        pc::machine_start();
        pc::test::clock_set_stepped(core_test::at(2026, 12, 23, 10, 0));
    }
    std::chrono::seconds age(const std::string& name) {
        return std::chrono::duration_cast<std::chrono::seconds>(
            std::filesystem::file_time_type::clock::now() -
            std::filesystem::last_write_time(dir / name));
    }
};

TEST_F(DoorFilesTest, NamesFromTheFileNumberTheArchiveAndTheNode) {
    struct Case {
        uint8_t file_number;
        const char* extension;
        bool network;
        const char* node;
        const char* scratch;
        const char* debug_name;
    } cases[] = {
        {0, ".ZIP", false, "3", "0.ZIP", "DEBUG.OUT"},
        {17, ".ARC", true, "3", "17.ARC", "DEBUG3.OUT"},
        {255, ".ZIP", true, "12", "255.ZIP", "DEBUG12.OUT"},
    };
    for (const Case& c : cases) {
        user_record[file_number_offset] = c.file_number;
        pcboard_setup.archive_extension = c.extension;
        pcboard_setup.network = c.network;
        savestr(pcboard_setup.node_number, c.node);
        make_door_file_names();
        EXPECT_EQ(scratch_file_name.view(), c.scratch);
        EXPECT_EQ(mail_file_name.view(), c.scratch);
        EXPECT_EQ(result_file_path.view(), "\\$DOOR.RES");
        EXPECT_EQ(debug_log_name.view(), c.debug_name);
    }
}

TEST_F(DoorFilesTest, CopyMovesEveryBlock) {
    // Sizes around the 61440-byte block: empty, one byte, exactly one block, one block and a bit.
    for (size_t size : {size_t(0), size_t(1), size_t(61440), size_t(130001)}) {
        std::string bytes = pattern_bytes(size);
        put_file("SRC.DAT", bytes);
        EXPECT_TRUE(copy_file("C:\\SRC.DAT", "C:\\PCB\\DST.DAT")) << size;
        EXPECT_TRUE(file_bytes("PCB/DST.DAT") == bytes) << size;
        EXPECT_TRUE(file_bytes("SRC.DAT") == bytes) << size;
    }
    EXPECT_EQ(local_console, "");
}

TEST_F(DoorFilesTest, AFailedCopyLeavesNoPartialTarget) {
    std::string sorry = endings_test::entry("      Sorry, no disk space for C:\\DST.DAT");
    struct Case {
        const char* name;
        void (*fault)();
        bool told;    // "Sorry, no disk space for " shown
        bool logged;  // and it reached the caller log (not when the disk stays full)
    } cases[] = {
        {"a short write in the second block", [] { pc::test::dos_disk_full_after(70000); }, true,
         false},
        {"a short first write", [] { pc::test::dos_short_write(1000); }, true, true},
        {"nothing written at all", [] { pc::test::dos_disk_full_after(0); }, true, false},
        {"the second read refused", [] { pc::test::dos_fail(0x3F, 5, 2); }, false, false},
    };
    for (const Case& c : cases) {
        put_file("SRC.DAT", pattern_bytes(130001));
        put_file("CALLER", "");
        received.clear();
        c.fault();
        EXPECT_FALSE(copy_file("C:\\SRC.DAT", "C:\\DST.DAT")) << c.name;
        pc::test::dos_reset_faults();
        EXPECT_FALSE(file_there("DST.DAT")) << c.name;
        EXPECT_EQ(file_bytes("SRC.DAT").size(), 130001u) << c.name;
        EXPECT_EQ(caller_got(), c.told ? "Sorry, no disk space for C:\\DST.DAT\r\n" : "") << c.name;
        EXPECT_EQ(caller_log(), c.logged ? sorry : "") << c.name;
    }
}

TEST_F(DoorFilesTest, CopyOfAMissingSourceCreatesNothing) {
    EXPECT_FALSE(copy_file("C:\\NONE.DAT", "C:\\DST.DAT"));
    EXPECT_FALSE(file_there("DST.DAT"));
}

TEST_F(DoorFilesTest, MoveOnOneDriveRenamesAndRenewsTheTimeStamp) {
    put_file("PCB/EVENT.SYS", "@echo event\r\n");
    make_old("PCB/EVENT.SYS");
    move_file("C:\\PCB\\EVENT.SYS", "C:\\PCB\\EVENT.BAT");
    EXPECT_FALSE(file_there("PCB/EVENT.SYS"));
    EXPECT_EQ(file_bytes("PCB/EVENT.BAT"), "@echo event\r\n");
    EXPECT_LT(age("PCB/EVENT.BAT"), std::chrono::seconds(3600));

    put_file("EMPTY", "");  // nothing to write back: renamed, stamp as it was, no harm done
    move_file("C:\\EMPTY", "C:\\EMPTY.NEW");
    EXPECT_TRUE(file_there("EMPTY.NEW"));
    EXPECT_FALSE(file_there("EMPTY"));
}

TEST_F(DoorFilesTest, MoveAcrossDrivesCopiesAndDeletes) {
    second_drive();
    std::string bytes = pattern_bytes(70000);
    put_file("PCB/EVENT.SYS", bytes);
    move_file("C:\\PCB\\EVENT.SYS", "D:\\EVENT.BAT");
    EXPECT_FALSE(file_there("PCB/EVENT.SYS"));
    EXPECT_TRUE(file_bytes("other/EVENT.BAT") == bytes);

    // A target that exists is not renamed over: it is replaced by the copy.
    put_file("PCB/EVENT.SYS", "new\r\n");
    put_file("PCB/EVENT.BAT", "old\r\n");
    move_file("C:\\PCB\\EVENT.SYS", "C:\\PCB\\EVENT.BAT");
    EXPECT_EQ(file_bytes("PCB/EVENT.BAT"), "new\r\n");
    EXPECT_FALSE(file_there("PCB/EVENT.SYS"));
}

TEST_F(DoorFilesTest, AMoveWhoseCopyFailsKeepsTheOriginal) {
    second_drive();
    put_file("PCB/EVENT.SYS", pattern_bytes(70000));
    pc::test::dos_disk_full_after(100);
    move_file("C:\\PCB\\EVENT.SYS", "D:\\EVENT.BAT");
    pc::test::dos_reset_faults();
    EXPECT_EQ(file_bytes("PCB/EVENT.SYS").size(), 70000u);
    EXPECT_FALSE(file_there("other/EVENT.BAT"));
}

}  // namespace
