#include "indexer/bulletin_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the scan wrote: records as "code|line1|line2", index entries as "code@first",
// the echo with "/" where the scan ended a screen line.
struct Written {
    // Kept in the order of the writes, so an index entry's number is a position here plus one:
    // "801@2" points at records[1].
    std::vector<std::string> records;
    std::vector<std::string> areas;
    std::string echo;
    // Writes are numbered from 1, which is what lets 0 mean none.
    int fail_board_write_at = 0;  // the n-th board write fails (0: none)
};

// The cast checks nothing; it holds because sink_into stores the address of a Written as the
// context.
Written* of(void* context) {
    return static_cast<Written*>(context);
}

// The sink keeps only the address of w, so w must outlive its use. The lambdas capture nothing and
// reach w through the context handed to them.
scan_sink sink_into(Written& w) {
    scan_sink sink;
    sink.context = &w;
    sink.write_area = [](void* c, const area_index_entry& e) {
        of(c)->areas.push_back(std::string(e.area_code.view()) + "@" +
                               std::to_string(e.first_record));
        return true;
    };
    sink.write_board = [](void* c, const board_record& r) {
        // The refusal comes before the push_back, so records.size() counts successful writes only.
        // With 2, the first write passes (0 + 1) and the second fails (1 + 1).
        if (int(of(c)->records.size()) + 1 == of(c)->fail_board_write_at) return false;
        // Building each string from its view keeps the full length, so a NUL inside a code or a
        // line does not cut it short; the case with binary bytes depends on this.
        of(c)->records.push_back(std::string(r.area_code.view()) + "|" +
                                 std::string(r.line1.view()) + "|" + std::string(r.line2.view()));
        return true;
    };
    sink.echo_text = [](void* c, std::string_view text) { of(c)->echo += text; };
    sink.echo_line_end = [](void* c) { of(c)->echo += "/"; };
    return sink;
}

using Texts = std::vector<std::string>;
const std::string marker = "*** International Numbers Follow ***";

// entries(212, 2) gives the lines "(212) board", "info", "(213) board", "info". Codes must keep
// three digits, because an opening line has its ) at the fifth character.
std::string entries(int first_code, int count) {  // one board each of `count` area codes
    std::string text;
    for (int i = 0; i < count; i++)
        text += "(" + std::to_string(first_code + i) + ") board\r\ninfo\r\n";
    return text;
}

}  // namespace

