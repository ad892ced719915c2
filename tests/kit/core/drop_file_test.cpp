// The drop-file readers from tables of the texts hosts write: line ends of every kind, missing and
// extra lines, spaces around numbers, each host's quirks; the files the door refuses; the name
// that tells the kind; and the line a DOOR32.SYS handle gives.
#include "kit/core/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drop_file_texts.h"

namespace {

using drop_texts::door_sys;
using drop_texts::lines_of;

// Parses a text that is expected to be accepted. The check is non-fatal, so on a refusal the
// reader's message is printed and the drop_file is still returned; the caller's own checks then
// run on whatever had been filled in. Tests of refused files call parse_drop_file themselves, as
// this helper would count the refusal as a failure.
drop_file parsed(drop_file_kind kind, const std::string& text) {
    drop_file d;
    counted_string<80> problem;
    EXPECT_TRUE(parse_drop_file(kind, text, d, problem)) << problem.view();
    return d;
}

// Only the last part of the path counts, and it must match as a whole. Slash, backslash and the
// colon of a drive all end the part before it, so "C:PCBOARD.SYS" is recognised, while a path with
// a slash at its end has an empty last part and gives none, even when the directory is called
// DOOR32.SYS. DORINFO takes exactly one character before ".DEF": DORINFO2 matches, DORINFO12 does
// not.
TEST(DropFileTest, TheFileNameTellsTheKindWithoutRegardToCase) {
    struct Case {
        const char* path;
        drop_file_kind kind;
    } cases[] = {
        {"/sbbs/node1/DOOR32.SYS", drop_file_kind::door32_sys},
        {"C:\\MYSTIC\\TEMP1\\door32.sys", drop_file_kind::door32_sys},
        {"Door.Sys", drop_file_kind::door_sys},
        {"/bbs/drop/node2/DORINFO2.DEF", drop_file_kind::dorinfo_def},
        {"dorinfo1.def", drop_file_kind::dorinfo_def},
        {"/wwiv/e/1/temp/pcboard.sys", drop_file_kind::pcboard_sys},
        {"C:PCBOARD.SYS", drop_file_kind::pcboard_sys},
        {"C:\\PCB", drop_file_kind::none},
        {"C:\\", drop_file_kind::none},
        {"/sbbs/node1/", drop_file_kind::none},
        {"DOOR.SYS.BAK", drop_file_kind::none},
        {"DORINFO12.DEF", drop_file_kind::none},
        {"/bbs/DOOR32.SYS/", drop_file_kind::none},
    };
    for (const auto& c : cases) EXPECT_EQ(drop_file_kind_of(c.path), c.kind) << c.path;
}

TEST(DropFileTest, Door32SysReadsEveryLineEndAndKeepsDefaultsForMissingLines) {
    // The eleven lines in file order: comm type, handle, speed, board name, user record number,
    // real name, alias, security, minutes left, emulation, node. The numbers differ from one
    // another wherever possible, so a reader that is off by one line gives a wrong value.
    const std::vector<std::string> synchronet = {
        "2",  "5",          "115200", "Synchronet BBS for Linux  Version 3.22a",
        "7",  "Mary Smith", "Merry",  "50",
        "45", "1",          "3"};
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"LF", lines_of(synchronet, "\n")},
        {"CR LF", lines_of(synchronet)},
        {"CR", lines_of(synchronet, "\r")},
        {"Ctrl-Z and junk after it", lines_of(synchronet) + "\x1a" + "garbage\r\n"},
        {"spaces round the numbers",
         lines_of({" 2 ", " 5", "115200 ", "Synchronet", " 7", " Mary Smith ", "Merry", " 50",
                   " 45 ", " 1", " 3 "})},
        {"extra lines", lines_of(synchronet) + "\r\n\r\nfuture field\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drop_file d = parsed(drop_file_kind::door32_sys, c.text);
        EXPECT_EQ(d.comm_type, 2);
        EXPECT_EQ(d.handle, 5);
        EXPECT_EQ(d.speed_text.view(), "115200");
        EXPECT_EQ(d.record_number, 7);
        EXPECT_EQ(d.user_name.view(), "Mary Smith");
        // No line of DOOR32.SYS holds the first name; it is the first word of the user name.
        EXPECT_EQ(d.first_name.view(), "Mary");
        EXPECT_EQ(d.security, 50);
        EXPECT_EQ(d.minutes_left, 45);
        EXPECT_TRUE(d.graphics);
        EXPECT_EQ(d.node, 3);
        EXPECT_FALSE(d.local);
    }

