// PCBOARD.SYS: the read with its validity check and the $DOOR.BAT rule, the derived state, the
// write-backs that keep every byte not interpreted (the tail of longer files included), the
// log-off blanking and the image of a local run.
#include "kit/core/pcboard_sys.h"

#include "core_fixture.h"
#include "kit/core/pcboard_setup.h"

namespace {

using core_test::halt_code_of;
using core_test::local_console;
using core_test::sys_image;

class PcboardSysTest : public core_test::MachineTest {
protected:
    void read_file(const std::string& bytes) {
        put_file("PCB/PCBOARD.SYS", bytes);
        read_pcboard_sys();
    }
};

const char rejected[] = "User not logged in or Invalid PCBOARD.SYS!\r\n";

TEST_F(PcboardSysTest, NoCallerIsRejectedAndDoorBatGoesByModeLetter) {
    struct Case {
        const char* what;
        std::string file;
        char mode;
        bool door_bat_deleted;
    };
    const Case cases[] = {
        {"blank name", sys_image({{84, " OHN DOE"}}), '-', true},
        {"control name", sys_image({{84, "\x01JOHN"}}), 'N', true},
        {"record two spaces", sys_image({{23, "  "}}), 'R', true},
        {"record -1", sys_image({{23, "-1"}}), 'G', false},
        {"empty file", "", 'K', false},
        {"record -1, letter -", sys_image({{23, "-1"}}), '-', true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_file("PCB/$DOOR.BAT", "acdoor\r\n");
        mode_letter = c.mode;
        local_console.clear();
        uint64_t start = pc::clock_elapsed_ms();
        EXPECT_EQ(halt_code_of([&] { read_file(c.file); }), 0);
        EXPECT_GE(pc::clock_elapsed_ms() - start, 2000u);
        EXPECT_NE(local_console.find(rejected), std::string::npos) << local_console;
        EXPECT_EQ(file_there("PCB/$DOOR.BAT"), !c.door_bat_deleted);
    }
}

TEST_F(PcboardSysTest, CallerStateFromTheImage) {
    struct Case {
        core_test::image_fields fields;
        bool local;
        const char* connect;
        bool graphics;
        const char* first;
        const char* language;
    };
    const Case cases[] = {
        {{{18, "2400 "}}, false, "2400", true, "JOHN", ".SPA"},
        {{{18, "Local"}, {11, "N"}}, true, "Local", false, "JOHN", ".SPA"},
        {{{18, "L    "}, {11, "7"}, {25, "MARY ANN\x01     "}}, true, "L", false, "MARY ANN", ".SPA"},
        {{{18, "14400"}, {80, "    "}, {25, std::string(15, 'X')}}, false, "14400", true, "XXXXXXXXXXXXXXX", ""},
        // The record number is any two bytes but "  " and "-1", "1-" included.
        {{{23, "1-"}}, false, "2400", true, "JOHN", ".SPA"},
    };
    for (const Case& c : cases) {
        read_file(sys_image(c.fields));
        EXPECT_EQ(local_login, c.local);
        EXPECT_EQ(connect_text, c.connect);
        EXPECT_EQ(graphics_mode, c.graphics);
        EXPECT_EQ(first_name, c.first);
        EXPECT_EQ(language_ext, c.language);
    }
    EXPECT_EQ(user_record_number(), 0x2D31);  // "1-" little-endian
    EXPECT_EQ(local_console, "");
}

TEST_F(PcboardSysTest, WriteBackKeepsEveryByte) {
    // Every byte distinct from its neighbours, so that a shifted or lost byte shows. A file of any
    // length that describes a caller is taken: the longest ones are neither turned away (which
    // would also delete $DOOR.BAT) nor cut at the write-back.
    mode_letter = '-';
    for (size_t length : {128u, 144u, 148u, 4096u, 4097u, 5000u, 70000u}) {
        SCOPED_TRACE(length);
        std::string file(length, ' ');
        for (size_t i = 0; i < length; ++i) file[i] = char(33 + (i * 7) % 200);
        file.replace(23, 2, std::string("\x02\x00", 2));  // a caller: record 2, name not blank
        put_file("PCB/$DOOR.BAT", "acdoor\r\n");
        local_console.clear();
        EXPECT_EQ(halt_code_of([&] { read_file(file); }), -1);
        EXPECT_EQ(local_console, "");
        EXPECT_TRUE(file_there("PCB/$DOOR.BAT"));
        EXPECT_EQ(user_record_number(), 2);
        set_sys_word(minutes_left_field_offset, 42);
        write_pcboard_sys();
        file.replace(minutes_left_field_offset, 2, std::string("\x2A\x00", 2));
        EXPECT_EQ(file_bytes("PCB/PCBOARD.SYS"), file);

        read_file(file);
        write_pcboard_sys_logoff();
        std::string blanked = file;
        blanked.replace(9, 119, std::string(119, ' '));  // 0 to 8 and the tail stay
        EXPECT_EQ(file_bytes("PCB/PCBOARD.SYS"), blanked);
    }
}

// The write-back replaces the file whole: a failure at any later step leaves the old file as it
// was and no temporary file behind. A temporary that cannot be made (the node directory takes no
// new file) has the file written in place instead, with a warning line, unless the file cannot be
// opened for writing either.
TEST_F(PcboardSysTest, FailedWriteBackLeavesTheOldFileWhole) {
    struct Case {
        const char* step;
        uint8_t function;  // the DOS call that fails; 0 none (a short write: a full disk)
        uint8_t also;      // a second call that fails, 0 none
        bool short_write;
        bool written;
        const char* line;  // what the local console shows
    };
    const char temporary_refused[] = " DOS error [access denied] on file [C:\\PCB\\PCBOARD.$$$] \r\n";
    const char file_refused[] = " DOS error [access denied] on file [C:\\PCB\\PCBOARD.SYS] \r\n";
    const Case cases[] = {
        {"all steps", 0, 0, false, true, ""},
        {"create", 0x3C, 0, false, true,
         "Warning: DOS error [access denied] on file [C:\\PCB\\PCBOARD.$$$]: "
         "C:\\PCB\\PCBOARD.SYS written in place!\r\n"},
        {"create and open", 0x3C, 0x3D, false, false, temporary_refused},
        {"create, then the write in place", 0x3C, 0x40, false, false, file_refused},
        {"write", 0x40, 0, false, false, temporary_refused},
        {"full disk", 0, 0, true, false, ""},
        {"commit", 0x68, 0, false, false, temporary_refused},
        {"rename", 0x56, 0, false, false, file_refused},
    };
    const std::string image = sys_image();
    std::string blanked = image;
    blanked.replace(9, 119, std::string(119, ' '));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        read_file(image);
        pc::test::dos_reset_faults();
        if (c.function != 0) pc::test::dos_fail(c.function, pc::dos_access_denied, 1);
        if (c.also != 0) pc::test::dos_fail(c.also, pc::dos_access_denied, 1);
        if (c.short_write) pc::test::dos_short_write(100);
        local_console.clear();
        write_pcboard_sys_logoff();
        pc::test::dos_reset_faults();
        EXPECT_EQ(file_bytes("PCB/PCBOARD.SYS"), c.written ? blanked : image);
        EXPECT_FALSE(file_there("PCB/PCBOARD.$$$"));
        EXPECT_EQ(local_console, c.line);
    }
    // In place, the file is cut after the image: bytes a longer file held meanwhile are gone.
    read_file(image);
    put_file("PCB/PCBOARD.SYS", image + std::string(40, 'x'));
    pc::test::dos_fail(0x3C, pc::dos_access_denied, 1);
    write_pcboard_sys_logoff();
    pc::test::dos_reset_faults();
    EXPECT_EQ(file_bytes("PCB/PCBOARD.SYS"), blanked);
}

TEST_F(PcboardSysTest, ShortFileWarnsAndKeepsTheInitialBytes) {
    const std::string image = sys_image();
    read_file(image.substr(0, 100));
    EXPECT_EQ(local_console, "Warning: PCBOARD.SYS has only 100 of 128 bytes!\r\n");
    write_pcboard_sys();
    std::string expected = image.substr(0, 100) + std::string(28, ' ');
    EXPECT_EQ(file_bytes("PCB/PCBOARD.SYS"), expected);
}

TEST_F(PcboardSysTest, MissingFileIsFatal) {
    EXPECT_EQ(halt_code_of([] { read_pcboard_sys(); }), 99);
    EXPECT_EQ(fatal_message(), "Error: Can't open: C:\\PCB\\PCBOARD.SYS");
}

TEST_F(PcboardSysTest, PathsAndInitialImage) {
    const std::pair<const char*, const char*> dirs[] = {{"C:\\PCB", "C:\\PCB\\"}, {"C:\\PCB\\", "C:\\PCB\\"}, {"C:", "C:\\"}};
    for (const auto& [dir, prefix] : dirs) {
        system_dir = dir;
        make_pcboard_sys_paths();
        EXPECT_EQ(pcboard_sys_path, std::string(prefix) + "PCBOARD.SYS");
        EXPECT_EQ(door_bat_path, std::string(prefix) + "$DOOR.BAT");
    }
    std::string expected(128, ' ');
    expected.replace(0, 2, "-1").replace(13, 5, "19200").replace(18, 5, "Local");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pcboard_sys), 128), expected);
}

