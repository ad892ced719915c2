// The time slice: what wakes it, what it runs in which order, what an idle loop costs, and the
// stepped and virtual clocks.
#include "pc/wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/host/host_wait.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/serial_test_face.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

milliseconds timed_slice() {
    auto start = steady_clock::now();
    pc::time_slice();
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
}

std::string order;  // what ran, in order

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fds, O_NONBLOCK), 0); }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
};

void drain(short, void* user) {
    char buffer[16];
    while (read(*static_cast<int*>(user), buffer, sizeof buffer) > 0) order += "ready ";
}

TEST(Wait, OneTickWhenNothingHappens) {
    milliseconds waited = timed_slice();
    EXPECT_GE(waited.count(), 50);
    EXPECT_LT(waited.count(), 90);
}

TEST(Wait, WakesOnHostInput) {
    Pipe p;
    pc::host::add_wait_fd(p.fds[0], POLLIN, drain, &p.fds[0]);
    std::thread writer([&] {
        std::this_thread::sleep_for(milliseconds(5));
        EXPECT_EQ(write(p.fds[1], "x", 1), 1);
    });
    milliseconds waited = timed_slice();
    writer.join();
    EXPECT_EQ(order, "ready ");
    EXPECT_LT(waited.count(), 40);
}

TEST(Wait, WakesWhenARequestIsDue) {
    pc::request_wake_within_ms(30);
    pc::request_wake_within_ms(5);  // the earliest counts
    EXPECT_LT(timed_slice().count(), 25);
    EXPECT_GE(timed_slice().count(), 45);  // a request serves once
}

TEST(Wait, RemovedDescriptorIsNoLongerWatched) {
    Pipe p;
    int id = pc::host::add_wait_fd(p.fds[0], POLLIN, drain, &p.fds[0]);
    pc::host::remove_wait_fd(id);
    ASSERT_EQ(write(p.fds[1], "x", 1), 1);
    pc::test::clock_set_stepped({2026, 12, 23, 3, 10, 0, 0, 0});
    pc::time_slice();
    EXPECT_EQ(order, "");
}

TEST(Wait, AWaitThatNamesItsMomentSleepsUntilThenOnce) {
    pc::next_slice_may_sleep_ms(300);
    EXPECT_GE(timed_slice().count(), 300);
    EXPECT_LT(timed_slice().count(), 250) << "the next slice is one tick again";
}

// A long sleep a wait asked for ends at once (or never begins) when something for the program
// comes: whatever came while the wait was looking elsewhere, and what comes during the sleep.
TEST(Wait, InputCutsALongSleepShort) {
    Pipe p;
    pc::host::add_wait_fd(p.fds[0], POLLIN, drain, &p.fds[0]);
    pc::test::serial_loopback(0);
    struct Case {
        const char* name;
        void (*before)(int write_fd);  // runs after the wait looked, before it gives up its slice
        bool from_thread;              // `before` runs 20 ms into the sleep instead
    } cases[] = {
        {"a device took input", [](int) { pc::note_device_input(); }, false},
        {"a key in the BIOS buffer", [](int) { pc::keyboard_push({'k', 0x25}); }, false},
        {"a byte of the caller in the UART", [](int) { pc::test::serial_caller_send(0, "c"); },
         false},
        {"carrier dropped on the line", [](int) { pc::test::serial_set_carrier(0, false); }, false},
        {"a device's wake request", [](int) { pc::request_wake_within_ms(5); }, false},
        {"host input during the sleep", [](int fd) { EXPECT_EQ(write(fd, "x", 1), 1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::time_slice();  // what came before is seen
        std::thread late;
        if (c.from_thread) {
            late = std::thread([&] {
                std::this_thread::sleep_for(milliseconds(20));
                c.before(p.fds[1]);
            });
        } else {
            c.before(p.fds[1]);
        }
        pc::next_slice_may_sleep_ms(20000);
        EXPECT_LT(timed_slice().count(), 5000);  // not the 20 s asked for
        if (late.joinable()) late.join();
        pc::test::keyboard_reset();
        pc::test::serial_set_carrier(0, true);
    }
}

void irq4() {
    order += "irq ";
    pc::port_out(0x20, 0x20);
}

TEST(Wait, OrderHooksInputPollsThenInterrupts) {
    Pipe p;
    pc::host::add_wait_fd(p.fds[0], POLLIN, drain, &p.fds[0]);
    ASSERT_EQ(write(p.fds[1], "x", 1), 1);
    pc::add_before_wait_hook([] { order += "hook "; });
    pc::add_device_poll([] {
        order += "poll ";
        pc::pic_set_line(4, false);
        pc::pic_set_line(4, true);
    });
    pc::set_vector(0x0C, irq4);
    pc::port_out(0x21, 0xE8);  // a boundary already: the device poll and its interrupt run
    order.clear();
    pc::test::clock_set_stepped({2026, 12, 23, 3, 10, 0, 0, 0});
    pc::time_slice();
    EXPECT_EQ(order, "hook ready poll irq ");
}

TEST(Wait, SteppedClockAdvancesOneTickPerSliceWithoutSleeping) {
    pc::test::clock_set_stepped({2026, 12, 23, 3, 23, 59, 58, 0});
    uint64_t start = pc::clock_elapsed_ms();
    auto real_start = steady_clock::now();
    for (int i = 0; i < 40; ++i) pc::time_slice();  // 2.2 s on the machine's clock
    EXPECT_EQ(pc::clock_elapsed_ms() - start, 40u * pc::tick_ms);
    EXPECT_LT(steady_clock::now() - real_start, milliseconds(500));
    EXPECT_EQ(pc::clock_now().day, 24);
}

TEST(Wait, FastVirtualClockSleepsShorter) {
    setenv("MOS_CLOCK", "2026-12-23T10:00:00*11", 1);
    pc::clock_start();
    uint64_t start = pc::clock_elapsed_ms();
    milliseconds waited = timed_slice();
    EXPECT_LT(waited.count(), 20);         // 55 ms of the machine, 5 of the host
    EXPECT_GE(pc::clock_elapsed_ms() - start, 50u);
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(Wait, IdleLoopCostsAlmostNothing) {
    int wakes = 0;
    double cpu_before = cpu_seconds();
    auto start = steady_clock::now();
    while (steady_clock::now() - start < milliseconds(550)) {
        pc::time_slice();
        ++wakes;
    }
    double wall = std::chrono::duration<double>(steady_clock::now() - start).count();
    EXPECT_LE(wakes / wall, 21.0);
    EXPECT_LT((cpu_seconds() - cpu_before) / wall, 0.05);  // generous for sanitizer builds
}

}  // namespace
