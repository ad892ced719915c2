// Telnet decoding as byte streams in, data and answers out; every stream is also fed split at
// every position and one byte at a time, which must not change the result.
#include "pc/host/host_telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace pc::host::telnet;

// The braces make a string of exactly three characters, so an option numbered 0, as binary is in
// Telnet, stays in it as a byte and does not end it.
std::string cmd(uint8_t verb, uint8_t option) { return {char(iac), char(verb), char(option)}; }

// What one stream leaves behind. The two strings grow as the pieces are fed; the other fields are
// copied from the decoder's state after the last piece.
struct Decoded {
    std::string data, reply;
    uint16_t columns = 0, rows = 0;
    bool answered = false;
    std::string terminal;
};

// Runs one stream through a fresh state, so cases cannot affect each other. With bytewise set,
// split is ignored; otherwise it must not exceed the stream's length, or substr throws. The
// opening goes to hello and is dropped, so reply holds only what the decoder itself answered.
Decoded decode(const std::string& stream, size_t split, bool bytewise) {
    pc::host::TelnetState state;
    std::string hello;
    pc::host::telnet_start(state, hello);
    Decoded d;
    // Each piece is given the same data and reply strings, so the decoder has to append to them;
    // anything unfinished at the end of a piece can carry over only in state.
    auto feed = [&](const std::string& part) {
        pc::host::telnet_decode(state, reinterpret_cast<const uint8_t*>(part.data()), part.size(), d.data,
                                d.reply);
    };
    if (bytewise) {
        for (char c : stream) feed(std::string(1, c));
    } else {
        // A split at 0 or at the full length makes one of the two pieces empty, so zero-length
        // input is tried as well.
        feed(stream.substr(0, split));
        feed(stream.substr(split));
    }
    d.columns = state.window_columns;
    d.rows = state.window_rows;
    d.answered = state.terminal_answered;
    // The length is passed because a name may fill the whole array, which leaves no place for a
    // terminator.
    d.terminal.assign(state.terminal_type, state.terminal_type_length);
    return d;
}

TEST(Telnet, OpeningAsksForCharacterModeWithTheDoorEchoing) {
    pc::host::TelnetState state;
    std::string hello;
    pc::host::telnet_start(state, hello);
    // Comparing the opening as one string fixes the order of the seven requests and rules out
    // extra bytes.
    EXPECT_EQ(hello, cmd(will, echo) + cmd(will, sga) + cmd(will, binary) + cmd(do_, sga) + cmd(do_, binary) +
                         cmd(do_, naws) + cmd(do_, ttype));
}

