// pcboard_setup: the settings the kit keeps from PCBOARD.DAT, one global record for the whole run.
// The PCBOARD.DAT reader fills it at start-up; other pieces read (and a few change) fields in place.
#pragma once
#include <cstdint>

#include "formats/counted_string.h"
#include "kit/services/heap_string.h"

struct pcboard_setup_record {
    heap_string sysop_name = nullptr;        // display-file macro value
    bool local_graphics = false;             // LOCAL mode starts with graphics on
    heap_string users_path = nullptr;        // the USERS file
    heap_string caller_log_path = nullptr;   // empty heap string at start; node number appended on a network
    heap_string node_status_path = nullptr;  // read by the node status display
    heap_string logoff_file = nullptr;       // shown at log-off unless the last line began with 'Q'
    int16_t comm_port = 0;                   // -1 none, 0 COM1, 1 COM2, ...
    heap_string offhook_command = nullptr;   // modem command that takes the line off hook
    bool ignore_cts = false;                 // send without waiting for CTS; go_off_hook sets it
    bool offhook_after_call = false;         // off hook when the caller logged off
    bool allow_all_chars = false;            // input character filter off
    bool exit_to_dos_after_call = false;     // a blank sysop flag becomes 'X' at log-off
    bool subscription_mode = false;          // expired callers get the expired security level
    int16_t keyboard_timeout = 0;            // minutes without a key; 0 or less: none
    bool network = false;                    // several nodes: file names carry the node number
    heap_string node_number = nullptr;       // the node number as text
    counted_string<4> archive_extension = ".ZIP";
    heap_string sysop_macros[10] = {};       // Shift-F1 .. Shift-F10 texts (index 0 is macro 1)
    counted_string<8> default_colour = "0";  // colour 0 of the colour table
    bool event_active = false;               // a scheduled event is configured
    counted_string<8> event_time;            // hours in characters 1-2, minutes in 4-5
    int16_t event_margin = 0;                // minutes added to now for the event arithmetic
    bool event_no_cut = false;               // a coming event does not shorten the caller's time
    heap_string printer_port = nullptr;      // printer device is "LPT" + this text
};

extern pcboard_setup_record pcboard_setup;
