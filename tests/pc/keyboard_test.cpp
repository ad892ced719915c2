// Terminal key sequences decoded into BIOS keys, and int 16h functions 0 and 1 over the buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/keyboard.h"

namespace {

using pc::BiosKey;

// Feeds terminal bytes to the key decoder and compares the character and scan code pairs it gives,
// then checks int 16h over the key buffer. The table cases end with a time-out, since a trailing
// Esc could still be the start of a sequence. The int 16h tests share one buffer, so each takes
// out the keys it put in.
std::vector<BiosKey> decode(const std::string& bytes, bool then_timeout) {
    pc::KeyDecoder decoder;
    for (char b : bytes) key_decoder_feed(decoder, uint8_t(b));
    if (then_timeout) key_decoder_timeout(decoder);
    return std::vector<BiosKey>(decoder.out, decoder.out + decoder.out_count);
}

std::string show(const std::vector<BiosKey>& keys) {
    std::string text;
    char item[16];
    for (const BiosKey& k : keys) {
        // The character comes before the scan code, so F1 reads "00/3B"; comparing text makes a
        // mismatch readable.
        snprintf(item, sizeof item, "%02X/%02X ", k.character, k.scan_code);
        text += item;
    }
    return text;
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<BiosKey> keys;
};

TEST(KeyDecoder, GivesWhatThePcBiosGives) {
    // Keys without a character have character 0, and characters decoded from UTF-8 have scan code
    // 0. The number after ';' is one more than the sum of Shift 1, Alt 2 and Ctrl 4, so 5 means
    // Ctrl. The meta form is the letter plus 80h: EEh is 'n' (6Eh) with Alt. The Alt-digit strings
    // are split because a hex escape would swallow the digit behind it.
    const std::vector<DecodeCase> cases = {
        {"printable", "aZ1! ~", {{'a', 0x1E}, {'Z', 0x2C}, {'1', 0x02}, {'!', 0x02}, {' ', 0x39}, {'~', 0x29}}},
        {"Enter, Tab, Backspace as DEL and as BS", "\r\t\x7f\b", {{13, 0x1C}, {9, 0x0F}, {8, 0x0E}, {8, 0x0E}}},
        {"Ctrl-K and Ctrl-C", "\x0b\x03", {{11, 0x25}, {3, 0x2E}}},
        {"lone Esc after the time-out", "\x1b", {{27, 0x01}}},
        {"F1 F4 (SS3)", "\x1bOP\x1bOS", {{0, 0x3B}, {0, 0x3E}}},
        {"F5 F10", "\x1b[15~\x1b[21~", {{0, 0x3F}, {0, 0x44}}},
        {"Shift-F1 Shift-F5 Shift-F10", "\x1b[1;2P\x1b[15;2~\x1b[21;2~", {{0, 0x54}, {0, 0x58}, {0, 0x5D}}},
        {"Ctrl-F1 Alt-F10", "\x1b[1;5P\x1b[21;3~", {{0, 0x5E}, {0, 0x71}}},
        {"Linux console F1 F5", "\x1b[[A\x1b[[E", {{0, 0x3B}, {0, 0x3F}}},
        {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA", {{0, 0x48}, {0, 0x50}, {0, 0x4D}, {0, 0x4B}, {0, 0x48}}},
        {"Home End PgUp PgDn Ins Del",
         "\x1b[1~\x1b[4~\x1b[5~\x1b[6~\x1b[2~\x1b[3~\x1b[H\x1b[F",
         {{0, 0x47}, {0, 0x4F}, {0, 0x49}, {0, 0x51}, {0, 0x52}, {0, 0x53}, {0, 0x47}, {0, 0x4F}}},
        {"Ctrl-Left Ctrl-PgDn", "\x1b[1;5D\x1b[6;5~", {{0, 0x73}, {0, 0x76}}},
        {"Shift-Tab", "\x1b[Z", {{0, 0x0F}}},
        {"Alt-letters as ESC-letter", "\x1bn\x1bN\x1bq", {{0, 0x31}, {0, 0x31}, {0, 0x10}}},
        {"Alt-digits", "\x1b" "1\x1b" "0", {{0, 0x78}, {0, 0x81}}},
        {"Alt-letters in the meta form", "\xee\xf8", {{0, 0x31}, {0, 0x2D}}},
        {"meta byte that could start UTF-8, followed by a key", "\xe1x", {{0, 0x1E}, {'x', 0x2D}}},
        {"UTF-8 to CP437", "\xc3\xa9\xe2\x96\x91", {{0x82, 0}, {0xB0, 0}}},
        {"Esc Esc", "\x1b\x1b", {{27, 0x01}, {27, 0x01}}},
        {"Esc and a key with no Alt code", "\x1b.", {{27, 0x01}, {'.', 0x34}}},
        {"Alt-O when ESC O ends there", "\x1bO", {{0, 0x18}}},
        {"F11, F12 and unknown sequences are dropped", "\x1b[23~\x1b[24~\x1b[?1;2c\x1b[99~x", {{'x', 0x2D}}},
        {"a broken sequence gives its stray byte", "\x1b[1\r", {{13, 0x1C}}},
        {"an over-long sequence is eaten whole", "\x1b[" + std::string(40, '1') + "~y", {{'y', 0x15}}},
    };
    for (const DecodeCase& c : cases) {
        // The byte strings are hard to read in a failure message, so the case's name goes with it.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(decode(c.bytes, true)), show(c.keys));
    }
}

TEST(KeyDecoder, HoldsAnUnfinishedSequenceUntilItEndsOrTimesOut) {
    pc::KeyDecoder decoder;
    key_decoder_feed(decoder, 0x1b);
    EXPECT_TRUE(key_decoder_waiting(decoder));
    // No key comes out yet: the byte may be the Esc key itself or the start of a sequence.
    EXPECT_EQ(decoder.out_count, 0);
    key_decoder_feed(decoder, '[');
    key_decoder_feed(decoder, '6');
    EXPECT_TRUE(key_decoder_waiting(decoder));
    // The final '~' completes the sequence as PgDn, with no time-out needed.
    key_decoder_feed(decoder, '~');
    EXPECT_FALSE(key_decoder_waiting(decoder));
    EXPECT_EQ(show(std::vector<BiosKey>(decoder.out, decoder.out + decoder.out_count)), "00/51 ");
}

uint16_t int16(uint8_t function, bool* zero = nullptr) {
    pc::Regs r;
    r.set_ah(function);
    pc::int16(r);
    if (zero) *zero = r.zero;
    // AH is the scan code and AL the character: 1E61h is 'a' (61h) with scan code 1Eh.
    return r.ax;
}

TEST(Int16, PeeksWithFunction1AndTakesWithFunction0) {
    bool zero = false;
    // With the buffer empty, function 1 returns at once and reports it in the zero flag.
    int16(0x01, &zero);
    EXPECT_TRUE(zero);
    ASSERT_TRUE(pc::keyboard_push({0, 0x44}));
    ASSERT_TRUE(pc::keyboard_push({'a', 0x1E}));
    EXPECT_EQ(int16(0x01, &zero), 0x4400);
    EXPECT_FALSE(zero);
    EXPECT_EQ(int16(0x01, &zero), 0x4400);  // still there
    EXPECT_EQ(int16(0x00), 0x4400);
    EXPECT_EQ(int16(0x00), 0x1E61);
    int16(0x01, &zero);
    EXPECT_TRUE(zero);
}

TEST(Int16, BufferHoldsSixteenKeysAndLosesTheRest) {
    for (int i = 0; i < pc::keyboard_buffer_keys; ++i) EXPECT_TRUE(pc::keyboard_push({uint8_t('a' + i), 0}));
    // The refused key must not push out an older one; the loop below still takes the letters in
    // the order they went in.
    EXPECT_FALSE(pc::keyboard_push({'!', 0}));
    for (int i = 0; i < pc::keyboard_buffer_keys; ++i) EXPECT_EQ(int16(0x00) & 0xFF, 'a' + i);
    EXPECT_FALSE(pc::keyboard_has_key());
}

TEST(Int16, Function0WaitsForScriptedKeys) {
    // Nothing is pushed into the buffer first, so function 0 has to get its keys from the script.
    pc::test::keyboard_script({{'y', 0x15}, {0, 0x3B}});
    EXPECT_EQ(int16(0x00), 0x1579);
    EXPECT_EQ(int16(0x00), 0x3B00);
}

TEST(Int16, TypedBytesArriveDecoded) {
    const char bytes[] = "\x1b[21~\x1bn";
    // The size leaves out the literal's ending zero, which would otherwise be typed as one more
    // byte.
    pc::test::keyboard_type_bytes(bytes, sizeof bytes - 1);
    EXPECT_EQ(int16(0x00), 0x4400);
    EXPECT_EQ(int16(0x00), 0x3100);
}

}  // namespace