    // ENiGMA: handle -1, no real name, the board's name in line 4; missing lines 10 and 11.
    drop_file d =
        parsed(drop_file_kind::door32_sys,
               lines_of({"2", "-1", "115200", "My Board", "1", "", "NuSkooler", "255", "546"}));
    EXPECT_EQ(d.handle, -1);
    EXPECT_EQ(d.user_name.view(), "NuSkooler");
    EXPECT_FALSE(d.graphics);
    EXPECT_EQ(d.node, 1);
    // Numbers past 16 bits are held at 32767; emulations past ANSI fall back to it.
    d = parsed(drop_file_kind::door32_sys, lines_of({"0", "0", "0", "Mystic", "1", "Sysop Sam",
                                                     "Sam", "99999", "70000", "4", "0"}));
    EXPECT_EQ(d.minutes_left, 32767);
    EXPECT_EQ(d.security, 32767);
    EXPECT_TRUE(d.graphics);
    EXPECT_EQ(d.node, 1);
    // A speed of "0" is kept as an empty text, not as "0".
    EXPECT_EQ(d.speed_text.view(), "");
}

TEST(DropFileTest, DoorSysTakesTheHostsVariants) {
    // The unchanged text is checked field by field first. The rows below replace single lines of
    // it by number, so a failure there points to the replaced line and not to the base text.
    drop_file d = parsed(drop_file_kind::door_sys, door_sys());
    EXPECT_EQ(d.user_name.view(), "Mary Smith");
    EXPECT_EQ(d.first_name.view(), "Mary");
    EXPECT_EQ(d.city.view(), "Springfield, IL");
    EXPECT_EQ(d.phone_1.view(), "555-123-4567");
    EXPECT_EQ(d.security, 50);
    EXPECT_EQ(d.times_on, 12);
    EXPECT_EQ(d.minutes_left, 45);
    EXPECT_EQ(d.page_length, 24);
    EXPECT_EQ(d.record_number, 7);
    EXPECT_EQ(d.node, 3);
    EXPECT_EQ(d.speed_text.view(), "38400");
    EXPECT_TRUE(d.graphics);
    EXPECT_FALSE(d.local);

    struct Case {
        const char* what;
        std::string text;
        bool local, graphics, seven_bit;
        int minutes;
    } cases[] = {
        {"bare LF, WWIV's COM1 without colon", door_sys({{1, "COM1"}}, "\n"), false, true, false,
         45},
        {"local COM0:", door_sys({{1, "COM0:"}, {20, "NG"}}), true, false, false, 45},
        {"local COM0 without colon", door_sys({{1, "COM0"}}), true, true, false, 45},
        {"7-bit caller", door_sys({{20, "7E"}}), false, false, true, 45},
        {"graphics in lower case", door_sys({{20, "gr"}}), false, true, false, 45},
        {"no minutes line: the seconds count", door_sys({{19, ""}, {18, "3600"}}), false, true,
         false, 60},
        {"Synchronet's 31 lines and 21 empty ones", door_sys({{32, ""}, {36, ""}, {50, ""}}), false,
         true, false, 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drop_file e = parsed(drop_file_kind::door_sys, c.text);
        EXPECT_EQ(e.local, c.local);
        EXPECT_EQ(e.graphics, c.graphics);
        EXPECT_EQ(e.seven_bit, c.seven_bit);
        EXPECT_EQ(e.minutes_left, c.minutes);
        EXPECT_EQ(e.user_name.view(), "Mary Smith");
    }
    // A file of 20 lines: the rest default.
    std::string text = door_sys();
    size_t at = 0;
    for (int n = 0; n < 20; ++n) at = text.find("\r\n", at) + 2;
    drop_file s = parsed(drop_file_kind::door_sys, text.substr(0, at));
    EXPECT_EQ(s.record_number, 1);
    EXPECT_EQ(s.page_length, 0);
    // No name in line 10: the alias of line 36.
    EXPECT_EQ(parsed(drop_file_kind::door_sys, door_sys({{10, ""}})).user_name.view(), "Merry");
}

TEST(DropFileTest, NamesAreCleanedOfControlBytesAndCutAtAWord) {
    const std::string long_words = "Bartholomew Fitzgerald Montgomery Smythe";  // 40 characters
    // `name` is a std::string with an explicit length where it holds NULs; a plain C string would
    // end at the first one and the row would test nothing. A control byte counts as a space, runs
    // of spaces shrink to one, and the ends are trimmed. The user name has room for 25 characters
    // and the first name for 15.
    struct Case {
        const char* what;
        std::string name;
        const char* user_name;
        const char* first_name;
    } cases[] = {
        {"a NUL inside", std::string("Mary\0Smith", 10), "Mary Smith", "Mary"},
        {"escapes, tabs and DEL", "\x1b[2JMary\t\tSmith\x7f", "[2JMary Smith", "[2JMary"},
        {"NUL padding", std::string("Mary Smith\0\0\0\0", 14), "Mary Smith", "Mary"},
        {"runs of spaces", "Mary    van   Smith", "Mary van Smith", "Mary"},
        {"25 characters stay whole", "Maria Josefina Del Carmen", "Maria Josefina Del Carmen", "Maria"},
        {"longer: cut after the last whole word", long_words, "Bartholomew Fitzgerald", "Bartholomew"},
        {"a word ending at the width", "Abcdefghij Klmnopqrst Uvw Z", "Abcdefghij Klmnopqrst Uvw",
         "Abcdefghij"},
        {"200 characters", std::string(100, 'a') + " " + std::string(99, 'b'), "aaaaaaaaaaaaaaaaaaaaaaaaa",
         "aaaaaaaaaaaaaaa"},
        {"a first name longer than its field", "Wolfeschlegelsteinhausen Bergerdorff",
         "Wolfeschlegelsteinhausen", "Wolfeschlegelst"},
        {"CP437 letters are kept", "Jos\x82 M\x81ller", "Jos\x82 M\x81ller", "Jos\x82"},
    };
    // The cut at a word, traced: "Bartholomew Fitzgerald" is 22 characters and " Montgomery" would
    // make 33, so the name stops at 22. "Abcdefghij Klmnopqrst Uvw" is exactly 25 and stays whole.
    // A single word of 100 letters has no space to cut at and is cut at 25. The first name is cut
    // inside its word at 15.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (drop_file_kind kind : {drop_file_kind::door32_sys, drop_file_kind::door_sys, drop_file_kind::dorinfo_def}) {
            std::string text = kind == drop_file_kind::door32_sys
                                   ? lines_of({"2", "5", "38400", "BBS", "1", c.name, "Merry", "50", "45", "1", "1"})
                               : kind == drop_file_kind::door_sys
                                   ? door_sys({{10, c.name}})
                                   : lines_of({"BBS", "JOE", "", "COM1", "2400", "0", c.name, "", "", "1", "50", "45"});
            drop_file d = parsed(kind, text);
            EXPECT_EQ(d.user_name.view(), c.user_name) << int(kind);
            EXPECT_EQ(d.first_name.view(), c.first_name) << int(kind);
        }
    }
    // A name that is nothing but control bytes is none: the alias stands in, or the file is refused.
    EXPECT_EQ(parsed(drop_file_kind::door32_sys,
                     lines_of({"2", "5", "38400", "BBS", "1", "\x7f\x01", "Merry", "50", "45", "1", "1"}))
                  .user_name.view(),
              "Merry");
    drop_file d;
    counted_string<80> problem;
    // Both the name and the alias are blank once cleaned, so nothing is left to fall back on. The
    // NUL is built with std::string(1, '\0') because the literal "\0" would turn into an empty
    // string.
    EXPECT_FALSE(parse_drop_file(drop_file_kind::door_sys, door_sys({{10, "\x7f"}, {36, std::string(1, '\0')}}), d,
                                 problem));
    EXPECT_EQ(problem.view(), "DOOR.SYS line 10: no caller's name");
    // The other texts are cleaned too, and cut at a word to their room.
    d = parsed(drop_file_kind::door_sys,
               door_sys({{11, "Springfield\x1b[5m, Illinois, USA"}, {12, std::string("555\0" "123", 7)}}));
    // The escape byte becomes a space, giving "Springfield [5m," with 16 characters; the next word
    // would bring it to 26, more than the field holds, so it is dropped whole. In the phone number
    // the literal is split after \0 because "\0123" would be read as the octal escape \012
    // followed by 3.
    EXPECT_EQ(d.city.view(), "Springfield [5m,");
    EXPECT_EQ(d.phone_1.view(), "555 123");
}