// An opening line writes nothing by itself: where "(213) B" is the last line, neither a 213 record
// nor a 213 index entry is expected.
TEST(BulletinScan, RulesOfTheScan) {
    struct Case {
        const char* what;
        // An 801 line is dropped until an entry has been taken: "(801) Utah header" stands before
        // "(212) A" and is lost, while "(801) B" comes after it and becomes record 2.
        std::string bulletin;
        Texts records;
        // An entry is expected where the code differs from that of the record before, not once per
        // distinct code: the run 212, 213, 212 gives 212@1, 213@2 and 212@3.
        Texts areas;
    };
    // The stored line keeps "(212) " and 73 of the L's, 79 characters in all, and the part cut off
    // must not turn up as the second line.
    const std::string long_line = "(212) " + std::string(79, 'L');  // 85 characters
    // The three characters between ( and ) are taken as they stand: "(1) )" gives the code "1) ",
    // while "(2)" and "(12)x" open nothing. Five dashes in a row outrank the rest of the line, so
    // "(212) ----- x" opens no entry and a marker behind dashes does not begin the international
    // part.
    const Case cases[] = {
        {"empty bulletin", "", {}, {}},
        {"no board at all", "PCBoard list\r\n\r\nnothing here\r\n", {}, {}},
        {"two boards of one area",
         "Header\r\n(212) Apple BBS\r\n  9600 HST\r\n(212) Core BBS\r\n  2400\r\n",
         {"212|(212) Apple BBS|  9600 HST", "212|(212) Core BBS|  2400"},
         {"212@1"}},
        {"801 header dropped, later 801 taken",
         "(801) Utah header\r\nignored\r\n(212) A\r\nA2\r\n(801) B\r\nB2\r\n",
         {"212|(212) A|A2", "801|(801) B|B2"},
         {"212@1", "801@2"}},
        {"a dropped 801 line does not swallow the next line",
         "(801) header\r\n(212) A\r\nA2\r\n",
         {"212|(212) A|A2"},
         {"212@1"}},
        {"separator with an opening code",
         "(212) ----- x\r\nL2\r\n(213) y\r\nY2\r\n",
         {"213|(213) y|Y2"},
         {"213@1"}},
        {"separator with the marker",
         "----- " + marker + "\r\n(44 ) x\r\nx2\r\nplain\r\nmore\r\n",
         {"44 |(44 ) x|x2"},
         {"44 @1"}},
        {"the second line is taken whatever it holds",
         "(212) A\r\n(213) B\r\nB2\r\n",
         {"212|(212) A|(213) B"},
         {"212@1"}},
        {"the marker line is the first international record",
         "(212) A\r\nA2\r\n" + marker + "\r\nUK board\r\nline\r\n(44 ) London\r\nLondon 2\r\n",
         {"212|(212) A|A2", "000|" + marker + "|UK board", "000|line|(44 ) London",
          "000|(44 ) London|London 2"},
         {"212@1", "000@2"}},
        {"empty lines open entries in the international part",
         marker + "\r\nM2\r\n\r\nE2\r\n",
         {"000|" + marker + "|M2", "000||E2"},
         {"000@1"}},
        {"separators still skipped in the international part",
         marker + "\r\nM2\r\n-----\r\nX\r\nX2\r\n",
         {"000|" + marker + "|M2", "000|X|X2"},
         {"000@1"}},
        {"an international entry ends the 801 rule",
         marker + "\r\nM2\r\n(801) U\r\nU2\r\n",
         {"000|" + marker + "|M2", "000|(801) U|U2"},
         {"000@1"}},
        {"opening line last in the file",
         "(212) A\r\nA2\r\n(213) B\r\n",
         {"212|(212) A|A2"},
         {"212@1"}},
        {"opening line last, no line end", "(212) A\nA2\n(213) B", {"212|(212) A|A2"}, {"212@1"}},
        {"one area in two runs",
         entries(212, 2) + entries(212, 1),
         {"212|(212) board|info", "213|(213) board|info", "212|(212) board|info"},
         {"212@1", "213@2", "212@3"}},
        {"85 characters: 80 read, 79 stored",
         long_line + "\r\nsecond\r\n",
         {"212|" + long_line.substr(0, 79) + "|second"},
         {"212@1"}},
        {"short and odd openers",
         "(2)\r\n(12)x\r\n(1) )\r\nnext\r\n",
         {"1) |(1) )|next"},
         {"1) @1"}},
        {"binary bytes and NUL",
         std::string("(\0\xff\x1b) \0b\nsec\0\n", 15),
         {std::string("\0\xff\x1b|(\0\xff\x1b) \0b|sec\0", 17)},
         {std::string("\0\xff\x1b@1", 5)}},
        {"a Ctrl-Z ends the bulletin: the opening line before it is the last",
         "(212) A\r\nA2\r\n(213) a\r\n\x1a",
         {"212|(212) A|A2"},
         {"212@1"}},
        {"nothing after a Ctrl-Z is scanned",
         "(212) A\r\nA2\x1a\r\n(213) B\r\nB2\r\n",
         {"212|(212) A|A2"},
         {"212@1"}},
    };
    for (const Case& c : cases) {
        Written w;
        scan_state state;
        scan_start(state);
        EXPECT_EQ(scan_bulletin_text(state, c.bulletin, sink_into(w)), scan_status::finished)
            << c.what;
        EXPECT_EQ(w.records, c.records) << c.what;
        EXPECT_EQ(w.areas, c.areas) << c.what;
        // The state's own counts must agree with what reached the sink.
        EXPECT_EQ(state.board_count, int(c.records.size())) << c.what;
        EXPECT_EQ(state.area_count, int(c.areas.size())) << c.what;
    }
}

