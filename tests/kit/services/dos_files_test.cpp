// The DOS file layer on the machine: report lines, the five open attempts, seeks, the append
// position over an end-of-file mark, and DOS memory blocks.
#include "kit/services/dos_files.h"

#include <string>

#include "services_fixture.h"

namespace {

using services_test::HaltedWith;
using services_test::local_console;

// Checks the DOS file layer from three sides: what a call returns, which bytes end up in the
// scratch directory, and what exact text lands on the captured console. Injected faults make
// chosen DOS functions fail, so error paths run against files that really exist. The console, the
// injected faults and the last stored file name are shared between calls, so a test that checks
// several steps clears the console or resets the faults between them. Fatal memory errors arrive
// as a HaltedWith exception carrying the exit code.
class DosFiles : public services_test::MachineTest {};

// The spaces at both ends and the CR LF belong to the line, because callers compare the whole
// console text.
std::string report(const std::string& word, const std::string& name) {
    return " DOS error [" + word + "] on file [" + name + "] \r\n";
}

TEST_F(DosFiles, ErrorWords) {
    // Codes 2 to 5 have words of their own; 32 and 18 show the fallback, which is the code in
    // decimal.
    const std::pair<uint16_t, const char*> words[] = {
        {2, "file not found"}, {3, "dir not found"}, {4, "too many open files"},
        {5, "access denied"},  {32, "32"},           {18, "18"},
    };
    for (auto [code, word] : words) EXPECT_EQ(dos_error_word(code).view(), word) << code;
}

TEST_F(DosFiles, OpenAttemptsAndReportLines) {
    // The file exists, so an open of it fails only while injected refusals last.
    put_file("LOCKED.DAT", "x");
    struct Case {
        const char* what;
        const char* name;
        int refusals;  // injected error 5 on function 3Dh
        bool opens;
        int report_lines;
    } cases[] = {
        {"missing file: no attempt, no report", "MISSING.DAT", 0, false, 0},
        {"refused five times", "LOCKED.DAT", 5, false, 5},
        {"refused four times, then opened", "LOCKED.DAT", 4, true, 4},
        {"opened at once, any case", "locked.dat", 0, true, 0},
    };
    for (const auto& c : cases) {
        local_console.clear();
        // Drops refusals a former case left unused, so that each case starts with its own count.
        pc::test::dos_reset_faults();
        // Five refusals with no handle and five report lines prove the limit: a sixth attempt
        // would have found the file open to it. With four refusals the fifth attempt succeeds.
        if (c.refusals) pc::test::dos_fail(0x3D, pc::dos_access_denied, c.refusals);
        dos_handle h = dos_open(c.name, 2);
        EXPECT_EQ(h != no_handle, c.opens) << c.what;
        std::string expected;
        // One line per refused attempt, with the name as the caller gave it.
        for (int i = 0; i < c.report_lines; ++i) expected += report("access denied", c.name);
        EXPECT_EQ(local_console, expected) << c.what;
        if (h != no_handle) dos_close(h);
    }
}

TEST_F(DosFiles, OtherErrorsReportTheirCodeAndTheStoredName) {
    pc::test::dos_fail(0x3C, pc::dos_sharing_violation);
    EXPECT_EQ(dos_create("NEW.DAT"), no_handle);
    EXPECT_EQ(local_console, report("32", "NEW.DAT"));
    EXPECT_EQ(dos_call_record.ax, 0xFFFF);

    // A handle operation leaves the name alone: the report shows the name last stored.
    local_console.clear();
    uint8_t byte;
    // Handle 15 was not opened here, so the read gives -1 and the console shows code 6, which has
    // no word.
    EXPECT_EQ(dos_read(15, &byte, 1), -1);
    EXPECT_EQ(local_console, report("6", "NEW.DAT"));

    // Closing, deleting and the existence test never report.
    local_console.clear();
    // Both calls meet an error, a bad handle and a missing file, and must still leave the console
    // empty.
    dos_close(15);
    dos_delete("NOSUCH.DAT");
    EXPECT_FALSE(dos_exists("NOSUCH.DAT"));
    EXPECT_EQ(local_console, "");
}

TEST_F(DosFiles, NamesAreTrimmedAndCut) {
    // Trailing spaces and tabs go first; a name with nothing left becomes "Nul"; a longer one
    // keeps 64 characters, so 70 are cut to 64.
    const std::pair<std::string, std::string> names[] = {
        {"USERS  \t", "USERS"},
        {"   ", "Nul"},
        {"", "Nul"},
        {std::string(70, 'N'), std::string(64, 'N')},
    };
    for (const auto& [given, stored] : names) {
        set_dos_name(given);
        EXPECT_EQ(current_file_name.view(), stored) << given;
    }
    // A name of only spaces is the null device: it opens, and takes writes.
    dos_handle nul = dos_open("    ", 1);
    ASSERT_NE(nul, no_handle);
    EXPECT_EQ(dos_write(nul, "abc", 3), 3);
    dos_close(nul);
}

TEST_F(DosFiles, ReadWriteAndSeek) {
    dos_handle h = dos_create("RECORDS.DAT");
    ASSERT_NE(h, no_handle);
    EXPECT_EQ(dos_write(h, "AAAABBBBCCCC", 12), 12);
    // 2 * 4 = 8, counting records from zero, which is the start of "CCCC".
    EXPECT_EQ(dos_seek_record(h, 2, 4, 0), 8);
    EXPECT_EQ(dos_position(), 8);
    char got[4] = {};
    EXPECT_EQ(dos_read(h, got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "CCCC");
    // The read moved the position from 8 to 12, and 12 - 8 = 4 is the start of "BBBB".
    EXPECT_EQ(dos_seek(h, -8, 1), 4);
    EXPECT_EQ(dos_read(h, got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "BBBB");
    // Origin 2 counts from the end: 12 - 1 = 11. One byte is left there, so asking for four gives
    // 1, and the next read gives 0 without a report.
    EXPECT_EQ(dos_seek(h, -1, 2), 11);
    EXPECT_EQ(dos_read(h, got, 4), 1);
    EXPECT_EQ(dos_read(h, got, 4), 0);
    dos_close(h);
    EXPECT_EQ(local_console, "");

    // An existing file is emptied by create; delete removes it.
    h = dos_create("records.dat");
    ASSERT_NE(h, no_handle);
    dos_close(h);
    EXPECT_EQ(file_bytes("RECORDS.DAT"), "");
    dos_delete("RECORDS.DAT");
    EXPECT_FALSE(file_there("RECORDS.DAT"));
}

TEST_F(DosFiles, AppendPositionOverTheEndOfFileMark) {
    const std::string block(128, 'b');
    struct Case {
        const char* what;
        // The literals are split after \x1a because a following letter such as c would be read as
        // part of the hex escape.
        std::string before;
        std::string after;  // once "XY" is written at the position found
    } cases[] = {
        {"empty file", "", "XY"},
        {"no mark", "abc", "abcXY"},
        {"mark at the end", "abc\x1a", "abcXY"},
        {"first mark of the last record", "ab\x1a" "c\x1a", "abXY\x1a"},
        {"mark in the second record", block + "cd\x1a" "ef", block + "cdXY"},
        {"mark only in an earlier record", std::string("a\x1a") + block, std::string("a\x1a") + block + "XY"},
        {"full last record, no mark", block + block, block + block + "XY"},
    };
    for (const auto& c : cases) {
        put_file("LOG.TXT", c.before);
        dos_handle h = dos_open("LOG.TXT", 2);
        ASSERT_NE(h, no_handle) << c.what;
        // Only the last 128-byte record is searched. In 128 + "cd" the mark is at 130, so writing
        // starts there; in "a", mark, 128 bytes the last record is just bytes 128 and 129, so the
        // early mark is passed over and writing starts at 130.
        dos_seek_eof_mark(h);
        EXPECT_EQ(dos_write(h, "XY", 2), 2) << c.what;
        dos_close(h);
        std::string got = file_bytes("LOG.TXT");
        // Bytes past the written ones stay as they were: compare what the append made.
        EXPECT_EQ(got.substr(0, c.after.size()), c.after) << c.what;
    }
}

TEST_F(DosFiles, MemoryBlocks) {
    pc::FarPtr block;
    dos_getmem(block, 8704);
    // 8704 / 16 = 544 paragraphs exactly.
    EXPECT_EQ(pc::test::dos_memory_last_request_paragraphs(), 544);
    EXPECT_FALSE(block.is_null());
    EXPECT_EQ(block.offset, 0);
    ASSERT_NE(pc::linear(block), nullptr);
    dos_freemem(block);
    EXPECT_TRUE(block.is_null());
    dos_freemem(block);  // a null pointer: nothing happens

    pc::FarPtr big;
    dos_getmem(big, 65535);  // (65535 + 15) / 16 without a 16-bit wrap
    // 65550 / 16 = 4096; a sum wrapped to 16 bits would be 14 and ask for 0 paragraphs.
    EXPECT_EQ(pc::test::dos_memory_last_request_paragraphs(), 4096);
    dos_freemem(big);
    EXPECT_EQ(local_console, "");
}

TEST_F(DosFiles, MemoryFailuresEndWithExitCode99) {
    pc::test::dos_memory_set_size(4096);
    pc::FarPtr block;
    try {
        dos_getmem(block, 61440);
        // Reached only if the call comes back, which callers must be able to rule out after a
        // failed allocation.
        ADD_FAILURE() << "dos_getmem returned";
    } catch (const HaltedWith& h) {
        EXPECT_EQ(h.code, 99);
    }
    EXPECT_EQ(local_console, "dos_getmem: can't allocate 61440 bytes.\r\n");

    local_console.clear();
    // This segment did not come from dos_getmem, so releasing it must fail.
    pc::FarPtr bogus{0x1234, 0};
    try {
        dos_freemem(bogus);
        ADD_FAILURE() << "dos_freemem returned";
    } catch (const HaltedWith& h) {
        EXPECT_EQ(h.code, 99);
    }
    EXPECT_EQ(local_console, "dos_freemem: dispose failure\r\n");
}

}  // namespace
