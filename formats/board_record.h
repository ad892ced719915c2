// The board list file and the area index "ac.idx": a board record (164 bytes) and an area index
// entry (6 bytes), as acindex writes them and the door reads them. No header, no padding, integers
// little-endian, texts as counted strings; every byte is placed and taken by hand.
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/counted_string.h"

constexpr size_t board_record_size = 164;
constexpr size_t area_index_entry_size = 6;

// first_record is a signed 16-bit record number, so the board list holds no more than this.
constexpr int16_t board_list_limit = 32767;

struct board_record {
    counted_string<3>
        area_code;             // columns 2-4 of the opening line; "000" in the international part
    counted_string<79> line1;  // the bulletin line that opened the entry
    counted_string<79> line2;  // the line right after it
};

struct area_index_entry {
    counted_string<3> area_code;  // as in the board records of the run
    int16_t first_record = 0;     // record number (from 1) of the run's first board
};

// Encoders zero the bytes after each text, so two equal records always give equal bytes.
void encode_board_record(const board_record& record, uint8_t out[board_record_size]);
void encode_area_index_entry(const area_index_entry& entry, uint8_t out[area_index_entry_size]);

// Decoders take a length byte above the field's capacity (a damaged file) as the full capacity,
// so a text never reaches into the next field.
board_record decode_board_record(const uint8_t in[board_record_size]);
area_index_entry decode_area_index_entry(const uint8_t in[area_index_entry_size]);