// Each code is echoed with three spaces after it, and the thirteenth ends the screen line.
// Counting from 200, the thirteenth code is 212, so 14 codes end in "212   /213   ".
TEST(BulletinScan, EchoesThirteenCodesToAScreenLine) {
    struct Case {
        int codes;
        std::string echo_ends;  // the echo's last characters
        // Counts codes, not characters: 12 codes fill 72 characters and leave it at 12.
        int echo_column;
    };
    const Case cases[] = {{12, "211   ", 12}, {13, "212   /", 0}, {14, "212   /213   ", 1}};
    for (const Case& c : cases) {
        Written w;
        scan_state state;
        scan_start(state);
        scan_bulletin_text(state, entries(200, c.codes), sink_into(w));
        // A shorter echo would make the subtraction in the next line wrap around, so the test has
        // to stop here.
        ASSERT_GE(w.echo.size(), c.echo_ends.size());
        EXPECT_EQ(w.echo.substr(w.echo.size() - c.echo_ends.size()), c.echo_ends) << c.codes;
        EXPECT_EQ(w.echo.substr(0, 6), "200   ");
        EXPECT_EQ(state.echo_column, c.echo_column);
        EXPECT_EQ(state.area_count, c.codes);
    }
}

// A scan that went one call deeper for each skipped line would be 20000 calls deep before it
// reached the only board.
TEST(BulletinScan, ThousandsOfSeparators) {
    std::string text;
    for (int i = 0; i < 20000; i++) text += "------------------------------------------\r\n";
    text += entries(212, 1);
    Written w;
    scan_state state;
    scan_start(state);
    EXPECT_EQ(scan_bulletin_text(state, text, sink_into(w)), scan_status::finished);
    EXPECT_EQ(w.records, Texts{"212|(212) board|info"});
}

// The board list holds 32767 records: the next board stops the scan before its record and before
// any index entry it would bring, so both outputs agree on 32767 records.
TEST(BulletinScan, StopsWhenTheBoardListIsFull) {
    std::string full;
    // All boards share one area, so a single index entry stands for the full list and a second one
    // would show at once.
    for (int i = 0; i < board_list_limit; i++) full += "(212) b\nx\n";
    struct Case {
        const char* what;
        std::string tail;
        scan_status status;
    };
    // A further board counts only when its second line is there: "(213) b" as the last line still
    // ends in finished, while the same line followed by "x" gives board_list_full.
    const Case cases[] = {
        {"exactly full", "", scan_status::finished},
        {"an opening line last in the file does not count", "(213) b\n", scan_status::finished},
        {"one more board of the same area", "(212) b\nx\n", scan_status::board_list_full},
        {"one more board of a new area", "(213) b\nx\n(214) c\nx\n", scan_status::board_list_full},
    };
    for (const Case& c : cases) {
        Written w;
        scan_state state;
        scan_start(state);
        EXPECT_EQ(scan_bulletin_text(state, full + c.tail, sink_into(w)), c.status) << c.what;
        EXPECT_EQ(state.board_count, board_list_limit) << c.what;
        EXPECT_EQ(int(w.records.size()), int(board_list_limit)) << c.what;
        // In the last case the refused board also changes the area, so an index entry written
        // ahead of the limit check would show up here as 213@32768.
        EXPECT_EQ(w.areas, Texts{"212@1"}) << c.what;
    }
}

// The four boards have the codes 212 to 215. The second write fails, so 214 and 215 are never
// reached and the failed record is not counted.
TEST(BulletinScan, AFailedWriteStopsTheScan) {
    Written w;
    w.fail_board_write_at = 2;
    scan_state state;
    scan_start(state);
    EXPECT_EQ(scan_bulletin_text(state, entries(212, 4), sink_into(w)), scan_status::output_failed);
    EXPECT_EQ(w.records, Texts{"212|(212) board|info"});
    EXPECT_EQ(w.areas,
              (Texts{"212@1", "213@2"}));  // the failed board's entry was written before it
    EXPECT_EQ(state.board_count, 1);
}

