// Telnet on a caller's connection: the door's side of option negotiation, IAC escaping both ways,
// and the client's line ends. The door echoes, so the client is asked into character-at-a-time
// mode (WILL ECHO, WILL SGA) and binary both ways where it agrees; window size is accepted and
// recorded, and the client is asked for its terminal type (the first name it gives is kept).
// Whatever a client sends, only data bytes come out of telnet_decode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace pc::host {

struct TelnetState {
    enum class Phase : uint8_t { data, iac, option, sb, sb_iac };
    Phase phase = Phase::data;
    uint8_t verb = 0;              // WILL/WONT/DO/DONT awaiting its option byte
    bool after_cr = false;         // a CR went out to the kit: a following LF or NUL is its pair
    bool we[256] = {};             // options enabled on the door's side
    bool they[256] = {};           // options enabled on the client's side
    bool asked_we[256] = {};       // we sent WILL and wait for DO/DONT
    bool asked_they[256] = {};     // we sent DO and wait for WILL/WONT
    uint8_t sb_data[64] = {};      // subnegotiation in progress: option byte and data
    uint8_t sb_length = 0;
    uint8_t sb_taken = 0;          // bytes it has held so far, a client's stray IAC command too
    uint16_t window_columns = 0;   // from NAWS; 0 until the client says
    uint16_t window_rows = 0;
    bool terminal_answered = false;  // the client named its terminal type, or refused to
    uint8_t terminal_type_length = 0;
    char terminal_type[40] = {};     // as the client sent it (printable ASCII only), no case change
};

namespace telnet {
constexpr uint8_t iac = 255, dont = 254, do_ = 253, wont = 252, will = 251, sb = 250, se = 240;
constexpr uint8_t binary = 0, echo = 1, sga = 3, ttype = 24, naws = 31;
constexpr uint8_t ttype_is = 0, ttype_send = 1;
// The most a subnegotiation may hold (option byte and data, a doubled IAC counted once): room for
// a terminal-type name of 40 characters and a window size with every byte doubled. One that is
// still open past it is dropped, and the bytes after it are the caller's data again, so a client
// that never sends its IAC SE leaves the door deaf for this many bytes, not for the rest of the call.
constexpr size_t subnegotiation_limit = 64;
}  // namespace telnet
static_assert(sizeof TelnetState{}.sb_data == telnet::subnegotiation_limit);

// What the door says first: WILL ECHO, WILL SGA, WILL BINARY, DO SGA, DO BINARY, DO NAWS,
// DO TERMINAL-TYPE. A client's WILL TERMINAL-TYPE is answered with SB TERMINAL-TYPE SEND.
void telnet_start(TelnetState& state, std::string& reply);

// Decodes bytes from the client: data bytes are appended to `data`, answers to the client's
// negotiation to `reply`. Commands split across calls are carried in `state`.
void telnet_decode(TelnetState& state, const uint8_t* bytes, size_t count, std::string& data,
                   std::string& reply);

// Encodes one data byte for the client (IAC doubled) into out; returns the bytes written (1 or 2).
inline size_t telnet_encode(uint8_t byte, uint8_t* out) {
    out[0] = byte;
    if (byte != telnet::iac) return 1;
    out[1] = telnet::iac;
    return 2;
}

}  // namespace pc::host
