// A caller's byte stream through the telnet decoder. Whatever the client sends: the same bytes
// decode the same way however the reads split them (commands and line ends carried across calls),
// no line feed reaches the kit (every client line end arrives as one CR), and the door's answers
// are whole telnet commands (negotiations, and the request for the terminal type).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_driver.h"
#include "pc/host/host_telnet.h"

namespace {

// Decodes `bytes` in pieces whose sizes come from the piece-size bytes, in turn.
void decode_in_pieces(const uint8_t* bytes, size_t size, const uint8_t* sizes, size_t size_count,
                      std::string& data, std::string& reply) {
    pc::host::TelnetState state;
    pc::host::telnet_start(state, reply);
    size_t at = 0, turn = 0;
    while (at < size) {
        size_t piece = size_count ? size_t(sizes[turn++ % size_count] % 8) + 1 : size - at;
        if (piece > size - at) piece = size - at;
        pc::host::telnet_decode(state, bytes + at, piece, data, reply);
        at += piece;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte tells how many of the next bytes give piece sizes; the rest is the stream.
    size_t size_count = size ? data[0] % 16 : 0;
    if (size < 1 + size_count) return 0;
    const uint8_t* sizes = data + 1;
    const uint8_t* stream = data + 1 + size_count;
    size_t stream_size = size - 1 - size_count;

    std::string whole_data, whole_reply, split_data, split_reply;
    decode_in_pieces(stream, stream_size, nullptr, 0, whole_data, whole_reply);
    decode_in_pieces(stream, stream_size, sizes, size_count, split_data, split_reply);
    fuzz_check(whole_data == split_data, "data depends on how reads split the stream");
    fuzz_check(whole_reply == split_reply, "answers depend on how reads split the stream");
    fuzz_check(whole_data.find('\n') == std::string::npos, "a line feed reached the kit");
    fuzz_check(whole_data.size() <= stream_size, "more data than bytes received");
    // Answers are negotiations (IAC verb option) and the request for the terminal type.
    using namespace pc::host::telnet;
    const std::string terminal_request{char(iac), char(sb), char(ttype), char(ttype_send), char(iac), char(se)};
    for (size_t i = 0; i < whole_reply.size();) {
        if (whole_reply.compare(i, terminal_request.size(), terminal_request) == 0) {
            i += terminal_request.size();
            continue;
        }
        fuzz_check(i + 3 <= whole_reply.size(), "a cut answer");
        uint8_t verb = uint8_t(whole_reply[i + 1]);
        fuzz_check(uint8_t(whole_reply[i]) == iac && verb >= will && verb <= dont, "an answer that is not a negotiation");
        i += 3;
    }
    return 0;
}

#if !defined(ACDOOR_LIBFUZZER)
int main(int argc, char** argv) { return run_fuzz_corpus(argc, argv); }
#endif