// The two line tests look at few bytes of a line; they must still agree with a plain search
// wherever the dashes or the marker stand.
TEST(BulletinScan, LineTestsAgreeWithAPlainSearch) {
    const std::string_view sep = "-----";
    std::vector<std::string> lines = {
        "",          "----",        "-----", "x----",      "----x",
        "-- ---",    "(212) -----", marker,  "x" + marker, marker.substr(0, 34),
        marker + "x"};
    // The marker has 36 characters, so it stands at offsets 0 to 44, where the last one ends it
    // exactly at character 80.
    for (size_t at = 0; at + marker.size() <= 80; at++)
        lines.push_back(std::string(at, '*') + marker);
    // An x followed by a growing run of dashes: offset 3 gives "x--" and five more, seven in a
    // row. Offset 0 has no dash to replace, so there the x is inserted.
    for (size_t at = 0; at + 5 <= 80; at++)
        lines.push_back(std::string(at, '-').replace(0, at ? 1 : 0, "x") + "-----");
    uint32_t seed = 12345;
    // Dash and star are listed twice and so drawn twice as often as a blank, which brings near
    // misses such as four dashes. sizeof includes the closing NUL, hence the - 1 where a character
    // is drawn.
    const char alphabet[] = "-- **Intern";
    for (int i = 0; i < 20000; i++) {
        std::string line;
        size_t length = (seed = seed * 1103515245 + 12345) >> 25;  // 0..127, cut to 80
        for (size_t j = 0; j < length && j < 80; j++) {
            seed = seed * 1103515245 + 12345;
            line += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
        }
        // Writes the marker over part of the line. The modulus keeps it wholly inside, so the
        // length does not change; a line of exactly 36 characters leaves only position 0.
        if (i % 3 == 0 && line.size() >= marker.size())
            line.replace((seed >> 8) % (line.size() - marker.size() + 1), marker.size(), marker);
        lines.push_back(line);
    }
    for (const std::string& line : lines) {
        EXPECT_EQ(is_separator(line), line.find(sep) != std::string::npos) << line;
        EXPECT_EQ(holds_international_marker(line), line.find(marker) != std::string::npos) << line;
    }
}

// What the scan may pass over: whole lines up to the first that opens an entry, holds the marker
// (or the start of one the bytes at hand end too soon to tell) or a Ctrl-Z; nothing at all while
// an entry waits for its second line or once the marker has been met.
TEST(BulletinScan, QuietLinesStopBeforeWhatMayMatter) {
    const std::string tail = "zzzzzzzz";  // a line without its end is never passed over
    struct Case {
        const char* what;
        std::string text;
        size_t quiet;
    };
    const Case cases[] = {
        {"plain lines", "abc\ndef\n" + tail, 8},
        {"an opening line", "abc\n(212) x\n" + tail, 4},
        {"an opening line first", "(212) x\n" + tail, 0},
        {"parentheses not at a line start", "abc\nx(212) y\n" + tail, 13},
        {"no ) at the fifth character", "abc\n(21 x)\n" + tail, 11},
        {"three stars, not the marker", "ab *** c\nd\n" + tail, 11},
        {"the marker's first five, not the marker", "*** Intern x\nd\n" + std::string(40, 'z'), 15},
        {"the marker", "ab\n" + marker + " x\nd\n" + tail, 3},
        {"the marker after stars", "ab\n**" + marker + "\n" + tail, 3},
        {"a marker's start too near the end to tell", "ab\n*** I\n" + tail, 3},
        {"stars apart", "ab\n** * c\nd\n" + tail, 12},
        {"a Ctrl-Z", "a\nb\x1a\nc\n" + tail, 2},
        {"CR LF lines", "a\r\nb\r\n(212) c\r\n" + tail, 6},
        {"too short to look at", "a\nb", 0},
        {"nothing", "", 0},
    };
    scan_state quiet;
    scan_start(quiet);
    for (const Case& c : cases)
        EXPECT_EQ(scan_quiet_lines(quiet, c.text.data(), c.text.size()), c.quiet) << c.what;

    const std::string plain = "abc\ndef\n" + tail;
    scan_state waiting = quiet, international = quiet, finished = quiet;
    waiting.awaiting_line2 = true;
    international.international = true;
    finished.status = scan_status::finished;
    for (const scan_state* state : {&waiting, &international, &finished})
        EXPECT_EQ(scan_quiet_lines(*state, plain.data(), plain.size()), 0u);
    // In the international part only separators are passed over.
    const std::string separators = "-----\r\nab-----cd\n" + std::string(75, 'x') + "-----\n";
    const Case international_cases[] = {
        {"separators", separators + "x\n" + tail, separators.size()},
        {"dashes past the 80th character", "-----\n" + std::string(76, 'x') + "-----\n" + tail, 6},
        {"a Ctrl-Z after the dashes", "-----\n------\x1a\n" + tail, 6},
        {"a Ctrl-Z after the dashes, farther on",
         std::string(40, '-') + "\n" + std::string(30, '-') + "\x1a\n" + std::string(100, 'z'), 41},
        {"short runs", "----\n" + tail, 0},
    };
    for (const Case& c : international_cases)
        EXPECT_EQ(scan_quiet_lines(international, c.text.data(), c.text.size()), c.quiet) << c.what;
    // In the international part, separators of every length and with their dashes anywhere in
    // the 80 characters kept, at every offset of the blocks they are looked at in, up to the
    // first line that is no separator.
    const std::string no_separators[] = {"----x----", "", std::string(80, 'x') + "-----",
                                         std::string(77, 'x') + "-----" + std::string(40, 'y'),
                                         "----\r----", "-- -- -- -- --"};
    for (const std::string& other : no_separators) {
        for (int lines = 0; lines < 70; lines++) {
            std::string text;
            for (int i = 0; i < lines; i++) {
                // Mostly short lines, so that runs of dashes stand across the blocks' bounds.
                size_t before = size_t(i % 4 ? i % 5 : i * 7 % 76);
                size_t after = size_t(i % 4 ? i % 3 : i * 13 % 90);
                text += std::string(before, i % 2 ? 'a' : '=') + "-----" + std::string(after, 'b');
                text += i % 3 ? "\r\n" : "\n";
            }
            size_t quiet_bytes = text.size();
            text += other + "\n" + std::string(70, '-') + "\n" + std::string(200, 'q') + tail;
            EXPECT_EQ(scan_quiet_lines(international, text.data(), text.size()), quiet_bytes)
                << "[" << other << "] after " << lines << " lines";
        }
    }

    // The first thing that may matter at every offset of the blocks the search looks at.
    for (const std::string& special :
         {std::string("(212) x"), "ab" + marker, std::string("a\x1a"), marker}) {
        for (int lines = 0; lines < 70; lines++) {
            std::string text;
            for (int i = 0; i < lines; i++) text += std::string(size_t(i % 9), 'a' + i % 3) + "\n";
            size_t quiet_bytes = text.size();
            text += special + "\n" + std::string(200, 'q') + tail;
            EXPECT_EQ(scan_quiet_lines(quiet, text.data(), text.size()), quiet_bytes)
                << special << " after " << lines << " lines";
        }
    }
    // Stars that are not the marker are passed over at every offset.
    for (const std::string& stars :
         {std::string("ab***"), std::string("***"), std::string("*** I"), std::string(79, '*'),
          marker.substr(0, 35), "x" + marker.substr(1)}) {
        for (int lines = 0; lines < 70; lines++) {
            std::string text;
            for (int i = 0; i < lines; i++) text += std::string(size_t(i % 9), 'a' + i % 3) + "\n";
            text += stars + "\n";
            size_t quiet_bytes = text.size();
            text += std::string(200, 'q') + tail;
            EXPECT_EQ(scan_quiet_lines(quiet, text.data(), text.size()), quiet_bytes)
                << stars << " after " << lines << " lines";
        }
    }
}