TEST_F(PcboardSysTest, LocalImage) {
    pc::test::clock_set_stepped(core_test::at(2026, 12, 23, 9, 5));
    fill_local_pcboard_sys();
    EXPECT_EQ(connect_text, "Local");
    EXPECT_EQ(user_name, "SYSOP");
    EXPECT_EQ(first_name, "SYSOP");
    EXPECT_EQ(sys_text(login_time_text_offset, 5), "09:05");
    EXPECT_EQ(sys_text(caller_alarm_flag_offset, 2), "-1");
    EXPECT_EQ(user_record_number(), 1);
    EXPECT_EQ(login_minute(), 9 * 60 + 5);
    EXPECT_EQ(time_allowed(), 120);
    EXPECT_EQ(time_used_adjust(), 0);
    EXPECT_EQ(conference_add_time(), 0);
    EXPECT_EQ(credit_minutes(), 0);
    EXPECT_EQ(graphics_code(), 'N');
    EXPECT_FALSE(graphics_mode);
    EXPECT_TRUE(local_login);

    for (bool graphics : {false, true}) {
        pcboard_setup.local_graphics = graphics;
        user_record[last_conference_offset] = 7;
        fill_local_pcboard_sys();
        complete_local_pcboard_sys();
        EXPECT_EQ(graphics_code(), graphics ? 'Y' : 'N');
        EXPECT_EQ(graphics_mode, graphics);
        EXPECT_EQ(conference(), 7);
    }
}

}  // namespace
