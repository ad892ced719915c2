#include "indexer/bulletin_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Collected {
    std::vector<std::string> lines;  // each line, with "$" appended when it was the last
    size_t stop_after = SIZE_MAX;
};

bool collect(void* context, std::string_view line, bool last_line) {
    Collected& c = *static_cast<Collected*>(context);
    c.lines.push_back(std::string(line) + (last_line ? "$" : ""));
    return c.lines.size() < c.stop_after;
}

std::vector<std::string> split(const std::string& text, size_t piece) {
    Collected c;
    line_splitter s;
    line_splitter_start(s, collect, &c);
    for (size_t at = 0; at < text.size(); at += piece) {
        line_splitter_feed(s, text.data() + at, std::min(piece, text.size() - at));
    }
    line_splitter_finish(s);
    return c.lines;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(BulletinLines, SplitsTheSameWhateverThePieceSize) {
    const std::string x80(80, 'x'), x79(79, 'y');
    struct Case {
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {"", {"$"}},  // an empty file is one empty line
        {"A", {"A$"}},
        {"A\n", {"A$"}},
        {"A\r\nB\r\n", {"A", "B$"}},
        {"A\nB", {"A", "B$"}},
        {"\n\n", {"", "$"}},
        {"\r\n", {"$"}},
        {"A\r", {"A$"}},                  // a CR at the very end is a line end too
        {"A\rB\n", {"A\rB$"}},            // a lone CR inside a line is a character
        {x80 + "\r\n", {x80 + "$"}},      // 80 characters and CR LF
        {x80 + "Z\r\n", {x80 + "$"}},     // 81: the 81st goes
        {x79 + "\r\r\n", {x79 + "\r$"}},  // only the CR before the LF belongs to the line end
        {x80 + "12345\r\nnext", {x80, "next$"}},
        {std::string(100000, 'q') + "\nB", {std::string(80, 'q'), "B$"}},
        {std::string("\0\xff\x1b\xb3\n\0", 6),
         {std::string("\0\xff\x1b\xb3", 4), std::string("\0$", 2)}},
        // The first Ctrl-Z ends the text, wherever it stands.
        {"(212) a\r\n\x1a", {"(212) a$"}},
        {"A\r\nB\x1a\r\nC\r\n", {"A", "B$"}},
        {"\x1a(212) a\r\nb\r\n", {"$"}},  // nothing before it: an empty text
        {"A\rB\x1a", {"A\rB$"}},          // a lone CR stays part of its line
        {"A\r\x1a", {"A$"}},              // a CR at the end of the text, as at the end of a file
        {"A\n\x1a\x1a\nB\n", {"A$"}},
        {x80 + "12345\x1a\r\nnext\r\n", {x80 + "$"}},  // in the part of a line passed over
        {std::string(100000, 'q') + "\x1a\nB", {std::string(80, 'q') + "$"}},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(81), size_t(1) << 20}) {
            EXPECT_EQ(split(c.text, piece), c.lines)
                << "piece " << piece << " text " << c.text.substr(0, 20);
        }
    }
}

TEST(BulletinLines, HandlerStopsTheSplitter) {
    Collected c;
    c.stop_after = 2;
    line_splitter s;
    line_splitter_start(s, collect, &c);
    const std::string text = "1\n2\n3\n4\n";
    EXPECT_FALSE(line_splitter_feed(s, text.data(), text.size()));
    EXPECT_FALSE(line_splitter_feed(s, "5\n", 2));
    EXPECT_FALSE(line_splitter_finish(s));
    EXPECT_EQ(c.lines, (Lines{"1", "2"}));
}

namespace {

// A skipper for the tests: passes over whole lines that begin with '#' and hold no Ctrl-Z.
size_t skip_hash_lines(void*, const char* bytes, size_t length) {
    size_t at = 0;
    while (at < length && bytes[at] == '#') {
        const void* lf = std::memchr(bytes + at, '\n', length - at);
        if (lf == nullptr) break;
        size_t next = size_t(static_cast<const char*>(lf) - bytes) + 1;
        if (std::memchr(bytes + at, end_of_text, next - at) != nullptr) break;  // never a Ctrl-Z
        at = next;
    }
    return at;
}

std::vector<std::string> split_skipping(const std::string& text, size_t piece) {
    Collected c;
    line_splitter s;
    line_splitter_start(s, collect, &c, skip_hash_lines);
    for (size_t at = 0; at < text.size(); at += piece) {
        line_splitter_feed(s, text.data() + at, std::min(piece, text.size() - at));
    }
    line_splitter_finish(s);
    return c.lines;
}

}  // namespace

// Lines the skipper passes over are never handed on; when the text's last line was one of them,
// an empty last line stands in for it, so the reader still learns where the text ended.
TEST(BulletinLines, ASkipperPassesOverWholeLines) {
    struct Case {
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {"#a\n#b\nC\n", {"C$"}},
        {"A\n#b\n", {"A", "$"}},
        {"A\n#b\n#c\n", {"A", "$"}},
        {"#b", {"#b$"}},  // no line end: not a whole line, so it is handed on
        {"A\n#b\n\x1a", {"A", "$"}},
        {"A\n#b\nC\x1a#d\n", {"A", "C$"}},
        {"A\n#b\n#c\x1a\n", {"A", "#c$"}},  // the Ctrl-Z ends a line the skipper cannot take whole
        {"A\r\n#b\r\nC\r\n", {"A", "C$"}},
    };
    // A line cut by the end of a piece is not whole there, so it is handed on instead: what the
    // handler sees is the same once such lines count as the empty lines they stand for.
    auto as_seen = [](Lines lines) {
        Lines seen;
        for (std::string& line : lines) {
            bool last = !line.empty() && line.back() == '$';
            if (line[0] != '#')
                seen.push_back(line);
            else if (last)
                seen.push_back("$");
        }
        return seen;
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split_skipping(c.text, c.text.size()), c.lines) << c.text;
        for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(5)}) {
            EXPECT_EQ(as_seen(split_skipping(c.text, piece)), as_seen(c.lines))
                << "piece " << piece << " text " << c.text;
        }
    }
}