TEST(Telnet, StreamsDecode) {
    // Columns and rows take two bytes each, high byte first: 0, 80 is 0 * 256 + 80 = 80 columns,
    // and 0, 24 is 24 rows.
    const std::string naws_sb = std::string{char(iac), char(sb), char(naws), 0, 80, 0, 24, char(iac), char(se)};
    struct Case {
        const char* name;
        std::string in;
        std::string data;
        std::string reply;
        // Cases that give no size expect 0 for both, so they also check that nothing else in a
        // stream sets the window.
        uint16_t columns = 0, rows = 0;
    } cases[] = {
        {"plain", "abc", "abc", ""},
        {"IAC IAC is one 0xFF", std::string("a\xFF\xFF" "b"), "a\xFF" "b", ""},
        {"CR LF", "x\r\ny", "x\ry", ""},
        {"CR NUL", std::string("x\r\0y", 4), "x\ry", ""},
        {"bare CR", "x\ry", "x\ry", ""},
        {"bare LF", "x\ny", "x\ry", ""},
        {"two line ends", "\r\n\r\n", "\r\r", ""},
        {"CR CR", "\r\r", "\r\r", ""},
        {"NUL alone is data", std::string("a\0", 2), std::string("a\0", 2), ""},
        {"answers to our own asks", cmd(do_, echo) + cmd(do_, sga) + cmd(will, sga) + cmd(will, naws) + "k", "k", ""},
        {"client echo refused", cmd(will, echo), "", cmd(dont, echo)},
        {"unknown option refused", cmd(do_, 39) + cmd(will, 39) + "z", "z", cmd(wont, 39) + cmd(dont, 39)},
        {"terminal type not offered by the door", cmd(do_, ttype), "", cmd(wont, ttype)},
        {"dont echo", cmd(do_, echo) + cmd(dont, echo), "", cmd(wont, echo)},
        {"refusal of our ask is not answered", cmd(dont, binary) + cmd(wont, binary), "", ""},
        {"window size", std::string("a").append(cmd(will, naws)).append(naws_sb).append("b"), "ab", "", 80, 24},
        {"IAC 255 in a subnegotiation", std::string{char(iac), char(sb), char(naws), 0, char(0xFF), char(0xFF), 0, 25,
                                                    char(iac), char(se)} + "q",
         "q", "", 255, 25},
        {"other commands", std::string{char(iac), char(241), 'a', char(iac), char(246), char(iac), char(249)},
         "a", ""},
        {"stray SE", std::string{char(iac), char(se), 'a'}, "a", ""},
    };
    for (const Case& c : cases) {
        // The end position counts too: "abc" is decoded at splits 0 to 3 and once bytewise, five
        // times in all.
        for (size_t split = 0; split <= c.in.size(); ++split) {
            for (bool bytewise : {false, true}) {
                // A bytewise run does not depend on split, so one per case is enough.
                if (bytewise && split > 0) continue;
                SCOPED_TRACE(std::string(c.name) + " split " + std::to_string(split) + (bytewise ? " bytewise" : ""));
                Decoded d = decode(c.in, split, bytewise);
                EXPECT_EQ(d.data, c.data);
                // An empty expected reply is a check as well: a client agreeing to what the door
                // asked for must get no answer, or the two sides could go on acknowledging each
                // other.
                EXPECT_EQ(d.reply, c.reply);
                EXPECT_EQ(d.columns, c.columns);
                // The doubled 0xFF shows here: 0, FF, FF, 0, 25 must shrink to 0, 255, 0, 25. Were
                // both kept, columns would still be 255 but rows would read FF, 0, which is 65280.
                EXPECT_EQ(d.rows, c.rows);
            }
        }
    }
}

// The name goes in as it stands, without doubling 0xFF, so it must not contain that byte.
std::string named(const std::string& name) {
    return std::string{char(iac), char(sb), char(ttype), char(ttype_is)} + name + std::string{char(iac), char(se)};
}

TEST(Telnet, TerminalTypeIsAskedForOnceTheClientAgrees) {
    const std::string send_request{char(iac), char(sb), char(ttype), char(ttype_send), char(iac), char(se)};
    struct Case {
        const char* name;
        std::string in;
        std::string data, reply;
        // True once the client has settled the question either way: a refusal counts as an answer
        // and leaves the name empty.
        bool answered;
        std::string terminal;
    } cases[] = {
        {"agreed: the door asks", cmd(will, ttype) + "a", "a", send_request, false, ""},
        {"named", cmd(will, ttype) + named("XTERM-256color") + "b", "b", send_request, true, "XTERM-256color"},
        {"name before the agreement", named("SYNCTERM"), "", "", true, "SYNCTERM"},
        {"refused", cmd(wont, ttype) + "c", "c", "", true, ""},
        {"the first name counts", cmd(will, ttype) + named("ansi") + named("vt100"), "", send_request, true,
         "ansi"},
        {"controls and spaces dropped from a name", named(std::string("x\x01t e\x7Frm", 8)), "", "", true,
         "xterm"},
        {"a request from the client is no answer", std::string{char(iac), char(sb), char(ttype), char(ttype_send),
                                                                char(iac), char(se)},
         "", "", false, ""},
        {"a name longer than a name may be is cut", named(std::string(50, 'n')), "", "", true, std::string(40, 'n')},
    };
    for (const Case& c : cases) {
        for (size_t split = 0; split <= c.in.size(); ++split) {
            SCOPED_TRACE(std::string(c.name) + " split " + std::to_string(split));
            Decoded d = decode(c.in, split, false);
            EXPECT_EQ(d.data, c.data);
            // In the cases where a name follows the agreement, the request may appear only once:
            // neither the first name nor a second one sets off another.
            EXPECT_EQ(d.reply, c.reply);
            EXPECT_EQ(d.answered, c.answered);
            EXPECT_EQ(d.terminal, c.terminal);
        }
    }
}

