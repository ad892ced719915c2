// The USERS record: reads by record number (with the 16-bit wrap of record 0), the security level
// of a lapsed subscription, the log-off update across midnight, the conference rule of the save,
// and saves that touch nothing but the caller's own 400 bytes, from many processes at once.
#include "kit/core/user_record.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "core_fixture.h"
#include "kit/core/pcboard_setup.h"
#include "kit/services/heap_strings.h"
#include "kit/services/text_tools.h"

namespace {

using core_test::at;
using core_test::halt_code_of;
using core_test::local_console;
using core_test::user_image;

// Record n of a test file: its number in the city field, the rest spaces.
std::string numbered_record(int n) { return user_image({{city_offset, "CITY " + std::to_string(n)}}); }

std::string users_file(int records) {
    std::string bytes;
    for (int n = 1; n <= records; ++n) bytes += numbered_record(n);
    return bytes;
}

std::string record_text(const uint8_t* record) { return std::string(reinterpret_cast<const char*>(record), 400); }

class UserRecordTest : public core_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        savestr(pcboard_setup.users_path, "C:\\PCB\\USERS");
    }

    // A sparse USERS file of 65536 records of which only the last two are written.
    void put_sparse_65536() {
        int fd = ::open((dir / "PCB/USERS").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(65536) * 400), 0);
        for (int n : {65535, 65536}) {
            std::string record = numbered_record(n);
            ASSERT_EQ(::pwrite(fd, record.data(), 400, off_t(n - 1) * 400), 400);
        }
        ::close(fd);
    }
};

