// Telnet negotiation and decoding for a caller's connection. Each side of an option is a plain
// flag plus "we asked": an answer to our own request is not answered again, a request that changes
// nothing is not answered at all, so no two ends ever loop.
#include "pc/host/host_telnet.h"

namespace pc::host {

using namespace telnet;

namespace {

bool door_offers(uint8_t option) { return option == echo || option == sga || option == binary; }
// The client's echo is refused: the door echoes what it wants shown.
bool door_accepts(uint8_t option) { return option == sga || option == binary || option == naws || option == ttype; }

void send3(std::string& reply, uint8_t verb, uint8_t option) {
    reply.push_back(char(iac));
    reply.push_back(char(verb));
    reply.push_back(char(option));
}

// The client agreed to name its terminal type: ask for the name.
void ask_terminal_type(std::string& reply) {
    for (uint8_t b : {iac, sb, ttype, ttype_send, iac, se}) reply.push_back(char(b));
}

void negotiate(TelnetState& s, uint8_t verb, uint8_t option, std::string& reply) {
    switch (verb) {
        case do_:
            if (!door_offers(option)) {
                send3(reply, wont, option);
            } else if (!s.we[option]) {
                s.we[option] = true;
                if (!s.asked_we[option]) send3(reply, will, option);
            }
            s.asked_we[option] = false;
            break;
        case dont:
            if (s.we[option] || s.asked_we[option]) {
                if (!s.asked_we[option]) send3(reply, wont, option);
                s.we[option] = false;
            }
            s.asked_we[option] = false;
            break;
        case will:
            if (!door_accepts(option)) {
                send3(reply, dont, option);
            } else if (!s.they[option]) {
                s.they[option] = true;
                if (!s.asked_they[option]) send3(reply, do_, option);
                if (option == ttype) ask_terminal_type(reply);
            }
            s.asked_they[option] = false;
            break;
        case wont:
            if (option == ttype) s.terminal_answered = true;  // no name will come
            if (s.they[option] || s.asked_they[option]) {
                if (!s.asked_they[option]) send3(reply, dont, option);
                s.they[option] = false;
            }
            s.asked_they[option] = false;
            break;
    }
}

void end_subnegotiation(TelnetState& s) {
    if (s.sb_length >= 5 && s.sb_data[0] == naws) {
        s.window_columns = uint16_t(s.sb_data[1] << 8 | s.sb_data[2]);
        s.window_rows = uint16_t(s.sb_data[3] << 8 | s.sb_data[4]);
    }
    if (s.sb_length >= 2 && s.sb_data[0] == ttype && s.sb_data[1] == ttype_is && !s.terminal_answered) {
        // IS NAME: the first answer counts (a later one would be the next name of the client's list).
        s.terminal_answered = true;
        for (int i = 2; i < s.sb_length && s.terminal_type_length < sizeof s.terminal_type; ++i) {
            uint8_t c = s.sb_data[i];
            if (c > 32 && c < 127) s.terminal_type[s.terminal_type_length++] = char(c);
        }
    }
    s.sb_length = 0;
}

void data_byte(TelnetState& s, uint8_t byte, std::string& data) {
    // Clients end a line with CR LF, CR NUL, a bare CR or a bare LF: each becomes one CR.
    bool pair = s.after_cr && (byte == '\n' || byte == 0);
    s.after_cr = false;
    if (pair) return;
    if (byte == '\r') s.after_cr = true;
    data.push_back(char(byte == '\n' ? '\r' : byte));
}

// The byte after an IAC outside a subnegotiation.
void after_iac(TelnetState& s, uint8_t b, std::string& data) {
    using Phase = TelnetState::Phase;
    if (b == iac) {
        data_byte(s, b, data);
        s.phase = Phase::data;
    } else if (b >= will) {  // WILL, WONT, DO, DONT
        s.verb = b;
        s.phase = Phase::option;
    } else if (b == sb) {
        s.sb_length = 0;
        s.sb_taken = 0;
        s.phase = Phase::sb;
    } else {  // NOP, data mark, break, interrupt, AYT, erase, GA, a stray SE
        s.phase = Phase::data;
    }
}

// A subnegotiation that is still open at its bound is no subnegotiation: it is dropped unread and
// the byte that would pass the bound is read as the caller's again.
bool full(const TelnetState& s) { return s.sb_taken >= subnegotiation_limit; }

}  // namespace

void telnet_start(TelnetState& s, std::string& reply) {
    for (uint8_t option : {echo, sga, binary}) {
        s.asked_we[option] = true;
        send3(reply, will, option);
    }
    for (uint8_t option : {sga, binary, naws, ttype}) {
        s.asked_they[option] = true;
        send3(reply, do_, option);
    }
}

void telnet_decode(TelnetState& s, const uint8_t* bytes, size_t count, std::string& data,
                   std::string& reply) {
    using Phase = TelnetState::Phase;
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        switch (s.phase) {
            case Phase::data:
                if (b == iac)
                    s.phase = Phase::iac;
                else
                    data_byte(s, b, data);
                break;
            case Phase::iac:
                after_iac(s, b, data);
                break;
            case Phase::option:
                negotiate(s, s.verb, b, reply);
                s.phase = Phase::data;
                break;
            case Phase::sb:
                if (b == iac) {
                    s.phase = Phase::sb_iac;
                } else if (full(s)) {
                    s.phase = Phase::data;
                    data_byte(s, b, data);
                } else {
                    s.sb_data[s.sb_length++] = b;
                    ++s.sb_taken;
                }
                break;
            case Phase::sb_iac:
                if (b == se) {
                    end_subnegotiation(s);
                    s.phase = Phase::data;
                } else if (full(s)) {
                    after_iac(s, b, data);
                } else {
                    // IAC IAC inside a subnegotiation is a 255 of its data; anything else after
                    // IAC is a client's mistake, kept inside the subnegotiation.
                    if (b == iac) s.sb_data[s.sb_length++] = b;
                    ++s.sb_taken;
                    s.phase = Phase::sb;
                }
                break;
        }
    }
}

}  // namespace pc::host