namespace {

// The scan as it was before any line was passed over: every line handed on.
struct every_line {
    scan_state* state;
    const scan_sink* sink;
};
// Returns false as soon as the status is no longer going, which is how the splitter learns to
// stop.
bool scan_every_line(void* context, std::string_view line, bool last_line) {
    every_line& e = *static_cast<every_line*>(context);
    return scan_line(*e.state, line, last_line, *e.sink) == scan_status::going;
}

std::string random_bulletin(uint32_t& seed) {
    // n must not be 0. The seed belongs to the caller, so each bulletin goes on from where the
    // last one left the sequence.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 8) % n;
    };
    const std::string pieces[] = {"(212) a",
                                  "(213) b",
                                  "(801) c",
                                  "-----",
                                  "--",
                                  marker,
                                  "xx" + marker,
                                  "***",
                                  "** *",
                                  "(21",
                                  "(()))",
                                  "()",
                                  std::string(78, 'x') + "(212) z",
                                  "a\rb",
                                  "",
                                  "(212)-----",
                                  "  second line",
                                  "\x1a",
                                  std::string(70, '-'),
                                  std::string(40, 'x') + "-----" + std::string(45, 'y'),
                                  std::string(77, 'x') + "-----",
                                  "-----\x1a-----"};
    std::string text;
    size_t lines = next(400);
    for (size_t i = 0; i < lines; i++) {
        uint32_t pick = next(45);
        // Picks 0 to 21 choose a piece, the other 23 of 45 random text. Index 17 is the lone
        // Ctrl-Z, kept one time in eight; the number follows the order of the list, so a piece
        // inserted ahead of it would move this rule to another piece.
        if (pick < sizeof pieces / sizeof pieces[0] && (pick != 17 || next(8) == 0))
            text += pieces[pick];
        else
            for (uint32_t n = next(30); n > 0; n--) text += " ab(*)-"[next(7)];
        text += next(2) ? "\r\n" : "\n";
    }
    // The cut may fall inside a line or between CR and LF. The + 1 allows the full length and
    // keeps the modulus above 0 for an empty text.
    if (next(4) == 0) text.resize(next(uint32_t(text.size()) + 1));
    return text;
}

}  // namespace

