// Byte layout of the board record and the area index entry.
//
//   board record:      0 code length, 1..3 code, 4 line1 length, 5..83 line1,
//                      84 line2 length, 85..163 line2
//   area index entry:  0 code length, 1..3 code, 4..5 first_record (little-endian, signed)
#include "formats/board_record.h"

#include <cstring>

namespace {

// Writes N + 1 bytes whatever the text's length: "21" in a field of 3 becomes 2, '2', '1', 0. The
// text's length must not exceed N, or the copy would run into the next field.
template <int N>
void put_text(const counted_string<N>& text, uint8_t* out) {
    out[0] = text.length;
    std::memset(out + 1, 0, N);
    std::memcpy(out + 1, text.text, text.length);
}

// Reads the length byte and then only that many characters; the filler after them is ignored.
template <int N>
void take_text(const uint8_t* in, counted_string<N>& text) {
    size_t length = in[0] > N ? N : in[0];
    text.assign(std::string_view(reinterpret_cast<const char*>(in + 1), length));
}

constexpr size_t code_at = 0, line1_at = 4, line2_at = 84, first_record_at = 4;
// Each text takes its capacity plus a length byte: 0 + 1 + 3 = 4, 4 + 1 + 79 = 84, 84 + 1 + 79 =
// 164. A changed size that no longer fits the offsets stops the build here.
static_assert(line2_at + 1 + 79 == board_record_size);
static_assert(first_record_at + 2 == area_index_entry_size);

}  // namespace

void encode_board_record(const board_record& record, uint8_t out[board_record_size]) {
    put_text(record.area_code, out + code_at);
    put_text(record.line1, out + line1_at);
    put_text(record.line2, out + line2_at);
}

board_record decode_board_record(const uint8_t in[board_record_size]) {
    board_record record;
    take_text(in + code_at, record.area_code);
    take_text(in + line1_at, record.line1);
    take_text(in + line2_at, record.line2);
    return record;
}

void encode_area_index_entry(const area_index_entry& entry, uint8_t out[area_index_entry_size]) {
    put_text(entry.area_code, out + code_at);
    // Record 300 is stored as 0x2C, 0x01.
    uint16_t number = uint16_t(entry.first_record);
    out[first_record_at] = uint8_t(number & 0xFF);
    out[first_record_at + 1] = uint8_t(number >> 8);
}

area_index_entry decode_area_index_entry(const uint8_t in[area_index_entry_size]) {
    area_index_entry entry;
    take_text(in + code_at, entry.area_code);
    // Puts the low byte first again: 0x2C + 0x01 * 256 = 300. Values from 0x8000 up come out
    // negative, and list_area_boards refuses them.
    entry.first_record =
        int16_t(uint16_t(in[first_record_at]) | uint16_t(in[first_record_at + 1]) << 8);
    return entry;
}
