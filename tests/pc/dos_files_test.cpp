// The DOS file functions on a scratch drive C:: error codes, handles, seeks, short writes,
// devices, find first, rename and delete, record locks.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <vector>

#include "dos_fixture.h"

namespace {

using dos_fixture::DosTest;
using dos_fixture::Result;

// Drives int 21h through the fixture's calls and checks the carry, AX and the bytes that end up in
// the host directory behind C:. Cases mostly sit in tables walked in order, and a row may depend
// on what earlier rows left behind, such as a handle's position or a name already renamed. An
// error of 0 in a row means the call must succeed; AX is compared with an error code where one is
// expected. Test files are prepared and inspected from the host side, so the DOS calls are not
// used to judge their own results.
struct Rename {
    const char* from;
    const char* to;
    uint16_t error;  // 0 renamed
};

// Renames each case in order with int 21h function `ax` (56h with AL 00h or 01h).
template <size_t n>
void expect_renames(uint16_t ax, const Rename (&renames)[n]) {
    for (const Rename& c : renames) {
        pc::Regs r;
        r.ax = ax;
        // The register field takes a non-const pointer, but the names are string literals, so the
        // call may only read them.
        r.ds_dx = const_cast<char*>(c.from);
        r.es_bx = const_cast<char*>(c.to);
        pc::int21(r);
        EXPECT_EQ(r.carry, c.error != 0) << c.from << " -> " << c.to;
        if (c.error != 0) {
            EXPECT_EQ(r.ax, c.error) << c.from << " -> " << c.to;
        }
    }
}

TEST_F(DosTest, OpenAndCreateErrors) {
    // put also makes the directory SUB, and the file in it lets SUB\FILE.TXT\X run into a file
    // halfway along a path.
    put("SUB/FILE.TXT", "x");
    std::filesystem::create_directory(host("DIR"));
    put("LOCKED.TXT", "x");
    chmod(host("LOCKED.TXT").c_str(), 0444);
    struct Case {
        const char* name;
        // AL of 3Dh holds the access in its low bits and the sharing mode in bits 4 to 6: 43h is
        // mode 4 with access 3, 70h is mode 7 with access 0.
        uint16_t ax;  // 3Dxx open, 3C00 create
        uint16_t error;
    } cases[] = {
        {"MISSING.TXT", 0x3D40, pc::dos_file_not_found},
        {"NOWHERE\\FILE.TXT", 0x3D40, pc::dos_path_not_found},
        {"SUB\\FILE.TXT\\X", 0x3D40, pc::dos_path_not_found},  // a file on the way
        {"NOWHERE\\NEW.TXT", 0x3C00, pc::dos_path_not_found},
        {"DIR", 0x3D40, pc::dos_access_denied},
        {"DIR", 0x3C00, pc::dos_access_denied},
        {"C:\\", 0x3D40, pc::dos_access_denied},
        {"SUB\\FILE.TXT", 0x3D43, pc::dos_invalid_access},  // access 3
        {"SUB\\FILE.TXT", 0x3D70, pc::dos_invalid_access},  // sharing mode 7
        {"", 0x3D40, pc::dos_file_not_found},
    };
    for (const Case& c : cases) {
        Result got = call(c.ax, c.name);
        EXPECT_TRUE(got.carry) << c.name;
        EXPECT_EQ(got.ax, c.error) << c.name << " " << std::hex << c.ax;
    }
    if (geteuid() != 0) {  // root writes read-only files anyway
        // Access 2 asks for reading and writing, which the missing write bit refuses. Create is
        // refused for the same reason, since it would have to empty the file.
        Result got = open("LOCKED.TXT", 0x42);
        EXPECT_TRUE(got.carry);
        EXPECT_EQ(got.ax, pc::dos_access_denied);
        got = create("LOCKED.TXT");
        EXPECT_EQ(got.ax, pc::dos_access_denied);
    }
}

TEST_F(DosTest, CreateWriteSeekRead) {
    Result h = create("DATA.BIN");
    ASSERT_FALSE(h.carry);
    EXPECT_GE(h.ax, 5);  // 0-4 are the standard devices
    EXPECT_EQ(write(h.ax, "0123456789").ax, 10);
    // The rows share one handle, and the one-byte read after each seek moves it on. Reading '3' at
    // 3 leaves the position at 4, so offset 2 by method 1 gives 6; that read leaves 7, and offset
    // -1 gives 6 again. From the end, 10 - 11 falls before the start and is refused.
    struct Seek {
        int32_t offset;
        uint8_t method;
        int64_t position;  // -1: refused
        char next;         // the byte read there, 0 at end of file
    } seeks[] = {
        {3, 0, 3, '3'}, {2, 1, 6, '6'},  {-1, 1, 6, '6'}, {-2, 2, 8, '8'},
        {0, 2, 10, 0},  {-11, 2, -1, 0}, {0, 0, 0, '0'},  {0, 3, -1, 0},
    };
    for (const Seek& s : seeks) {
        EXPECT_EQ(seek(h.ax, s.offset, s.method), s.position) << s.offset << "/" << int(s.method);
        if (s.position < 0) continue;
        std::string byte = read(h.ax, 1);
        // A read at the end of the file gives an empty string, which is turned into 0 to match the
        // table.
        EXPECT_EQ(byte.empty() ? '\0' : byte[0], s.next) << s.offset << "/" << int(s.method);
    }
    // A write of no bytes cuts the file at the current position.
    seek(h.ax, 4, 0);
    EXPECT_FALSE(write(h.ax, "").carry);
    EXPECT_EQ(close(h.ax).carry, false);
    EXPECT_EQ(get("DATA.BIN"), "0123");
    // The number is still in h after the first close, so the second one must find that no open
    // handle stands behind it.
    EXPECT_EQ(close(h.ax).ax, pc::dos_invalid_handle);
    // Creating again empties it; an open for reading refuses writes, one for writing reads.
    h = create("DATA.BIN");
    close(h.ax);
    EXPECT_EQ(get("DATA.BIN"), "");
    put("DATA.BIN", "abc");
    Result r = open("DATA.BIN", 0x40);
    EXPECT_EQ(write(r.ax, "z").ax, pc::dos_access_denied);
    Result w = open("DATA.BIN", 0x41);
    Result got;
    // The returned string is empty both at end of file and on failure, so the registers are
    // fetched as well to tell the two apart.
    read(w.ax, 1, &got);
    EXPECT_TRUE(got.carry);
    EXPECT_EQ(got.ax, pc::dos_access_denied);
    // The refused write must not have moved this handle: a read of ten bytes still starts at 0 and
    // gives all three.
    EXPECT_EQ(read(r.ax, 10), "abc");
}

TEST_F(DosTest, HandleLimitIsTooManyOpenFiles) {
    put("A.TXT", "a");
    std::vector<uint16_t> open_handles;
    Result got{};
    // The five standard handles count towards the limit, so the refusal has to come before this
    // loop runs out. The bound also ends the loop if no open is ever refused.
    for (int i = 0; i < pc::dos_handle_limit; ++i) {
        got = open("A.TXT");
        if (got.carry) break;
        open_handles.push_back(got.ax);
    }
    EXPECT_TRUE(got.carry);
    EXPECT_EQ(got.ax, pc::dos_too_many_open_files);
    EXPECT_EQ(open_handles.size(), size_t(pc::dos_handle_limit - 5));
    // Create needs a free handle too, so it meets the same limit as open.
    EXPECT_EQ(create("B.TXT").ax, pc::dos_too_many_open_files);
    // Exactly one slot becomes free here, as the refused open and create took none, so the next
    // open has just this number to return.
    close(open_handles[3]);
    got = open("A.TXT");
    EXPECT_FALSE(got.carry);
    EXPECT_EQ(got.ax, open_handles[3]);  // the lowest free handle
}

TEST_F(DosTest, ShortWritesAndFullDiskKeepCarryClear) {
    Result h = create("OUT.TXT");
    // The next write takes at most 3 bytes: "abc" of "abcdef" gets through, and the "gh" after it
    // goes in whole.
    pc::test::dos_short_write(3);
    Result got = write(h.ax, "abcdef");
    EXPECT_FALSE(got.carry);
    EXPECT_EQ(got.ax, 3);
    EXPECT_EQ(write(h.ax, "gh").ax, 2);  // only the next write was short
    // Five more bytes fit from here on. "1234" takes four of them, "5678" gets its first byte in,
    // and "9" gets nothing.
    pc::test::dos_disk_full_after(5);
    struct Step {
        const char* bytes;
        uint16_t written;
    } steps[] = {{"1234", 4}, {"5678", 1}, {"9", 0}};
    for (const Step& s : steps) {
        got = write(h.ax, s.bytes);
        // Carry stays clear even when no byte was written, so a caller learns of a full disk by
        // comparing AX with the count it asked for.
        EXPECT_FALSE(got.carry) << s.bytes;
        EXPECT_EQ(got.ax, s.written) << s.bytes;
    }
    close(h.ax);
    EXPECT_EQ(get("OUT.TXT"), "abcgh12345");
    // Writes to the console and NUL are not files and are never cut.
    Result nul = open("NUL", 0x41);
    // The five bytes of room are used up by now, so a full count of 3 shows that the device is not
    // held to them.
    EXPECT_EQ(write(nul.ax, "xyz").ax, 3);
}

TEST_F(DosTest, InjectedFailuresCountDown) {
    put("A.TXT", "a");
    // The arguments are the function number, the error to give and how many calls are to fail.
    pc::test::dos_fail(0x3D, pc::dos_sharing_violation, 2);
    for (int i = 0; i < 2; ++i) {
        Result got = open("A.TXT");
        EXPECT_TRUE(got.carry);
        EXPECT_EQ(got.ax, pc::dos_sharing_violation);
    }
    EXPECT_FALSE(open("A.TXT").carry);
    // A second success shows that the count of failures stays used up once it has run out.
    EXPECT_FALSE(open("A.TXT").carry);
}

TEST_F(DosTest, NamesResolveWithoutRegardToCase) {
    put("Pcb/Board.Lst", "boards");
    const char* names[] = {"PCB\\BOARD.LST", "pcb/board.lst", "C:\\PCB\\BOARD.LST",
                           "c:pCb\\bOaRd.LsT"};
    for (const char* name : names) {
        Result h = open(name);
        ASSERT_FALSE(h.carry) << name;
        EXPECT_EQ(read(h.ax, 20), "boards") << name;
        close(h.ax);
    }
    // A new name keeps its case unless a file of that name exists in another case.
    close(create("PCB\\BOARD.LST").ax);
    close(create("PCB\\Fresh.Txt").ax);
    std::set<std::string> entries;
    for (auto& e : std::filesystem::directory_iterator(host("Pcb")))
        entries.insert(e.path().filename());
    // The whole directory is compared, so a separate BOARD.LST made next to Board.Lst would show
    // up as a third entry.
    EXPECT_EQ(entries, (std::set<std::string>{"Board.Lst", "Fresh.Txt"}));
}

TEST_F(DosTest, NulAndConsoleAreDevices) {
    std::filesystem::create_directory(host("SUB"));
    // The device name wins in either case, with an extension or a trailing colon, and behind a
    // directory, even one that does not exist.
    const char* names[] = {"NUL", "nul", "Nul", "NUL.TXT", "C:\\SUB\\Nul", "\\NOWHERE\\nul.dat",
                           "NUL:"};
    for (const char* name : names) {
        Result h = open(name, 0x42);
        ASSERT_FALSE(h.carry) << name;
        EXPECT_EQ(write(h.ax, "swallowed").ax, 9) << name;
        Result got;
        // Reading NUL gives no bytes and no error, just as a file does at its end.
        EXPECT_EQ(read(h.ax, 10, &got), "") << name;
        EXPECT_FALSE(got.carry) << name;
        pc::Regs r;
        r.ax = 0x4400;
        r.bx = h.ax;
        pc::int21(r);
        EXPECT_TRUE(r.dx & 0x80) << name;  // a device
        EXPECT_FALSE(std::filesystem::exists(host(name))) << name;
        close(h.ax);
    }
    Result file = create("REAL.TXT");
    pc::Regs r;
    r.ax = 0x4400;
    r.bx = file.ax;
    pc::int21(r);
    // For a file bit 7 is clear, the low bits number the drive from A: as 0, and 40h stays set
    // until the first write.
    EXPECT_EQ(r.dx, 0x40 | 2);  // drive C:, not written yet
}

TEST_F(DosTest, PrintersAppendToTheirFile) {
    Result got = open("LPT1", 0x41);
    EXPECT_TRUE(got.carry);
    EXPECT_EQ(got.ax, pc::dos_file_not_found);  // no printer attached
    put("printer.out", "before\n");
    // DOS is already running and is not restarted, so the variables have to be looked up after the
    // start for the opens below to succeed.
    setenv("MOS_LPT1", host("printer.out").c_str(), 1);
    setenv("MOS_LPT2", host("second.out").c_str(), 1);
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {{"LPT1", "printer.out"}, {"prn", "printer.out"}, {"Lpt2:", "second.out"}};
    for (const Case& c : cases) {
        Result h = open(c.name, 0x41);
        ASSERT_FALSE(h.carry) << c.name;
        // Each case writes its own name, so the contents show which opens reached which file and
        // in what order: "LPT1" and then "prn" behind the text that was there before.
        EXPECT_EQ(write(h.ax, c.name).ax, strlen(c.name));
        close(h.ax);
    }
    EXPECT_EQ(get("printer.out"), "before\nLPT1prn");
    // This file did not exist beforehand, so opening the printer has to create it.
    EXPECT_EQ(get("second.out"), "Lpt2:");
    EXPECT_TRUE(open("LPT3", 0x41).carry);
}

TEST_F(DosTest, FindFirstHonoursTheAttributeMask) {
    put("PLAIN.TXT", "12345");
    put("OTHER.DAT", "");
    put("NOEXT", "");
    put(".hidden", "");
    std::filesystem::create_directory(host("FOLDER"));
    uint8_t dta[128] = {};
    pc::Regs set;
    set.ax = 0x1A00;
    // DOS keeps this address for the 4Eh calls that follow, so the array must live as long as they
    // do.
    set.ds_dx = dta;
    pc::int21(set);
    struct Case {
        const char* name;
        // Plain files are found with any of the masks used here, even 00h. The mask widens the
        // search: 10h lets in FOLDER and 02h lets in .hidden, while 21h lets in neither. That is
        // why "*.*" with 21h gives NOEXT, the first by name of the three plain files.
        uint16_t mask;
        uint16_t error;     // 0 found
        const char* found;  // the name in the DTA
    } cases[] = {
        {"PLAIN.TXT", 0x21, 0, "PLAIN.TXT"},
        {"plain.txt", 0x00, 0, "PLAIN.TXT"},
        {"FOLDER", 0x21, pc::dos_no_more_files, ""},
        {"FOLDER", 0x10, 0, "FOLDER"},
        {".hidden", 0x21, pc::dos_no_more_files, ""},
        {".hidden", 0x02, 0, ".hidden"},
        {"*.TXT", 0x21, 0, "PLAIN.TXT"},
        {"*.*", 0x21, 0, "NOEXT"},
        {"*", 0x21, 0, "NOEXT"},
        {"?????.DAT", 0x21, 0, "OTHER.DAT"},
        {"*.XYZ", 0x21, pc::dos_no_more_files, ""},
        {"MISSING.TXT", 0x21, pc::dos_no_more_files, ""},
        {"NOWHERE\\*.*", 0x21, pc::dos_path_not_found, ""},
        {"Nul", 0x21, 0, "NUL"},
        {"LPT1", 0x21, pc::dos_no_more_files, ""},  // no printer attached
    };
    for (const Case& c : cases) {
        Result got = call(0x4E00, c.name, 0, c.mask);
        EXPECT_EQ(got.carry, c.error != 0) << c.name;
        if (c.error != 0) {
            EXPECT_EQ(got.ax, c.error) << c.name;
            continue;
        }
        // The name starts at offset 30 of the DTA and ends with a zero byte.
        EXPECT_STREQ(reinterpret_cast<char*>(dta + 30), c.found) << c.name;
    }
    // The last row finds nothing, so a known file is looked up again to fill the DTA before its
    // other fields are read.
    call(0x4E00, "PLAIN.TXT", 0, 0x21);
    // Offset 26 is the low byte of the size, enough for a file of five bytes; offset 21 holds the
    // attributes, where 10h would mark a directory.
    EXPECT_EQ(dta[26], 5);  // the size
    EXPECT_EQ(dta[21] & 0x10, 0);
}

TEST_F(DosTest, RenameAndDelete) {
    put("OLD.TXT", "data");
    put("TAKEN.TXT", "other");
    put("RO.TXT", "ro");
    chmod(host("RO.TXT").c_str(), 0444);
    // D: is the same host directory as C:, so the rename across drives must be refused because the
    // letters differ, not because the host could not do it.
    setenv("MOS_DRIVE_D", root.c_str(), 1);
    pc::dos_stop();
    pc::dos_start();
    // The four refused renames of OLD.TXT must leave it where it is, as the last row still has to
    // find it.
    const Rename renames[] = {
        {"MISSING.TXT", "X.TXT", pc::dos_file_not_found},
        {"OLD.TXT", "TAKEN.TXT", pc::dos_access_denied},
        {"OLD.TXT", "taken.txt", pc::dos_access_denied},
        {"OLD.TXT", "D:\\NEW.TXT", pc::dos_not_same_device},
        {"OLD.TXT", "NOWHERE\\NEW.TXT", pc::dos_path_not_found},
        {"old.txt", "NEW.TXT", 0},
    };
    expect_renames(0x5600, renames);
    EXPECT_EQ(get("NEW.TXT"), "data");
    EXPECT_EQ(get("TAKEN.TXT"), "other");
    EXPECT_FALSE(std::filesystem::exists(host("OLD.TXT")));
    std::filesystem::create_directory(host("DIR"));
    struct Delete {
        const char* name;
        uint16_t error;
    } deletes[] = {
        {"MISSING.TXT", pc::dos_file_not_found}, {"NOWHERE\\X.TXT", pc::dos_path_not_found},
        {"DIR", pc::dos_access_denied},          {"RO.TXT", pc::dos_access_denied},
        {"NUL", pc::dos_access_denied},          {"new.txt", 0},
    };
    for (const Delete& c : deletes) {
        Result got = call(0x4100, c.name);
        EXPECT_EQ(got.carry, c.error != 0) << c.name;
        if (c.error != 0) {
            EXPECT_EQ(got.ax, c.error) << c.name;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(host("NEW.TXT")));
    // The host's unlink goes by the permissions of the directory, not those of the file, so DOS
    // itself has to look at the read-only mode to refuse this.
    EXPECT_TRUE(std::filesystem::exists(host("RO.TXT")));
}

// 56h with AL 01h replaces an existing file in one step; 68h commits a file's bytes.
TEST_F(DosTest, ReplacingRenameAndCommit) {
    put("NEW.$$$", "new");
    put("OLD.SYS", "old");
    put("SPARE.$$$", "spare");
    std::filesystem::create_directory(host("DIR"));
    // SPARE.$$$ must survive its refused rename in the first row, because the last row renames it
    // again.
    const Rename renames[] = {
        {"SPARE.$$$", "DIR", pc::dos_access_denied},  // never a directory
        {"MISSING.$$$", "OLD.SYS", pc::dos_file_not_found},
        {"new.$$$", "old.sys", 0},                    // the existing name, in its own case
        {"SPARE.$$$", "FRESH.SYS", 0},                // no file of that name: a plain rename
    };
    expect_renames(0x5601, renames);
    EXPECT_EQ(get("OLD.SYS"), "new");
    EXPECT_EQ(get("FRESH.SYS"), "spare");
    EXPECT_FALSE(std::filesystem::exists(host("NEW.$$$")));

    Result made = call(0x3C00, "C.TXT");
    ASSERT_FALSE(made.carry);
    // Handle 1 is one of the standard devices and is open without any call; 99 was never handed
    // out here.
    for (uint16_t handle : {made.ax, uint16_t(1), uint16_t(99)}) {
        pc::Regs r;
        r.ax = 0x6800;
        r.bx = handle;
        pc::int21(r);
        EXPECT_EQ(r.carry, handle == 99) << handle;  // a file or a device; no such handle
    }
}

// The replacing rename leaves the file as it was set up on the host: the new bytes take the old
// file's permission bits (not the temporary's), and its owner and group where the host lets this
// process give them (as root: another user's; otherwise the file stays this user's). A name that
// was free keeps the temporary's own mode.
TEST_F(DosTest, ReplacingRenameKeepsModeAndOwner) {
    const bool root = ::geteuid() == 0;
    const uid_t other_user = 65534;  // nobody
    const gid_t other_group = 65534;
    const struct {
        mode_t mode;
        bool give_away;  // the old file belongs to another user (only when run as root)
    } cases[] = {{0600, false}, {0640, false}, {0444, false},
                 {0751, false}, {0600, true},  {0660, true}};
    for (const auto& c : cases) {
        if (c.give_away && !root) continue;
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << (c.give_away ? " another's" : ""));
        put("OLD.SYS", "old");
        ASSERT_EQ(::chmod(host("OLD.SYS").c_str(), c.mode), 0);
        if (c.give_away) {
            ASSERT_EQ(::chown(host("OLD.SYS").c_str(), other_user, other_group), 0);
        }
        struct stat old_file;
        ASSERT_EQ(::stat(host("OLD.SYS").c_str(), &old_file), 0);
        Result made = call(0x3C00, "OLD.$$$");
        ASSERT_FALSE(made.carry);
        write(made.ax, "new");
        close(made.ax);
        ASSERT_EQ(::chmod(host("OLD.$$$").c_str(), 0646), 0);  // a mode of its own, to be replaced
        const Rename renames[] = {{"OLD.$$$", "OLD.SYS", 0}};
        expect_renames(0x5601, renames);
        EXPECT_EQ(get("OLD.SYS"), "new");
        struct stat st;
        ASSERT_EQ(::stat(host("OLD.SYS").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, old_file.st_uid);
        EXPECT_EQ(st.st_gid, old_file.st_gid);
        ASSERT_EQ(::unlink(host("OLD.SYS").c_str()), 0);
    }
    put("FREE.$$$", "x");
    ASSERT_EQ(::chmod(host("FREE.$$$").c_str(), 0640), 0);
    const Rename renames[] = {{"FREE.$$$", "FREE.SYS", 0}};
    expect_renames(0x5601, renames);
    struct stat st;
    ASSERT_EQ(::stat(host("FREE.SYS").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
}

// AL 0 locks and 1 unlocks. The offset goes in CX:DX and the length in SI:DI, high half first:
// offset 100000h is CX 10h and DX 0.
Result lock(uint16_t h, uint8_t what, uint32_t offset, uint32_t length) {
    pc::Regs r;
    r.ax = uint16_t(0x5C00 | what);
    r.bx = h;
    r.cx = uint16_t(offset >> 16);
    r.dx = uint16_t(offset);
    r.si = uint16_t(length >> 16);
    r.di = uint16_t(length);
    pc::int21(r);
    return {r.carry, r.ax};
}

// 5Ah: each call makes a file of its own, named by eight hex digits after the path it was given,
// even with the same path at the same moment; a directory that is not there is error 3.
TEST_F(DosTest, UniqueFilesAreEachTheirOwn) {
    std::filesystem::create_directory(host("LOGS"));
    std::set<std::string> names;
    for (const char* directory : {"C:\\LOGS\\", "C:\\LOGS\\", "LOGS", "", "C:\\"}) {
        // The call writes the finished name back into this buffer, so there must be room behind
        // the path for a backslash, eight digits and the ending zero.
        char path[80] = {};
        std::strcpy(path, directory);
        pc::Regs r;
        r.ax = 0x5A00;
        r.cx = 0;
        r.ds_dx = path;
        Result made = call(r);
        ASSERT_FALSE(made.carry) << directory;
        std::string given(path);
        // Cutting off the eight digits leaves the path part: "LOGS" comes back as 13 characters,
        // and its prefix "LOGS\" shows the backslash that was added.
        std::string prefix = *directory == '\0' ? "" : given.substr(0, given.size() - 8);
        EXPECT_TRUE(prefix.empty() || prefix.back() == '\\') << given;
        std::string digits = given.substr(given.size() - 8);
        EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << given;
        // One set serves all the directories, so the digits must differ even between files that
        // could not collide.
        EXPECT_TRUE(names.insert(digits).second) << "a name made twice: " << given;
        // An 'L' occurs just in the LOGS paths, so it tells where on the host the file should be.
        std::string where = std::strchr(directory, 'L') == nullptr ? digits : "LOGS/" + digits;
        EXPECT_TRUE(std::filesystem::exists(host(where))) << given;
        EXPECT_EQ(write(made.ax, "x").ax, 1);
        close(made.ax);
        EXPECT_EQ(get(where), "x");
    }
    char missing[80] = "C:\\NOWHERE\\";
    pc::Regs r;
    r.ax = 0x5A00;
    r.ds_dx = missing;
    Result refused = call(r);
    EXPECT_TRUE(refused.carry);
    EXPECT_EQ(refused.ax, pc::dos_path_not_found);
}

TEST_F(DosTest, RecordLocksKeepOthersOut) {
    put("CALLER.LOG", "");
    // Both handles belong to one process, so the cases below show that a lock belongs to the
    // handle and not to the process.
    Result mine = open("CALLER.LOG", 0x42);
    Result other = open("CALLER.LOG", 0x42);
    ASSERT_FALSE(lock(mine.ax, 0, 0, 0x10000).carry);
    // The region held covers bytes 0 to FFFFh. Two bytes from FFFFh share its last one and are
    // refused, while ten from 10000h start just past it and are granted. An unlock must name the
    // region exactly, so 100h bytes of it will not do.
    struct Case {
        uint16_t handle;
        uint8_t what;
        uint32_t offset, length;
        uint16_t error;
    } cases[] = {
        {other.ax, 0, 0x8000, 1, pc::dos_lock_violation},  // held through another handle
        {mine.ax, 0, 0xFFFF, 2, pc::dos_lock_violation},   // overlaps its own region
        {mine.ax, 1, 0, 0x100, pc::dos_lock_violation},    // not a region it locked
        {other.ax, 0, 0x10000, 10, 0},                     // next to it
        {mine.ax, 0, 0x20000, 0, pc::dos_invalid_function},
        {1, 0, 0, 1, pc::dos_invalid_function},  // the console
    };
    for (const Case& c : cases) {
        Result got = lock(c.handle, c.what, c.offset, c.length);
        EXPECT_EQ(got.carry, c.error != 0) << c.offset;
        if (c.error != 0) {
            EXPECT_EQ(got.ax, c.error) << c.offset;
        }
    }
    // A handle holds a bounded number of regions.
    Result got{};
    // The loop stops at the first refusal, which has to come within ten more regions.
    for (uint32_t i = 0; i < 10 && !got.carry; ++i) got = lock(mine.ax, 0, 0x100000 + i, 1);
    EXPECT_EQ(got.ax, pc::dos_sharing_buffer_exceeded);
    // This makes room again for the locks below. Some of these regions were never granted, so
    // failed unlocks are expected and not checked.
    for (uint32_t i = 0; i < 10; ++i) lock(mine.ax, 1, 0x100000 + i, 1);
    // Another node (a process of its own) is refused at once while the region is held.
    auto child_lock = [&]() {
        pid_t pid = fork();
        if (pid == 0) {
            // The child starts with a copy of the parent's DOS state and restarts DOS to act as a
            // node with handles of its own.
            pc::dos_stop();
            pc::dos_start();
            Result h = open("CALLER.LOG", 0x42);
            Result got = lock(h.ax, 0, 0, 1);
            // _exit keeps the child from going on with the parent's test or running its exit
            // handlers. The error travels as the exit status, which has room for 8 bits.
            _exit(got.carry ? got.ax : 0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child that did not exit normally gives -1, which equals neither 0 nor an error code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(child_lock(), pc::dos_lock_violation);
    EXPECT_FALSE(lock(mine.ax, 1, 0, 0x10000).carry);
    EXPECT_EQ(child_lock(), 0);
    // Closing one handle of the file keeps the other handle's locks.
    ASSERT_FALSE(lock(mine.ax, 0, 0, 1).carry);
    // Host record locks taken with fcntl are all dropped when a process closes any descriptor of
    // the file, so this close could silently release the lock held through the other handle.
    close(other.ax);
    EXPECT_EQ(child_lock(), pc::dos_lock_violation);
}

}  // namespace
