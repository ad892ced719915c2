// The machine of core_fixture.h with a caller: COM1 on a loopback line through the BIOS serial
// services, PCBOARD.SYS's initial image (local display on), a remote caller of 60 minutes logged
// on at 10:00, graphics off, a caller log at C:\CALLER. What the caller receives is gathered.
#pragma once
#include <string>

#include "core_fixture.h"
#include "kit/console/sysop_keys.h"
#include "kit/core/kit_state.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/core/time_limits.h"
#include "kit/io/caller_output.h"
#include "kit/io/serial_driver.h"
#include "kit/services/heap_strings.h"
#include "pc/cpu.h"
#include "pc/keyboard.h"
#include "pc/serial_test_face.h"

namespace endings_test {

class EndingsTest : public core_test::MachineTest {
  protected:
    std::string received;  // everything the caller got so far

    void SetUp() override {
        MachineTest::SetUp();
        pc::test::serial_loopback(0);
        pc::enable_interrupts();
        pc::test::keyboard_reset();
        set_initial_pcboard_sys();
        set_sys_word(login_minute_offset, 600);
        set_time_allowed(60);
        set_sys_word(time_used_adjust_offset, 0);
        set_sys_word(conference_add_time_offset, 0);
        set_credit_minutes(0);
        local_login = false;
        graphics_mode = false;
        mode_letter = '-';
        call_ended_abnormally = false;
        chat_active = false;
        pcboard_setup.comm_port = 0;
        use_bios_serial = true;
        open_port();
        savestr(pcboard_setup.caller_log_path, "C:\\CALLER");
        init_time_charging();
    }

    const std::string& caller_got() {
        pc::machine_boundary();
        received += pc::test::serial_caller_take(0);
        return received;
    }

    // The caller log, byte for byte.
    std::string caller_log() { return file_bytes("CALLER"); }
};

// A caller-log entry as it stands in the file: the text cut or padded to 62, then CR LF.
inline std::string entry(std::string text) {
    text.resize(62, ' ');
    return text + "\r\n";
}

}  // namespace endings_test