TEST_F(UserRecordTest, ReadsRecordsByNumber) {
    struct Case {
        const char* what;
        uint16_t n;
        int records;         // file of whole records; -1: the sparse file of 65536 records
        size_t cut;          // bytes taken off the file's end
        int halt;            // -1: read
        const char* fatal;    // the fatal exit's message, or empty
    };
    const Case cases[] = {
        {"first", 1, 3, 0, -1, ""},
        {"last", 3, 3, 0, -1, ""},
        {"past the end", 4, 3, 0, 99, "Error: Error reading USER record"},
        {"cut short", 3, 3, 1, 99, "Error: Error reading USER record"},
        {"record 0 of a small file", 0, 3, 0, 99, "Error: Error reading USER record"},
        {"record 65535 of a small file", 65535, 3, 0, 99, "Error: Error reading USER record"},
        {"record 65535", 65535, -1, 0, -1, ""},
        {"record 0 is record 65536", 0, -1, 0, -1, ""},
        {"no file", 1, 0, 0, 99, "Error: Can't open: C:\\PCB\\USERS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "PCB/USERS");
        if (c.records > 0) {
            std::string file = users_file(c.records);
            put_file("PCB/USERS", file.substr(0, file.size() - c.cut));
        } else if (c.records < 0) {
            put_sparse_65536();
        }
        std::filesystem::remove(dir / "$door.err");
        uint8_t record[400];
        std::memset(record, 0, sizeof record);
        EXPECT_EQ(halt_code_of([&] { read_user_record(record, c.n); }), c.halt);
        EXPECT_EQ(fatal_message(), c.fatal);
        if (c.halt < 0) {
            EXPECT_EQ(record_text(record), numbered_record(c.n == 0 ? 65536 : c.n));
        }
    }
}

TEST_F(UserRecordTest, SecurityLevelAndName) {
    // Today is 23 December 2026: 261223.
    struct Case {
        bool subscription;
        const char* expiry;
        uint16_t security;
    };
    const Case cases[] = {
        {true, "000000", 20}, {true, "0ABCDE", 20}, {true, "261223", 20}, {true, "261222", 5},
        {true, "251231", 5},  {true, "270101", 20}, {false, "261222", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expiry);
        put_file("PCB/USERS", user_image({{expiry_date_offset, c.expiry},
                                          {security_level_offset, "\x14"},
                                          {expired_security_offset, "\x05"}}));
        pcboard_setup.subscription_mode = c.subscription;
        set_user_record_number(1);
        load_user();
        EXPECT_EQ(user_security, c.security);
    }
    set_sys_text(full_name_field_offset, full_name_field_width, "JOHN DOE\x01");
    for (bool local : {false, true}) {
        local_mode = local;
        user_name = "SYSOP";
        load_user();
        EXPECT_EQ(user_name, local ? "SYSOP" : "JOHN DOE");
    }
}

TEST_F(UserRecordTest, LogoffUpdate) {
    struct Case {
        const char* what;
        const char* last_date;
        uint16_t minutes_today;
        int16_t login_minute;
        int16_t credit;
        pc::DosDateTime now;
        const char* date_after;
        uint16_t minutes_after;
    };
    const Case cases[] = {
        {"same day", "261223", 50, 600, 0, at(2026, 12, 23, 10, 30), "261223", 80},
        {"new day", "261222", 50, 600, 0, at(2026, 12, 23, 10, 30), "261223", 30},
        {"across midnight", "261223", 100, 23 * 60 + 50, 0, at(2026, 12, 24, 0, 10), "261224", 10},
        {"credit above the minutes used", "261223", 50, 600, 40, at(2026, 12, 23, 10, 30), "261223", 40},
        {"below zero wraps", "261223", 5, 600, 40, at(2026, 12, 23, 10, 30), "261223", 65531},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memcpy(user_record, user_image({{last_date_on_offset, c.last_date},
                                             {last_time_on_offset, "08:00"}}).data(), 400);
        set_user_word(minutes_today_offset, c.minutes_today);
        set_sys_word(login_minute_offset, c.login_minute);
        set_sys_text(login_time_text_offset, login_time_text_width, "10:00");
        set_credit_minutes(c.credit);
        pc::test::clock_set_stepped(c.now);
        update_user_logoff();
        EXPECT_EQ(user_text(last_date_on_offset, 6), c.date_after);
        EXPECT_EQ(user_text(last_time_on_offset, 5), "10:00");
        EXPECT_EQ(user_word(minutes_today_offset), c.minutes_after);
    }
}

TEST_F(UserRecordTest, SaveWritesOnlyTheCallersRecord) {
    for (uint8_t conf : {uint8_t(39), uint8_t(40), uint8_t(255)}) {
        SCOPED_TRACE(int(conf));
        const std::string file = users_file(3);
        put_file("PCB/USERS", file);
        set_user_record_number(2);
        load_user();
        set_conference(conf);
        user_record[last_conference_offset] = conf;
        user_record[security_level_offset] = 'S';  // a change made during the call
        save_user();

        const bool reset = conf >= 40;
        EXPECT_EQ(conference(), reset ? 0 : conf);
        std::string record = numbered_record(2);
        record[security_level_offset] = 'S';
        record[last_conference_offset] = char(reset ? 0 : conf);
        EXPECT_EQ(file_bytes("PCB/USERS"), file.substr(0, 400) + record + file.substr(800));
    }
}

TEST_F(UserRecordTest, FailedOpenOrSeekWritesNothing) {
    write_user_record(user_record, 1);  // no file: quietly nothing
    EXPECT_FALSE(file_there("PCB/USERS"));
    EXPECT_EQ(local_console, "");

    // A refused seek must not leave the write (or the read) on record 1.
    const std::string file = users_file(3);
    put_file("PCB/USERS", file);
    std::memset(user_record, 'X', 400);
    pc::test::dos_fail(0x42, 5);
    write_user_record(user_record, 3);
    EXPECT_EQ(file_bytes("PCB/USERS"), file);
    pc::test::dos_fail(0x42, 5);
    EXPECT_EQ(halt_code_of([] { read_user_record(user_record, 3); }), 99);
    EXPECT_EQ(fatal_message(), "Error: Error reading USER record");
}

// Twenty nodes save their callers into one USERS file at the same moment, ten times over; each
// loads its own record, changes it and saves it. Afterwards every record holds what its node wrote
// last, and the file has not grown or shrunk.
TEST_F(UserRecordTest, ManyNodesSaveAtOnce) {
    constexpr int nodes = 20, rounds = 10;
    put_file("PCB/USERS", users_file(nodes + 2));
    ASSERT_GE(machine_test::run_nodes_at_once(nodes, [&](int node) {
                  int status = halt_code_of([&] {
                      for (int round = 1; round <= rounds; ++round) {
                          set_user_record_number(uint16_t(node + 1));
                          load_user();
                          store_fixed(user_record + comment_1_offset,
                                      "NODE " + std::to_string(node) + " ROUND " + std::to_string(round),
                                      comment_1_width);
                          set_user_word(times_on_offset, uint16_t(user_word(times_on_offset) + 1));
                          save_user();
                      }
                  });
                  return status == -1 && local_console.empty() ? 0 : 1;
              }),
              0);

    const std::string after = file_bytes("PCB/USERS");
    ASSERT_EQ(after.size(), size_t(nodes + 2) * 400);
    for (int n = 1; n <= nodes + 2; ++n) {
        SCOPED_TRACE(n);
        std::string expected = numbered_record(n);
        if (n >= 2 && n <= nodes + 1) {
            store_fixed(reinterpret_cast<uint8_t*>(expected.data()) + comment_1_offset,
                        "NODE " + std::to_string(n - 1) + " ROUND " + std::to_string(rounds), comment_1_width);
            // times_on started as two spaces (0x2020) and grew once per round.
            uint16_t times_on = uint16_t(0x2020 + rounds);
            expected[times_on_offset] = char(times_on & 0xFF);
            expected[times_on_offset + 1] = char(times_on >> 8);
        }
        EXPECT_EQ(after.substr(size_t(n - 1) * 400, 400), expected);
    }
}

}  // namespace