TEST(DropFileTest, DorinfoJoinsTheNamesOnceAndReadsTheSpeedLine) {
    struct Case {
        const char* what;
        std::string text;
        const char* name;
        const char* speed;
        bool local, graphics;
        int security, minutes;
    } cases[] = {
        {"RBBS with leading spaces and the FOSSIL line",
         lines_of({"MY BBS", "JOE", "SYSOP", "COM1", "2400 BAUD,N,8,1", " 0", "MARY", "SMITH",
                   "SPRINGFIELD", " 2", " 50", " 45", "-1"}),
         "MARY SMITH", "2400", false, true, 50, 45},
        {"Synchronet, 12 lines, bare LF",
         lines_of({"MY BBS", "JOE", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0", "MARY", "SMITH",
                   "SPRINGFIELD", "1", "50", "45"},
                  "\n"),
         "MARY SMITH", "38400", false, true, 50, 45},
        {"ENiGMA: names doubled, speed alone",
         lines_of({"My Board", "Joe", "Joe", "COM1", "57600", "0", "Mary", "Mary", "", "2", "50",
                   "546", "-1"}),
         "Mary", "57600", false, true, 50, 546},
        {"WWIV local, one name",
         lines_of({"My Board", "Joe Sysop", "", "COM0", "0 BAUD,N,8,1", "0", "Merry", "", "Town",
                   "0", "10", "30"}),
         "Merry", "", true, false, 10, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drop_file d = parsed(drop_file_kind::dorinfo_def, c.text);
        EXPECT_EQ(d.user_name.view(), c.name);
        EXPECT_EQ(d.speed_text.view(), c.speed);
        EXPECT_EQ(d.local, c.local);
        EXPECT_EQ(d.graphics, c.graphics);
        EXPECT_EQ(d.security, c.security);
        EXPECT_EQ(d.minutes_left, c.minutes);
    }
    // The node is the single character before ".DEF". Digit 0 stands for node 10, and a character
    // that is no digit gives node 1.
    EXPECT_EQ(dorinfo_node("/bbs/DORINFO1.DEF"), 1);
    EXPECT_EQ(dorinfo_node("/bbs/dorinfo7.def"), 7);
    EXPECT_EQ(dorinfo_node("/bbs/DORINFO0.DEF"), 10);
    EXPECT_EQ(dorinfo_node("/bbs/DORINFOa.DEF"), 1);
}

TEST(DropFileTest, FilesTheDoorCannotRunFromSayWhichLine) {
    const std::vector<std::string> good = {"2",     "5",  "38400", "BBS", "1", "Mary Smith",
                                           "Merry", "50", "45",    "1",   "1"};
    // Builds a DOOR32.SYS that is good except for line `n`, counted from 1 as in the messages. It
    // works on a copy, so the rows do not affect one another.
    auto door32 = [&](int n, const std::string& text) {
        std::vector<std::string> l = good;
        l[size_t(n - 1)] = text;
        return lines_of(l);
    };
    // The messages also fix the order of the checks: a text of blank lines is reported as empty
    // before any line is looked at, and the five-line text lacks both name and minutes but is
    // refused for the name. Spaces around a number are allowed, but "4 5" and "0x10" are not
    // numbers.
    struct Case {
        drop_file_kind kind;
        std::string text;
        const char* problem;
    } cases[] = {
        {drop_file_kind::door32_sys, "", "DOOR32.SYS is empty"},
        {drop_file_kind::door32_sys, "\r\n\r\n  \r\n", "DOOR32.SYS is empty"},
        {drop_file_kind::door32_sys, door32(1, "3"),
         "DOOR32.SYS line 1: comm type is not 0, 1 or 2"},
        {drop_file_kind::door32_sys, door32(1, "telnet"),
         "DOOR32.SYS line 1: the comm type is not a number"},
        {drop_file_kind::door32_sys, door32(2, "abc"),
         "DOOR32.SYS line 2: the comm handle is not a number"},
        {drop_file_kind::door32_sys, door32(2, ""), "DOOR32.SYS line 2: no comm handle"},
        {drop_file_kind::door32_sys, door32(2, "-7"),
         "DOOR32.SYS line 2: the comm handle is below -1"},
        {drop_file_kind::door32_sys, door32(8, "high"),
         "DOOR32.SYS line 8: the security level is not a number"},
        {drop_file_kind::door32_sys, door32(9, "0"), "DOOR32.SYS line 9: no minutes left"},
        {drop_file_kind::door32_sys, door32(9, "-5"), "DOOR32.SYS line 9: no minutes left"},
        {drop_file_kind::door32_sys, door32(9, "4 5"),
         "DOOR32.SYS line 9: the minutes left is not a number"},
        {drop_file_kind::door32_sys, lines_of({"2", "5", "38400", "BBS", "1"}),
         "DOOR32.SYS line 6: no caller's name"},
        {drop_file_kind::door_sys, door_sys({{19, "-1"}}), "DOOR.SYS line 19: no minutes left"},
        {drop_file_kind::door_sys, door_sys({{19, "lots"}}),
         "DOOR.SYS line 19: the minutes left is not a number"},
        {drop_file_kind::door_sys, door_sys({{10, ""}, {36, ""}}),
         "DOOR.SYS line 10: no caller's name"},
        {drop_file_kind::door_sys, door_sys({{4, "one"}}),
         "DOOR.SYS line 4: the node number is not a number"},
        {drop_file_kind::dorinfo_def,
         lines_of({"BBS", "JOE", "", "COM1", "2400", "0", "MARY", "", "", "1", "50", "0x10"}),
         "DORINFO1.DEF line 12: the minutes left is not a number"},
        {drop_file_kind::dorinfo_def, lines_of({"BBS", "JOE", "", "COM1", "2400", "0", "MARY"}),
         "DORINFO1.DEF line 12: no minutes left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        drop_file d;
        counted_string<80> problem;
        EXPECT_FALSE(parse_drop_file(c.kind, c.text, d, problem));
        // The text is compared exactly, line number included. The reader is given the kind and the
        // text but no path, so a DORINFO problem is reported as DORINFO1.DEF whatever the file was
        // called.
        EXPECT_EQ(problem.view(), c.problem);
    }
}

TEST(DropFileTest, WwivsDoor32SysTellsItsTimeInSeconds) {
    using hs = handle_state;
    struct Case {
        const char* host;
        int comm_type, handle;
        hs of_handle;
        int line_9, minutes;
    } cases[] = {
        {"WWIV: comm type 0 on its caller's socket", 0, 7, hs::socket, 2640, 44},
        {"WWIV: less than a minute is none", 0, 7, hs::socket, 59, 0},
        {"Synchronet's socket", 2, 5, hs::socket, 45, 45},
        {"Synchronet's standard I/O", 0, -1, hs::closed, 45, 45},
        {"Mystic local: the sysop's terminal", 0, 0, hs::terminal, 45, 45},
        {"inetd: the socket on standard input", 2, 0, hs::socket, 30, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        // The fields are set by hand, so this tests the conversion alone: the parser sees only
        // text and cannot know what kind of descriptor the handle is. The conversion therefore has
        // to follow the parse, once the handle has been looked at.
        drop_file d;
        d.kind = drop_file_kind::door32_sys;
        d.comm_type = c.comm_type;
        d.handle = c.handle;
        d.minutes_left = c.line_9;
        EXPECT_EQ(door32_minutes_left(d, c.of_handle), c.minutes);
    }
}

TEST(DropFileTest, TheDoor32HandleGivesTheCallersLine) {
    using hs = handle_state;
    // The states of the handle and of standard input are passed in, so no real descriptor has to
    // be opened. A socket gives "fd:N". Handle -1, or a terminal on handle 0 or 1, gives "stdio",
    // except that a terminal with comm type 0 is the sysop's own and gives an empty value. Handle
    // 1 needs a usable standard input beside it unless it is a socket. Handle 2 is refused
    // whatever it is.
    struct Case {
        const char* host;
        int comm_type, handle;
        hs of_handle, of_stdin;
        // Text the sysop adds, with its leading comma; it is put unchanged behind the line's name,
        // so "fd:5" and ",telnet" give "fd:5,telnet".
        const char* options;
        bool ok;
        const char* value;
        const char* problem;
    } cases[] = {
        {"Synchronet socket", 2, 5, hs::socket, hs::terminal, "", true, "fd:5", ""},
        {"the sysop asks for telnet", 2, 5, hs::socket, hs::terminal, ",telnet", true,
         "fd:5,telnet", ""},
        {"WWIV: comm type 0 on a socket", 0, 7, hs::socket, hs::pipe, "", true, "fd:7", ""},
        {"Synchronet standard I/O", 0, -1, hs::closed, hs::terminal, "", true, "stdio", ""},
        {"ENiGMA stdio", 2, -1, hs::closed, hs::terminal, ",utf8", true, "stdio,utf8", ""},
        {"Mystic remote: stdin a pty", 2, 0, hs::terminal, hs::terminal, "", true, "stdio", ""},
        {"inetd: stdin the socket", 2, 0, hs::socket, hs::socket, "", true, "fd:0", ""},
        {"Mystic local: the sysop", 0, 0, hs::terminal, hs::terminal, "", true, "", ""},
        {"a pipe handed over", 2, 4, hs::pipe, hs::terminal, "", true, "fd:4", ""},
        {"closed handle", 2, 9, hs::closed, hs::terminal, "", false, "",
         "DOOR32.SYS line 2: handle 9 is not an open descriptor"},
        {"a plain file", 2, 3, hs::other, hs::terminal, "", false, "",
         "DOOR32.SYS line 2: handle 3 is not a socket, pipe or terminal"},
        {"-1 without standard input", 2, -1, hs::closed, hs::closed, "", false, "",
         "DOOR32.SYS line 2: handle -1 and no standard input"},
        {"standard error, a pipe", 2, 2, hs::pipe, hs::terminal, "", false, "",
         "DOOR32.SYS line 2: handle 2 is standard error, never a caller's line"},
        {"standard error, the caller's terminal too", 2, 2, hs::terminal, hs::terminal, "", false, "",
         "DOOR32.SYS line 2: handle 2 is standard error, never a caller's line"},
        {"standard error, a socket", 0, 2, hs::socket, hs::socket, "", false, "",
         "DOOR32.SYS line 2: handle 2 is standard error, never a caller's line"},
        {"standard output on a pty", 2, 1, hs::terminal, hs::terminal, "", true, "stdio", ""},
        {"standard output, a pipe, standard input another", 2, 1, hs::pipe, hs::pipe, ",telnet", true,
         "stdio,telnet", ""},
        {"standard output, the sysop's terminal", 0, 1, hs::terminal, hs::terminal, "", true, "", ""},
        {"standard output a socket", 2, 1, hs::socket, hs::closed, "", true, "fd:1", ""},
        {"standard output without standard input", 2, 1, hs::pipe, hs::closed, "", false, "",
         "DOOR32.SYS line 2: handle 1 is standard output and standard input is no line"},
        {"standard output, standard input a plain file", 2, 1, hs::terminal, hs::other, "", false, "",
         "DOOR32.SYS line 2: handle 1 is standard output and standard input is no line"},
        {"serial port", 1, 1, hs::terminal, hs::terminal, "", false, "",
         "DOOR32.SYS line 1: comm type 1 (serial port) needs MOS_COM1 set to the port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        drop_file d;
        d.kind = drop_file_kind::door32_sys;
        d.comm_type = c.comm_type;
        d.handle = c.handle;
        counted_string<64> value;
        counted_string<80> problem;
        // The return value has to be checked, not only the text: an empty value comes both with
        // true, for the sysop's local session, and with false, for a refusal.
        EXPECT_EQ(door32_line(d, c.of_handle, c.of_stdin, c.options, value, problem), c.ok);
        EXPECT_EQ(value.view(), c.value);
        // An accepted handle must leave the problem empty. Both strings are new for each row, so
        // no text can be carried over from the row before.
        EXPECT_EQ(problem.view(), c.problem);
    }
}

}  // namespace
