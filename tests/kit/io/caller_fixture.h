// The caller's side of the kit on the machine's test face: COM1 on a loopback line with the
// interrupt driver, the stepped clock from 23 December 2026 10:00, the local screen and keyboard,
// a caller of 60 minutes logged on now, graphics on, no hot keys. A script of timed actions runs at
// the time slices of the kit's waits, and everything the caller receives is gathered with the
// machine time it arrived at. With ACDOOR_TEST_SERIAL_LINE=host the loopback line is the host-like
// one (tests/CMakeLists.txt runs the kit's caller-I/O tests once with each line).
#pragma once
#include <stdlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/console/status_line.h"
#include "kit/console/sysop_keys.h"
#include "kit/core/kit_state.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/core/time_limits.h"
#include "kit/core/user_record.h"
#include "kit/io/caller_input.h"
#include "kit/io/caller_output.h"
#include "kit/io/local_console.h"
#include "kit/io/serial_driver.h"
#include "kit/services/time_tools.h"
#include "machine_fixture.h"
#include "pc/ansi_console.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/screen.h"
#include "pc/serial_test_face.h"
#include "pc/wait.h"

namespace caller_test {

struct Arrival {
    uint64_t at_ms;  // machine time since the test began
    std::string bytes;
};

class CallerTest : public machine_test::ScratchTest {
protected:
    uint64_t start_ms = 0;
    std::vector<Arrival> arrivals;
    std::string received;  // everything the caller got, in order
    struct Step {
        uint64_t at_ms;
        std::function<void()> action;
        bool done;
    };
    std::vector<Step> script;

    static inline CallerTest* current = nullptr;
    static void on_time_slice() {
        if (current) current->tick();
    }

    CallerTest() : machine_test::ScratchTest("acdoor-callerio-") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enter_scratch_dir());
        setenv("MOS_CONSOLE", "none", 1);
        unsetenv("MOS_COM1");
        pc::machine_start();
        machine_test::start_stepped_clock();
        pc::port_out(0x21, 0xB8);
        const char* line = getenv("ACDOOR_TEST_SERIAL_LINE");
        if (line != nullptr && std::string_view(line) == "host") {
            pc::test::serial_loopback_like_host(0);
        } else {
            pc::test::serial_loopback(0);
        }
        pc::enable_interrupts();
        pc::test::screen_reset();
        pc::test::ansi_console_reset();
        pc::test::keyboard_reset();
        bind_local_screen();

        set_initial_pcboard_sys();
        set_sys_flag(caller_alarm_flag_offset, true);
        set_sys_word(login_minute_offset, int16_t(minute_of_day()));
        set_time_allowed(60);
        set_sys_word(time_used_adjust_offset, 0);
        set_sys_word(conference_add_time_offset, 0);
        set_credit_minutes(0);
        std::fill(std::begin(user_record), std::end(user_record), uint8_t(0));
        user_record[page_length_offset] = 23;
        local_login = false;
        local_echo = true;
        graphics_mode = true;
        mode_letter = '-';
        call_ended_abnormally = false;
        key_from_caller = false;
        exit_phase = -99;
        pcboard_setup.keyboard_timeout = 0;
        pcboard_setup.allow_all_chars = false;
        pcboard_setup.comm_port = 0;
        pcboard_setup.ignore_cts = false;
        use_bios_serial = false;
        open_port();

        last_colour = "none";
        pcboard_setup.default_colour = "0";
        set_default_colour_entry();
        printer_echo = false;
        debug_log = false;
        chat_active = false;
        status_line_shown = false;
        charge_mode = '0';
        line_count = 0;
        typeahead.clear();
        input_buffer.clear();
        command_word.clear();
        continue_chars.clear();
        warned_minutes_left = 99;

        start_ms = pc::clock_elapsed_ms();
        static bool hooked = false;
        if (!hooked) pc::add_before_wait_hook(on_time_slice);
        hooked = true;
        current = this;
    }

    void TearDown() override {
        current = nullptr;
        pc::test::serial_set_cts(0, true);
        close_port();
        pc::machine_stop();  // the next test's start reads its own drive C: again
        ScratchTest::TearDown();
    }

    uint64_t now_ms() const { return pc::clock_elapsed_ms() - start_ms; }

    void tick() {
        gather();
        for (Step& s : script) {
            if (!s.done && now_ms() >= s.at_ms) {
                s.done = true;
                s.action();
            }
        }
    }
    void gather() {
        std::string got = pc::test::serial_caller_take(0);
        if (got.empty()) return;
        arrivals.push_back({now_ms(), got});
        received += got;
    }
    // Everything the caller has received so far.
    const std::string& caller_got() {
        pc::machine_boundary();
        gather();
        return received;
    }
    void forget_received() {
        caller_got();
        received.clear();
        arrivals.clear();
    }

    void at_ms(uint64_t ms, std::function<void()> action) { script.push_back({ms, std::move(action), false}); }
    static void caller_types(std::string_view bytes) { pc::test::serial_caller_send(0, bytes); }
    static void sysop_types(std::string_view keys) {
        for (char c : keys) pc::keyboard_push({uint8_t(c), 0x1E});
    }
    static std::string row(int r) { return pc::test::screen_row_text(r - 1); }  // rows from 1
};

// Occurrences of `what` in `text`.
inline int count_of(const std::string& text, std::string_view what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace caller_test