// The records, index entries, echo and status of `text` scanned line by line, and as the reader
// gives them when fed in pieces of several sizes, must agree.
void expect_reader_agrees(const std::string& text, const std::string& what) {
    Written want;
    scan_state want_state;
    scan_start(want_state);
    scan_sink want_sink = sink_into(want);
    every_line e{&want_state, &want_sink};
    line_splitter s;
    line_splitter_start(s, scan_every_line, &e);
    if (line_splitter_feed(s, text.data(), text.size())) line_splitter_finish(s);

    for (size_t piece : {size_t(1), size_t(7), size_t(64), size_t(4096), text.size() + 1}) {
        Written got;
        scan_state state;
        scan_start(state);
        scan_sink sink = sink_into(got);
        bulletin_reader reader;
        bulletin_reader_start(reader, state, sink);
        bool going = true;
        for (size_t at = 0; going && at < text.size(); at += piece)
            going =
                bulletin_reader_feed(reader, text.data() + at, std::min(piece, text.size() - at));
        if (going) bulletin_reader_finish(reader);
        EXPECT_EQ(got.records, want.records) << what << ", piece " << piece;
        EXPECT_EQ(got.areas, want.areas) << what << ", piece " << piece;
        EXPECT_EQ(got.echo, want.echo) << what << ", piece " << piece;
        EXPECT_EQ(state.status, want_state.status) << what << ", piece " << piece;
        EXPECT_EQ(state.board_count, want_state.board_count) << what << ", piece " << piece;
    }
}

// Passing over quiet lines must change nothing: the reader, fed in pieces of any size, gives the
// records, index entries, counts and status that the scan of every line gives.
TEST(BulletinScan, ReaderAgreesWithTheScanOfEveryLine) {
    uint32_t seed = 2026;
    for (int round = 0; round < 400; round++)
        expect_reader_agrees(random_bulletin(seed), "round " + std::to_string(round));
}

// Lines that hold "***" without being the marker are passed over by the search: they must be
// scanned as before wherever the stars stand in the line, wherever the line stands against the
// blocks the search looks at and the pieces the reader is fed, and next to an opening line, the
// second line of an entry, the marker itself, the end of the text and a Ctrl-Z.
TEST(BulletinScan, StarsThatAreNotTheMarkerAreScannedAsBefore) {
    const std::string star_lines[] = {
        "***",
        "*** New boards this month ***",
        std::string(79, '*'),
        "*** I",
        "*** Internat",
        marker.substr(0, 35),                    // the marker without its last star
        "x" + marker.substr(1),                  // its first star changed
        std::string(50, ' ') + marker,           // the marker past the 80 characters kept
        std::string(44, '.') + marker + "tail",  // the marker as the line's last 36 kept
        "(212) *** a board with stars ***",      // an opening line with stars
        marker.substr(0, 20) + "\r" + marker.substr(20),
    };
    const std::string around[] = {
        "",
        "(212) Before\r\nSecond line\r\n",
        "(213) Opener whose second line has the stars\r\n",
        "plain\n",
    };
    const std::string after[] = {
        "(214) After\r\nAfter 2\r\n",
        marker + "\r\n(44 ) London\r\nLondon 2\r\n",
        "",
        "\x1a(215) past the end\r\nx\r\n",
        "(216) Last",
    };
    for (const std::string& stars : star_lines) {
        for (const std::string& before : around) {
            for (const std::string& tail : after) {
                // The star line at every offset of a 64-byte block.
                for (size_t pad = 0; pad < 64; pad += 3) {
                    std::string text = "(201) First\r\nFirst 2\r\n" + std::string(pad, 'f') +
                                       "\r\n" + before + stars + "\r\n" + tail;
                    expect_reader_agrees(text, "stars [" + stars + "] pad " + std::to_string(pad));
                }
            }
        }
    }
}
