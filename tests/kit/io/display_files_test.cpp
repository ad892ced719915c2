// Display files on the test face: the variant chosen, the reading (line ends, Ctrl-Z, pieces of
// 128, blocks of 256, a failed read), the two line styles, the dollar macros, the clear-screen rule
// and the "More:" pause between lines.
#include "kit/io/display_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caller_fixture.h"
#include "kit/console/status_line.h"
#include "kit/core/door_files.h"
#include "kit/io/prompts.h"
#include "kit/services/heap_strings.h"

namespace {

using caller_test::CallerTest;
using caller_test::count_of;

const std::string colour0 = "\x1b[0m";  // default_colour before the first line

// The base fixture resets the port, screen and caller state, and this class adds the globals that
// choose and page a display file. Tests call shown() and compare plain text, so they need not know
// whether a colour sequence went out first.
class DisplayFileTest : public CallerTest {
  protected:
    void SetUp() override {
        CallerTest::SetUp();
        // These are globals that the base SetUp leaves alone, so a language or a paging choice set
        // by one test would carry over into the next.
        language_ext.clear();
        no_more_prompts = false;
    }
    // What the caller got from showing `name`, the default colour in front taken off.
    std::string shown(const std::string& name, line_style style = line_style::macro_lines) {
        // Drains what earlier output left on the line, so the result holds this display alone.
        // Keys the caller has already typed are not touched, which lets a test queue its answer to
        // a pause beforehand.
        forget_received();
        display_file_styled(name, style);
        std::string got = caller_got();
        // The sequence may be absent: the colour cache sends changes only, so a second display in
        // the same test can start with the text itself. A result shorter than the sequence
        // compares unequal and stays whole.
        if (got.compare(0, colour0.size(), colour0) == 0) got.erase(0, colour0.size());
        return got;
    }
};

// Each file contains its own name, so the text received tells which variant was opened. With
// graphics and SP the cases give the order HELPGSP, HELPG; without graphics HELPSP wins over HELP.
TEST_F(DisplayFileTest, VariantChosen) {
    struct Case {
        const char* name;
        bool graphics;
        const char* ext;
        std::vector<std::string> files;
        const char* shown;  // the file whose text reaches the caller; "" none
    } cases[] = {
        {"graphics skips a missing HELPG+ext for HELPG",
         true,
         "SP",
         {"HELP", "HELPG", "HELPSP"},
         "HELPG"},
        {"no graphics takes HELP+ext", false, "SP", {"HELP", "HELPG", "HELPSP"}, "HELPSP"},
        {"graphics and language together first",
         true,
         "SP",
         {"HELP", "HELPG", "HELPSP", "HELPGSP"},
         "HELPGSP"},
        {"no language: the name itself", true, "", {"HELP"}, "HELP"},
        {"no graphics never takes HELPG", false, "", {"HELPG"}, ""},
        {"none at all", true, "SP", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files of the previous case would otherwise still be found and win over the expected one.
        for (const char* f : {"HELP", "HELPG", "HELPSP", "HELPGSP"})
            std::filesystem::remove(dir / f);
        for (const std::string& f : c.files) put_file(f, f + "\r\n");
        graphics_mode = c.graphics;
        language_ext = c.ext;
        std::string want = *c.shown ? std::string(c.shown) + "\r\n" : "";
        if (*c.shown || !c.files.empty())
            EXPECT_EQ(shown("HELP"), want);
        else
            EXPECT_EQ(shown("HELP"), "") << "and no default colour either";
    }
}

TEST_F(DisplayFileTest, Reading) {
    // Longer than one block: in pieces of 128 it is taken as 128 + 128 + 44, with the block
    // boundary at 256, and must still arrive as one line with a single line end.
    const std::string long_line(300, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        line_style style;
        std::string shown;
    } cases[] = {
        {"CR LF lines", "one\r\ntwo\r\n", line_style::macro_lines, "one\r\ntwo\r\n"},
        {"last line without CR", "one\r\nlast", line_style::macro_lines, "one\r\nlast"},
        {"nothing after Ctrl-Z",
         "a\r\nb\x1a"
         "hidden\r\n",
         line_style::macro_lines, "a\r\nb"},
        {"LF alone ends nothing", "a\nb\n", line_style::macro_lines, "ab"},
        {"300 characters in pieces across blocks", long_line + "\r\nend\r\n",
         line_style::macro_lines, long_line + "\r\nend\r\n"},
        {"macros expanded", ";Hi $NAME$\r\n", line_style::macro_lines, ";Hi ANN LEE\r\n"},
        {"verbatim: ';' blanked, no macros", ";Hi $NAME$\r\n;\r\nx;\r\n",
         line_style::verbatim_lines, " Hi $NAME$\r\n \r\nx;\r\n"},
        {"empty file", "", line_style::macro_lines, ""},
    };
    user_name = "ANN LEE";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put_file("TEXT", c.bytes);
        // Starts each case at the top of a page, so lines shown by earlier cases cannot add up to
        // a pause that waits for a key.
        line_count = 0;
        EXPECT_EQ(shown("TEXT", c.style), c.shown);
    }
}

TEST_F(DisplayFileTest, FailedReadEndsTheFile) {
    put_file("TEXT", "never seen\r\n");
    // 3Fh is the DOS read function and 5 its access denied error: the open succeeds and the first
    // read fails. The caller gets no text, while the message goes to the local screen, where all
    // rows are searched because its row is not fixed.
    pc::test::dos_fail(0x3F, 5);
    EXPECT_EQ(shown("TEXT"), "");
    bool reported = false;
    for (int r = 1; r <= 25; ++r)
        reported |= row(r).find(" DOS error [access denied]") != std::string::npos;
    EXPECT_TRUE(reported);
}

// Most expected values come from the globals set here; the 60 for $TIME$ is the fixture's allowed
// minutes. Names match exactly, including case and spaces, and a lone dollar inside a value, as in
// the result path, stays as it is.
TEST_F(DisplayFileTest, Macros) {
    set_connect_speed("2400");
    set_dte_speed("19200");
    result_file_path = "\\$DOOR.RES";
    system_dir = "C:\\PCB";
    first_name = "ANN";
    user_name = "ANN LEE";
    scratch_file_name = "7.ZIP";
    mail_file_name = "7.QWK";
    savestr(pcboard_setup.sysop_name, "THE SYSOP");
    savestr(pcboard_setup.node_number, "3");
    user_record[macro_number_offset] = 12;
    // Eleven copies against ten expected replacements: one macro is replaced at most ten times in
    // a line, and the eleventh stays as typed.
    std::string c11;
    for (int i = 0; i < 11; ++i) c11 += "$C$";
    std::string c10;
    for (int i = 0; i < 10; ++i) c10 += "2400 ";
    struct Case {
        std::string line, expanded;
    } cases[] = {
        {"no dollar at all", "no dollar at all"},
        {"$C$|$B$|$N$|$R$|$@$", "2400 |19200|1|\\$DOOR.RES|@C:\\PCB\\$DOOR.NAM"},
        {"$FIRST$ $NAME$ $SYSOP$ $CONF$ $TIME$ $NODE$", "ANN ANN LEE THE SYSOP 12 60 3"},
        {"$SCRATCH$ $MAIL$", "7.ZIP 7.QWK"},
        {"$NAME$ and $NAME$", "ANN LEE and ANN LEE"},
        {c11, c10 + "$C$"},
        {"$name$ $NAME $", "$name$ $NAME $"},
        {"$$NAME$$", "$ANN LEE$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        counted_string<255> line(c.line);
        expand_macros(line);
        EXPECT_EQ(line.view(), c.expanded);
    }

    // A value holding a later macro is expanded again by it; values are cut to 65, lines to 255.
    first_name = "$NAME$";
    counted_string<255> chained("Hello $FIRST$");
    expand_macros(chained);
    EXPECT_EQ(chained.view(), "Hello ANN LEE");
    savestr(pcboard_setup.sysop_name, std::string(70, 's'));
    counted_string<255> cut("$SYSOP$|");
    expand_macros(cut);
    EXPECT_EQ(cut.view(), std::string(65, 's') + "|");
    // The value is first cut from 70 to 65, and 200 + 65 = 265 exceeds the line by 10, so 55 of
    // its characters remain.
    counted_string<255> full(std::string(200, '-') + "$SYSOP$");
    expand_macros(full);
    EXPECT_EQ(full.view(), std::string(200, '-') + std::string(55, 's'));

    // With no port (-1) the macro gives 0, where the fixture's port gives 1. The global is put
    // back before the check, so TearDown finds it unchanged.
    int16_t saved_port = port_number;
    port_number = -1;
    counted_string<255> no_port("$N$");
    expand_macros(no_port);
    port_number = saved_port;
    EXPECT_EQ(no_port.view(), "0");
}

// A clearing line sets the count back before its own line end is counted, so 15 becomes 1; any
// other line makes it 16. The sequence needs its escape character, and erasing a line does not
// count as clearing.
TEST_F(DisplayFileTest, ClearScreenLineRestartsPaging) {
    struct Case {
        std::string first;
        bool clears;
    } cases[] = {
        {"\x1b[2J top", true}, {"\x1b[2J", true},      {"\x1b[u..", true},
        {"\x1b[J", false},     {"\x1b[2K top", false}, {"[2J top", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.substr(1));
        put_file("TEXT", c.first + "\r\n");
        line_count = 15;
        shown("TEXT");
        EXPECT_EQ(line_count, c.clears ? 1 : 16);
    }

    // Two screens after a clear-screen line: one pause, counted from that line.
    std::string screens = "\x1b[2J\r\n";
    for (int i = 1; i <= 30; ++i) screens += "line " + std::to_string(i) + "\r\n";
    put_file("TEXT", screens);
    line_count = 15;
    caller_types("\r");
    std::string got = shown("TEXT");
    EXPECT_EQ(count_of(got, "More: "), 1);
    EXPECT_LT(got.find("line 23\r\n"), got.find("More: "));
    EXPECT_GT(got.find("line 24\r\n"), got.find("More: "));
}

TEST_F(DisplayFileTest, StoppingAtMore) {
    std::string lines;
    for (int i = 1; i <= 40; ++i) lines += "line " + std::to_string(i) + "\r\n";
    put_file("TEXT", lines);

    status_line_shown = false;
    shown("NO-SUCH");
    EXPECT_FALSE(status_line_shown) << "no file, no status redraw";

    line_count = 0;
    caller_types("n\r");
    std::string got = shown("TEXT");
    EXPECT_EQ(count_of(got, "More: "), 1);
    EXPECT_NE(got.find("line 24\r\n"), std::string::npos);
    EXPECT_EQ(got.find("line 25\r\n"), std::string::npos) << "the rest is skipped";
    EXPECT_TRUE(status_line_shown) << "the status rows are drawn again after the stop";

    // 2000 is the count that force_enter sets when the sysop cancels a listing.
    line_count = 2000;  // output cancelled before the file: nothing of it is shown
    EXPECT_EQ(shown("TEXT"), "");
    line_count = 0;
    call_ended_abnormally = true;
    EXPECT_EQ(shown("TEXT"), "");

    // The closing screen after the call has ended: shown whole, unless the caller cancels it.
    put_file("BYE", "Goodbye\r\nfor now\r\n");
    // The call is still marked as ended here, yet the verbatim text goes out. A count this far
    // below zero keeps its two lines from reaching a page end, so nothing waits for a caller who
    // may be gone.
    line_count = -10000;
    EXPECT_EQ(shown("BYE", line_style::verbatim_lines), "Goodbye\r\nfor now\r\n");
    line_count = 2000;
    EXPECT_EQ(shown("BYE", line_style::verbatim_lines), "");
}

}  // namespace
