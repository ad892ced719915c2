// DOS names on the host: drive letters, current drive and directory, "..", host paths typed as
// they are, and where the host's working directory puts DOS at the start.
#include <cstring>

#include "dos_fixture.h"

namespace {

using dos_fixture::DosTest;
using dos_fixture::Result;

std::string directory_of(uint8_t drive, Result* result = nullptr) {
    char buffer[65];
    std::memset(buffer, 'x', 64);
    buffer[64] = '\0';  // a guard: 47h may write only the first 64
    pc::Regs r;
    r.ax = 0x4700;
    r.dx = drive;
    r.ds_dx = buffer;
    pc::int21(r);
    if (result != nullptr) *result = {r.carry, r.ax};
    return r.carry ? std::string("!") + buffer : std::string(buffer);
}

uint8_t current_drive() {
    pc::Regs r;
    r.ax = 0x1900;
    pc::int21(r);
    return r.al();
}

TEST_F(DosTest, NamesFindTheirFileThroughDrivesAndDirectories) {
    put("Pcb/Work/LOG.TXT", "work");
    put("Pcb/MAIN.DAT", "main");
    put("TOP.TXT", "top");
    put("d-drive/ON-D.TXT", "on d");
    setenv("MOS_DRIVE_D", host("d-drive").c_str(), 1);
    pc::dos_stop();
    pc::dos_start();
    ASSERT_FALSE(call(0x3B00, "\\PCB\\WORK").carry);
    EXPECT_EQ(directory_of(0), "Pcb\\Work");
    struct Case {
        const char* name;
        const char* content;  // null: the open fails
    } cases[] = {
        {"LOG.TXT", "work"},
        {".\\log.txt", "work"},
        {"..\\MAIN.DAT", "main"},
        {"..\\..\\..\\..\\TOP.TXT", "top"},  // ".." stops at the root
        {"\\TOP.TXT", "top"},
        {"/top.txt", "top"},    // a leading '/' is the drive's root too
        {"C:LOG.TXT", "work"},  // C:'s current directory
        {"C:\\Pcb/Work\\./LOG.TXT", "work"},
        {"D:\\ON-D.TXT", "on d"},
        {"d:on-d.txt", "on d"},
        {"D:\\..\\TOP.TXT", nullptr},  // D: cannot reach above its own root
        {"TOP.TXT", nullptr},
    };
    for (const Case& c : cases) {
        Result h = open(c.name);
        EXPECT_EQ(h.carry, c.content == nullptr) << c.name;
        if (h.carry) continue;
        EXPECT_EQ(read(h.ax, 20), c.content) << c.name;
        close(h.ax);
    }
    // 0Eh makes D: current; C: keeps its own directory.
    pc::Regs r;
    r.ax = 0x0E00;
    r.dx = 3;
    pc::int21(r);
    EXPECT_EQ(r.al(), 26);
    EXPECT_EQ(current_drive(), 3);
    EXPECT_FALSE(open("ON-D.TXT").carry);
    EXPECT_EQ(directory_of(0), "");
    EXPECT_EQ(directory_of(3), "Pcb\\Work");
    // 3Bh with a drive letter changes that drive's directory only.
    ASSERT_FALSE(call(0x3B00, "C:\\PCB").carry);
    EXPECT_EQ(directory_of(3), "Pcb");
    EXPECT_EQ(current_drive(), 3);
}

TEST_F(DosTest, DirectoryChangesAndTheirErrors) {
    put("FILE.TXT", "x");
    std::string deep = "a-directory-name-of-some-length/another-directory-name-of-length";
    std::filesystem::create_directories(host(deep));
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {"MISSING", false}, {"FILE.TXT", false}, {"NUL", false}, {"", false},
        {"\\", true},       {"C:", true},        {".", true},
    };
    for (const Case& c : cases) {
        Result got = call(0x3B00, c.name);
        EXPECT_EQ(got.carry, !c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(got.ax, pc::dos_path_not_found) << c.name;
        }
        EXPECT_EQ(directory_of(0), "") << c.name;
    }
    // A host directory deeper than 47h's 64-byte field is refused, not cut or overrun.
    ASSERT_FALSE(call(0x3B00, deep.c_str()).carry);
    Result got;
    EXPECT_EQ(directory_of(0, &got), "!");
    EXPECT_EQ(got.ax, pc::dos_path_not_found);
    directory_of(28, &got);
    EXPECT_EQ(got.ax, pc::dos_invalid_drive);
}

TEST_F(DosTest, StartTakesTheHostDirectory) {
    std::filesystem::create_directories(host("inner/Sub"));
    struct Case {
        const char* drive_c;  // under root; null: unset (the host root)
        const char* drive_e;
        const char* cwd;  // under root
        uint8_t drive;
        std::string directory;
    } cases[] = {
        {"", nullptr, "inner/Sub", 2, "inner\\Sub"},
        {"inner", nullptr, "inner", 2, ""},
        {nullptr, nullptr, "inner", 2, root.substr(1) + "/inner"},
        {"inner", "", "", 4, ""},                   // not under C:'s directory: E: holds it
        {"inner", nullptr, "", 3, root.substr(1)},  // D:, the host root, holds it
    };
    for (Case& c : cases) {
        for (char& ch : c.directory)
            if (ch == '/') ch = '\\';
        auto set = [&](const char* var, const char* rel) {
            if (rel == nullptr)
                unsetenv(var);
            else
                setenv(var, (root + (*rel ? "/" : "") + rel).c_str(), 1);
        };
        set("MOS_DRIVE_C", c.drive_c);
        set("MOS_DRIVE_E", c.drive_e);
        ASSERT_EQ(chdir(host(c.cwd).c_str()), 0);
        pc::dos_stop();
        pc::dos_start();
        EXPECT_EQ(current_drive(), c.drive) << c.cwd;
        if (c.directory.size() < 64) {
            EXPECT_EQ(directory_of(0), c.directory) << c.cwd;
        }
    }
    unsetenv("MOS_DRIVE_E");
}

TEST_F(DosTest, HostPathsWorkWithTheDefaultDrives) {
    put("notes/blt1", "list");
    unsetenv("MOS_DRIVE_C");
    ASSERT_EQ(chdir(host("notes").c_str()), 0);
    pc::dos_stop();
    pc::dos_start();
    std::string absolute = host("notes/blt1");
    const char* names[] = {absolute.c_str(), "./blt1", "blt1", "../notes/BLT1"};
    for (const char* name : names) {
        Result h = open(name);
        ASSERT_FALSE(h.carry) << name;
        EXPECT_EQ(read(h.ax, 10), "list") << name;
        close(h.ax);
    }
}

}  // namespace
