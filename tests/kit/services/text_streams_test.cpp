// Text streams: rewrite through the 128-byte buffer, append over an end-of-file mark or onto a
// new file, failed opens, and the line read's limit and end-of-file rules.
#include "kit/services/text_streams.h"

#include <string>
#include <vector>

#include "services_fixture.h"

namespace {

using services_test::local_console;

// Runs text streams against real files, checking the bytes written, the lines read back and the
// state of the stream record. Output tests write through a stream and look at the file before and
// after the close, because data waits in the buffer until then. Input tests go through one helper
// that opens, reads a fixed number of lines and closes. Expected lists end with one or more
// end-of-file marks, since a read past the end returns the one-character line \x1a.
class TextStreams : public services_test::MachineTest {
protected:
    // Reads exactly count lines without stopping at the end-of-file mark, so that callers can
    // check what further reads give. A failed open returns an empty list, which differs from any
    // expected one.
    std::vector<std::string> read_lines(const std::string& name, int limit, int count,
                                        uint16_t attached_size = 0) {
        dos_text in;
        assign_dos_text(in, name);
        std::vector<std::string> lines;
        if (!reset_dos_text(in)) return lines;
        std::vector<uint8_t> big(attached_size);
        // The buffer is attached once the file is open and before the first read. It belongs to
        // this function and stays alive until after the close, as the stream reads through it.
        if (attached_size) attach_dos_text_buffer(in, big.data(), attached_size);
        counted_string<255> line;
        for (int i = 0; i < count; ++i) {
            read_text_line(in, line, limit);
            lines.emplace_back(line.view());
        }
        close_dos_text(in);
        return lines;
    }
};

TEST_F(TextStreams, WritesReachTheFileByFullBufferAndAtTheClose) {
    dos_text out;
    assign_dos_text(out, "CALLER.LOG");
    EXPECT_EQ(current_file_name.view(), "CALLER.LOG");
    ASSERT_TRUE(rewrite_dos_text(out));
    write_dos_text(out, std::string(100, 'a'));
    write_dos_text_line_end(out);
    EXPECT_EQ(file_bytes("CALLER.LOG"), "");  // no flush between writes
    write_dos_text(out, std::string(30, 'b'));
    // 100 + 2 + 30 = 132 characters: the first 128 go out when the buffer fills, and the last 4
    // wait for the close.
    EXPECT_EQ(file_bytes("CALLER.LOG").size(), 128u);  // one DOS write of the full buffer
    close_dos_text(out);
    EXPECT_EQ(file_bytes("CALLER.LOG"), std::string(100, 'a') + "\r\n" + std::string(30, 'b'));
    EXPECT_EQ(out.handle, no_handle);
    EXPECT_EQ(out.mode, text_mode::closed);
    EXPECT_EQ(local_console, "");
}

TEST_F(TextStreams, AppendOverwritesTheMarkAndCreatesMissingFiles) {
    struct Case {
        const char* what;
        bool exists;
        std::string before;
        std::string after;
    } cases[] = {
        {"missing file is created", false, "", "new\r\n"},
        {"trailing Ctrl-Z overwritten", true, "old\r\n\x1a", "old\r\nnew\r\n"},
        {"no mark: at the end", true, "old\r\n", "old\r\nnew\r\n"},
    };
    for (const auto& c : cases) {
        // Removes the log of the case before; otherwise the missing-file case could find one and
        // would not test creation.
        std::filesystem::remove(dir / "EVENTS.LOG");
        if (c.exists) put_file("EVENTS.LOG", c.before);
        dos_text log;
        assign_dos_text(log, "EVENTS.LOG");
        ASSERT_TRUE(append_dos_text(log)) << c.what;
        EXPECT_EQ(log.mode, text_mode::output) << c.what;
        write_dos_text(log, "new");
        write_dos_text_line_end(log);
        close_dos_text(log);
        EXPECT_EQ(file_bytes("EVENTS.LOG"), c.after) << c.what;
    }
    EXPECT_EQ(local_console, "");
}

TEST_F(TextStreams, FailedOpensLeaveTheStreamClosed) {
    // The file exists, so its two cases fail through the refusals alone.
    put_file("BUSY.LOG", "keep me\r\n");
    struct Case {
        const char* what;
        const char* name;
        bool (*open)(dos_text&);
        int refusals;
    } cases[] = {
        {"read of a missing file", "NONE.DAT", reset_dos_text, 0},
        {"read refused", "BUSY.LOG", reset_dos_text, 5},
        {"append refused: the file is not emptied", "BUSY.LOG", append_dos_text, 5},
    };
    for (const auto& c : cases) {
        pc::test::dos_reset_faults();
        // Five refusals use up all the attempts of one open; with fewer, a later attempt would
        // succeed.
        if (c.refusals) pc::test::dos_fail(0x3D, pc::dos_access_denied, c.refusals);
        dos_text s;
        assign_dos_text(s, c.name);
        EXPECT_FALSE(c.open(s)) << c.what;
        EXPECT_EQ(s.handle, no_handle) << c.what;
        EXPECT_EQ(s.mode, text_mode::closed) << c.what;
        write_dos_text(s, "lost");  // writing to a closed stream does nothing
        close_dos_text(s);
    }
    // Creating is for a missing file only. If a refused append fell back to a rewrite, this text
    // would be gone.
    EXPECT_EQ(file_bytes("BUSY.LOG"), "keep me\r\n");
}

// A limit of n keeps n - 1 characters, and the next one is consumed and lost. With limit 4,
// "abcdefg" gives "abc", loses d, then gives "efg"; 300 characters at 256 give 255, lose one and
// leave 44. CR is dropped wherever it stands, as "ab\rcd" reads "abcd". LF or Ctrl-Z ends a line,
// but a Ctrl-Z with no text before it returns the mark itself.
TEST_F(TextStreams, LineReadRules) {
    const std::string long300(300, 'x');
    const std::string exact255(255, 'y');
    const std::string eof(1, '\x1a');
    struct Case {
        const char* what;
        std::string bytes;
        int limit;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF", "AB\r\n", 256, {"AB", eof}},
        {"last line without LF, then the mark on every read", "one\ntwo", 256,
         {"one", "two", eof, eof}},
        {"300 characters at limit 256", long300 + "\r\n", 256,
         {std::string(255, 'x'), std::string(44, 'x'), eof}},
        {"255 characters fit exactly", exact255 + "\r\nz\n", 256, {exact255, "z", eof}},
        {"Ctrl-Z ends a line and is consumed", "A\x1a" "B\n", 256, {"A", "B", eof}},
        {"Ctrl-Z alone", "\x1a\x1a", 256, {eof, eof, eof}},
        {"CR then end of file", "\r", 256, {eof}},
        {"empty lines", "\r\n\n", 256, {"", "", eof}},
        {"control characters are kept", "\t\x01\x1b[0m\n", 256, {"\t\x01\x1b[0m", eof}},
        {"limit 1 keeps nothing", "AB\n", 1, {"", "", "", eof}},
        {"limit 4", "abcdefg\n", 4, {"abc", "efg", eof}},
        {"lines across the 128-byte buffer", std::string(200, 'p') + "\r\n" + std::string(100, 'q'),
         256, {std::string(200, 'p'), std::string(100, 'q'), eof}},
        {"empty file", "", 256, {eof, eof}},
        {"lone CR and Ctrl-Z among short lines in a full buffer",
         "ab\rcd\r\nx\x1ay\n" + std::string(60, 's') + "\n" + std::string(70, 't') + "\r\n", 256,
         {"abcd", "x", "y", std::string(60, 's'), std::string(70, 't'), eof}},
        {"short lines past the limit in a full buffer", std::string(60, 'u') + "\n" + std::string(80, 'v') + "\n",
         31, {std::string(30, 'u'), std::string(29, 'u'), std::string(30, 'v'), std::string(30, 'v'),
              std::string(18, 'v'), eof}},
    };
    for (const auto& c : cases) {
        put_file("LINES.TXT", c.bytes);
        // The expected list sets the number of reads, so repeated marks at its end test repeated
        // reads past the end.
        EXPECT_EQ(read_lines("LINES.TXT", c.limit, int(c.lines.size())), c.lines) << c.what;
    }
    EXPECT_EQ(local_console, "");
}

TEST_F(TextStreams, LineReadWithAnAttachedBuffer) {
    // Many lines in a large buffer, read whole and with a limit that splits the longer ones: a
    // split line gives limit - 1 characters, loses one, and goes on with the next read.
    std::string bytes;
    std::vector<std::string> whole, split;
    const size_t keep = 40;
    for (int i = 0; i < 400; ++i) {
        // Lengths run from 1 to 97 and start over. The text comes to over 19000 characters, so the
        // 8704-byte buffer has to be refilled, with lines lying across the joins.
        std::string line(size_t(i % 97) + 1, char('a' + i % 26));
        // Every third line ends in a bare LF, the others in CR LF.
        bytes += line + (i % 3 ? "\r\n" : "\n");
        whole.push_back(line);
        std::string rest = line;
        // Models the reader at limit 41: a 97-character line gives 40, loses one, gives 40, loses
        // one, and leaves 15. A 41-character line leaves an empty rest, which is still read as a
        // line of its own.
        while (rest.size() > keep) {
            split.push_back(rest.substr(0, keep));
            rest = rest.substr(keep + 1);
        }
        split.push_back(rest);
    }
    whole.emplace_back(1, '\x1a');
    split.emplace_back(1, '\x1a');
    put_file("PCBOARD.DAT", bytes);
    EXPECT_EQ(read_lines("PCBOARD.DAT", 256, int(whole.size()), 8704), whole);
    // The limit is keep + 1 because the reader keeps one character fewer than its limit.
    EXPECT_EQ(read_lines("PCBOARD.DAT", int(keep) + 1, int(split.size()), 8704), split);
}

}  // namespace