TEST(Telnet, ASubnegotiationWithoutItsEndIsDroppedAtItsBound) {
    const std::string naws_sb = std::string{char(iac), char(sb), char(naws), 0, 100, 0, 30, char(iac), char(se)};
    // Has to be at least as long as the part the bound swallows, or the substr calls below would
    // throw.
    const std::string typed(200, 'k');
    // What stands inside the subnegotiation before the caller's keys: the option byte and its data.
    const std::string ttype_is_xterm = std::string{char(iac), char(sb), char(ttype), char(ttype_is)} + "xterm";
    // The type and IS bytes plus the five letters of "xterm", 7 in all; IAC SB is not counted. The
    // first subnegotiation_limit - 7 keys are therefore lost with the subnegotiation, and the rest
    // come out as data.
    const size_t inside = 2 + 5;
    struct Case {
        const char* name;
        std::string in;
        std::string data;
        bool answered;
        std::string terminal;
        uint16_t columns = 0;
    } cases[] = {
        {"TERMINAL-TYPE IS without SE: the keys past the bound are the caller's", ttype_is_xterm + typed + "\r",
         typed.substr(subnegotiation_limit - inside) + "\r", false, ""},
        {"SB without SE, then a whole window size", std::string{char(iac), char(sb), char(naws)} + typed + naws_sb,
         typed.substr(subnegotiation_limit - 1), false, "", 100},
        {"stray commands inside count toward the bound", [] {
             std::string in{char(iac), char(sb), char(naws)};
             // If these pairs did not count, the subnegotiation would stay open and swallow the
             // final "k". Those past the bound are ordinary commands and give no data.
             for (int i = 0; i < 100; ++i) in += std::string{char(iac), char(241)};
             return in + "k";
         }(),
         "k", false, ""},
        {"the client's late SE is a stray one", ttype_is_xterm + typed + std::string{char(iac), char(se)} + "z",
         typed.substr(subnegotiation_limit - inside) + "z", false, ""},
        {"a name that fills the bound exactly is still a name",
         named(std::string(subnegotiation_limit - 2, 'n')) + "y", "y", true,
         std::string(sizeof pc::host::TelnetState{}.terminal_type, 'n')},
    };
    for (const Case& c : cases) {
        // Splits go in steps of 7; the bytewise run still breaks the stream at every position.
        for (size_t split = 0; split <= c.in.size(); split += 7) {
            for (bool bytewise : {false, true}) {
                if (bytewise && split > 0) continue;
                SCOPED_TRACE(std::string(c.name) + " split " + std::to_string(split) + (bytewise ? " bytewise" : ""));
                Decoded d = decode(c.in, split, bytewise);
                EXPECT_EQ(d.data, c.data);
                EXPECT_EQ(d.answered, c.answered);
                EXPECT_EQ(d.terminal, c.terminal);
                EXPECT_EQ(d.columns, c.columns);
            }
        }
    }
}

TEST(Telnet, EncodeDoublesIacOnly) {
    uint8_t out[2];
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int b = 0; b < 256; ++b) {
        size_t n = pc::host::telnet_encode(uint8_t(b), out);
        EXPECT_EQ(n, b == 255 ? 2u : 1u);
        EXPECT_EQ(out[0], b);
        // The second byte is looked at only when the encoder reports having written it.
        if (n == 2) {
            EXPECT_EQ(out[1], 255);
        }
    }
}

}  // namespace
