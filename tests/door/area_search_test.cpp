// The door's own files and its search: the settings file, the area table, centring, and the paged
// listing as the caller receives it over the loopback line.
#include "door/area_search.h"

#include <filesystem>
#include <string>
#include <vector>

#include "door/banner.h"
#include "door/door_settings.h"
#include "formats/board_record.h"
#include "kit/io/caller_fixture.h"
#include "kit/io/line_editor.h"
#include "pc/wait.h"

namespace {

using caller_test::count_of;

// The ANSI sequence that erases the screen. The tests count it to learn how many screens the
// caller was shown.
constexpr std::string_view clear = "\x1b[2J";
// Searched for as an exact substring of what the caller received, so the two spaces at its end
// count as well.
constexpr std::string_view more = "More: (Enter), (Y)es, (N)o, (NS)Non-stop?  ";
constexpr std::string_view press = "Press (Enter) to continue:";
constexpr std::string_view ask = "Enter area code to search for ";

// One line of the test's board list. The names made by area() end in " BBS", a text the heading
// and the prompts do not contain, so a bare "BBS" in the output means that some board was listed.
struct Board {
    std::string code;
    std::string name;
};

class DoorTest : public caller_test::CallerTest {
protected:
    void SetUp() override {
        CallerTest::SetUp();
        // A halt becomes an exception here, so a fatal exit unwinds back into the test and its
        // code can be compared.
        pc::test::set_halt_replacement(machine_test::throw_halt);
        // The two names match the files the tests put down, so a test can search without reading a
        // settings file first.
        config_file_name = "door.cfg";
        board_list_name = "pcblist.txt";
        listing_heading = "Boards by area";
    }

    // The board list and its index, as acindex writes them: one entry per run of equal codes.
    void write_boards(const std::vector<Board>& boards) {
        std::string list, index;
        for (size_t i = 0; i < boards.size(); ++i) {
            board_record record;
            record.area_code = boards[i].code;
            record.line1 = boards[i].code + " " + boards[i].name;
            record.line2 = "    line two of " + boards[i].name;
            uint8_t bytes[board_record_size];
            encode_board_record(record, bytes);
            list.append(reinterpret_cast<char*>(bytes), sizeof bytes);
            if (i == 0 || boards[i].code != boards[i - 1].code) index += entry(boards[i].code, int16_t(i + 1));
        }
        put_file("pcblist.txt", list);
        put_file("ac.idx", index);
    }
    // A new board list and index put in place as acindex puts them: each written aside and renamed
    // over the file, which a handle the door holds does not see.
    void replace_boards(const std::vector<Board>& boards) {
        std::filesystem::rename(dir / "pcblist.txt", dir / "earlier.lst");
        std::filesystem::rename(dir / "ac.idx", dir / "earlier.idx");
        write_boards(boards);
        std::filesystem::rename(dir / "pcblist.txt", dir / "new.lst");
        std::filesystem::rename(dir / "ac.idx", dir / "new.idx");
        std::filesystem::rename(dir / "earlier.lst", dir / "pcblist.txt");
        std::filesystem::rename(dir / "earlier.idx", dir / "ac.idx");
        std::filesystem::rename(dir / "new.lst", dir / "pcblist.txt");
        std::filesystem::rename(dir / "new.idx", dir / "ac.idx");
    }
    static std::string entry(const std::string& code, int16_t first) {
        area_index_entry e;
        e.area_code = code;
        e.first_record = first;
        uint8_t bytes[area_index_entry_size];
        encode_area_index_entry(e, bytes);
        return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
    }
    static std::vector<Board> area(const std::string& code, int count, const std::string& tag = "B") {
        std::vector<Board> boards;
        for (int i = 1; i <= count; ++i) boards.push_back({code, tag + std::to_string(i) + " BBS"});
        return boards;
    }
    static std::vector<Board> join(std::vector<Board> a, const std::vector<Board>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    // The menu's choice with the caller's answers typed ahead; what the caller received.
    std::string search(std::string_view choice, std::string_view answers) {
        // The table is read again at each search, so a test may rewrite "ac.idx" just before
        // calling this.
        load_area_table();
        caller_types(answers);
        // The choice goes in as the menu would leave it: "S" makes search_area ask for a code, "I"
        // lists code 000 without asking.
        command_word = choice;
        search_area();
        return caller_got();
    }

    // The run halted with the fatal exit's code, and the message in "$door.err".
    void expect_fatal(std::function<void()> body, const std::string& message) {
        // The body has to halt for this to pass, and the message is then looked for as a part of
        // the error file, whatever else stands there.
        EXPECT_EQ(machine_test::halt_code_of(body), 99);
        EXPECT_NE(file_bytes("$door.err").find(message), std::string::npos) << file_bytes("$door.err");
    }
};

// "abc" in 6 columns leaves 3 spaces: 1 goes in front and 2 behind. A text wider than the field is
// cut at its end, so the result has the full width in each case.
TEST(CentreText, PadsHalfInFrontAndTheOddSpaceBehind) {
    struct Case {
        std::string_view text;
        int width;
        std::string_view expected;
    } cases[] = {
        {"ab", 6, "  ab  "}, {"abc", 6, " abc  "}, {"", 3, "   "},
        {"abcdef", 4, "abcd"}, {"abcd", 4, "abcd"},
    };
    for (const Case& c : cases) EXPECT_EQ(centre_text(c.text, c.width).view(), c.expected) << c.text;
    EXPECT_EQ(centre_text("Thank you for using", 79).size(), 79);
}

TEST_F(DoorTest, SettingsKeepLinesTwoAndSix) {
    // The cases share one pair of globals, so a missing line must overwrite what the case before
    // left there. In the case of 300 characters the heading keeps 255, and the other 45 must not
    // be taken for line three, or "after.long" would no longer be line six.
    struct Case {
        std::string file;
        std::string heading, list;
    } cases[] = {
        {"I\r\nHeading\r\n3\r\n4\r\n5\r\nC:\\DOOR\\PCBLIST.TXT\r\nseventh\r\n", "Heading", "C:\\DOOR\\PCBLIST.TXT"},
        {"x\r\nH\r\n\r\n\r\n\r\nlist.dat\r\n", "H", "list.dat"},  // empty lines 3 to 5
        {"x\nH\n3\n4\n5\nlf.dat", "H", "lf.dat"},                // LF ends, no last line end
        {"x\r\nonly two\r\n", "only two", ""},                     // missing lines read as empty
        {"x\r\n" + std::string(300, 'h') + "\r\n3\r\n4\r\n5\r\nafter.long\r\n", std::string(255, 'h'),
         "after.long"},
        {"x\r\nH\r\n3\r\n4\r\n5\r\nz.dat\r\n\x1a", "H", "z.dat"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        put_file("door.cfg", c.file);
        read_door_settings();
        EXPECT_EQ(listing_heading.view(), c.heading) << c.file;
        EXPECT_EQ(board_list_name.view(), c.list) << c.file;
    }
}

TEST_F(DoorTest, MissingSettingsFileEndsThroughTheFatalExit) {
    expect_fatal([] { read_door_settings(); }, "Can't open: door.cfg");
}

TEST_F(DoorTest, AreaTableHoldsTheFirst500Entries) {
    std::string index;
    // Codes 101 to 601 make 501 entries. Slot 499 gets the 500th, code 600, and the entry for 601
    // is left out without an error.
    for (int i = 1; i <= 501; ++i) index += entry(std::to_string(100 + i), int16_t(i));
    put_file("ac.idx", index);
    load_area_table();
    EXPECT_EQ(area_table[0].area_code.view(), "101");
    EXPECT_EQ(area_table[499].area_code.view(), "600");
    EXPECT_EQ(area_table[499].first_record, 500);

    // An empty index is valid. Loading it must also blank the slots filled above, or old codes
    // would still be found.
    put_file("ac.idx", "");
    load_area_table();
    for (const auto& slot : area_table) {
        EXPECT_TRUE(slot.area_code.empty());
        EXPECT_EQ(slot.first_record, 0);
    }
}

TEST_F(DoorTest, AreaIndexMissingOrCutShortIsFatal) {
    expect_fatal([] { load_area_table(); }, "Can't open: ac.idx");
    // One whole entry of 6 bytes, then 3 bytes of a second. The literal is split because "\x0320"
    // would be read as one hex escape.
    put_file("ac.idx", entry("201", 1) + "\x03" "20");
    expect_fatal([] { load_area_table(); }, "Error reading ac.idx");
}

TEST_F(DoorTest, PagesHoldSevenBoards) {
    struct Case {
        int boards;
        std::string answers;  // at each More prompt, then at "Press (Enter)"
        int mores, clears, presses;
    } cases[] = {
        {3, "\r", 0, 2, 1},           // the search prompt's clear and the heading's
        {7, "\r\r", 1, 3, 1},         // the 7th board, More, a page with the heading alone
        {8, "\r\r", 1, 3, 1},         // the 8th board alone on the second page
        {15, "NS\r\r", 1, 3, 1},      // non-stop: no more pauses and no more clears
        {15, "Y NS\r\r\r", 2, 4, 1},  // the suffix stops the kit's paging only: Y keeps pausing
        {15, "N\r", 1, 2, 0},         // N: straight back, without "Press (Enter)"
    };
    for (const Case& c : cases) {
        // Area 202 starts at record 3, between two other areas, so a listing that starts too early
        // shows A1 and one that runs on too far shows C1.
        write_boards(join(join(area("201", 2, "A"), area("202", c.boards)), area("203", 1, "C")));
        forget_received();
        // "202" answers the search prompt; the rest is for the More prompts and the closing "Press
        // (Enter)".
        std::string got = search("S", "202\r" + c.answers);
        SCOPED_TRACE(std::to_string(c.boards) + " boards, answers " + c.answers);
        EXPECT_EQ(count_of(got, more), c.mores);
        EXPECT_EQ(count_of(got, clear), c.clears);
        EXPECT_EQ(count_of(got, press), c.presses);
        // A rule of 79 dashes goes out once for each board. Only a plain N ends the listing early,
        // after the 7 boards of the first page; "NS" begins with N too, so the second letter is
        // looked at as well.
        EXPECT_EQ(count_of(got, std::string(79, '-')), c.answers[0] == 'N' && c.answers[1] != 'S' ? 7 : c.boards);
        // The search prompt clears the screen without showing the heading; each later clear is
        // followed by it.
        EXPECT_EQ(count_of(got, "Boards by area"), c.clears - 1);
        EXPECT_EQ(got.find("A1 BBS"), std::string::npos);
        EXPECT_EQ(got.find("C1 BBS"), std::string::npos);
        EXPECT_NE(got.find("line two of B1 BBS"), std::string::npos);
    }
}

TEST_F(DoorTest, TheMorePauseShowsTheTimeFirst) {
    write_boards(area("202", 7));
    std::string got = search("S", "202\r\r\r");
    size_t pause = got.find(more);
    ASSERT_NE(pause, std::string::npos);
    // Searches backwards from the prompt, so this finds the time shown last before it; the check
    // below then places it after the seventh board.
    size_t used = got.rfind(" used, ", pause);
    ASSERT_NE(used, std::string::npos);
    EXPECT_GT(used, got.find("B7 BBS"));
}

TEST_F(DoorTest, WhichCodeIsListed) {
    struct Case {
        std::string choice, answers;
        bool asks;
        std::string listed;  // a board name that must appear; empty: nothing listed at all
        std::string left;    // command_word afterwards
    } cases[] = {
        {"I", "\r", false, "X1 BBS", ""},  // "Press (Enter)" empties command_word
        {"S", "000\r\r", true, "X1 BBS", ""},
        {"S", "0201\r", true, "", "0201"},  // a leading zero is another code
        {"S", "20\r", true, "", "20"},
        {"S", "\r", true, "", ""},
        {"S", "i\r", true, "", "I"},        // the menu runs the international search next
        {"S", "201 more words\r\r", true, "A1 BBS", ""},
        {"S", "999\r", true, "", "999"},
    };
    // 201 listed twice: only the first run is found.
    write_boards(join(join(join(area("201", 1, "A"), area("202", 1)), area("201", 1, "Z")), area("000", 1, "X")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice + " " + c.answers);
        forget_received();
        std::string got = search(c.choice, c.answers);
        EXPECT_EQ(got.find(ask) != std::string::npos, c.asks);
        if (c.listed.empty()) {
            EXPECT_EQ(got.find("BBS"), std::string::npos);
            EXPECT_EQ(got.find(press), std::string::npos);
        } else {
            EXPECT_NE(got.find(c.listed), std::string::npos);
            EXPECT_EQ(got.find("Z1 BBS"), std::string::npos);
        }
        // A code that was not found stays in command_word as typed, while "i" comes back in
        // capitals.
        EXPECT_EQ(command_word.view(), c.left);
    }
}

TEST_F(DoorTest, ChoiceIWithoutInternationalBoardsShowsNothing) {
    write_boards(area("201", 2));
    // With no 000 entry the caller receives nothing at all, not even a cleared screen, so no
    // answer has to be typed ahead.
    EXPECT_EQ(search("I", ""), "");
}

TEST_F(DoorTest, AnEntryPointingAtAnotherCodeShowsTheHeadingAlone) {
    write_boards(area("201", 2));
    // The entry for 555 points at record 2, which holds code 201. The code in the record decides
    // what is listed, so the page has no board but still ends with its pause.
    put_file("ac.idx", entry("201", 1) + entry("555", 2));
    std::string got = search("S", "555\r\r");
    EXPECT_NE(got.find("Boards by area"), std::string::npos);
    EXPECT_EQ(got.find("BBS"), std::string::npos);
    EXPECT_EQ(count_of(got, press), 1);
}

TEST_F(DoorTest, TheHeadingIsCutTo79) {
    // 80 characters: the X is the 79th and stays, the Y is the 80th and goes.
    listing_heading = std::string(78, 'h') + "XY";
    write_boards(area("201", 1));
    std::string got = search("S", "201\r\r");
    EXPECT_NE(got.find(std::string(78, 'h') + "X"), std::string::npos);
    EXPECT_EQ(got.find("XY"), std::string::npos);
}

TEST_F(DoorTest, ABoardListShorterThanItsIndexIsFatal) {
    write_boards(area("201", 2));
    put_file("ac.idx", entry("201", 1) + entry("777", 9));
    load_area_table();
    search_key = "777";
    expect_fatal([] { list_area_boards(9); }, "Error reading pcblist.txt");
    // Records count from 1, so 0 fails in the same way as a number past the end.
    expect_fatal([] { list_area_boards(0); }, "Error reading pcblist.txt");
    std::string cut = file_bytes("pcblist.txt");
    // Leaves record 1 whole and record 2 ten bytes short. The walk through area 201 reaches the
    // cut record and must halt there rather than take it for the end of the list.
    put_file("pcblist.txt", cut.substr(0, cut.size() - 10));
    search_key = "201";
    caller_types("\r");
    expect_fatal([] { list_area_boards(1); }, "Error reading pcblist.txt");
}

TEST_F(DoorTest, AMissingBoardListIsFatal) {
    write_boards(area("201", 1));
    // Changed after the files were written, so "pcblist.txt" is there but must not be opened: the
    // name comes from the setting.
    board_list_name = "nowhere.txt";
    search_key = "201";
    expect_fatal([] { list_area_boards(1); }, "Can't open: nowhere.txt");
}

TEST_F(DoorTest, AnEndedCallStopsTheWalkAndRunsTheListingWithoutWaiting) {
    write_boards(join(area("201", 1, "A"), area("202", 20)));
    load_area_table();
    // Set by hand, with the line still up and no answers typed: neither call below may wait for
    // the caller.
    call_ended_abnormally = true;
    command_word = "000";  // no prompt: straight to the walk
    search_area();
    EXPECT_EQ(caller_got().find("BBS"), std::string::npos);  // "000" is not there: the walk stopped

    forget_received();
    search_key = "202";
    // Starts at record 2, behind the single board of 201. The 20 boards pause after the 7th and
    // the 14th, which makes two More prompts. They are also the last in the file, so a list that
    // ends after a whole record ends the listing without a halt.
    list_area_boards(2);
    std::string got = caller_got();
    EXPECT_EQ(count_of(got, std::string(79, '-')), 20);
    EXPECT_EQ(count_of(got, more), 2);
}

// The door lists from the board list it loaded the table with: a new pair put in place while
// the door runs changes nothing for it (its table would not fit the new list); the next start
// takes the new pair. A board list that was not there at start-up is opened by name at the listing.
TEST_F(DoorTest, ListingsReadTheBoardListTheTableWasLoadedWith) {
    write_boards(join(area("201", 2, "A"), area("202", 2, "A")));
    load_area_table();
    replace_boards(join(area("200", 3, "N"), area("202", 1, "N")));
    search_key = "202";
    caller_types("\r");
    list_area_boards(area_table[1].first_record);
    std::string got = caller_got();
    EXPECT_NE(got.find("202 A1 BBS"), std::string::npos);
    EXPECT_NE(got.find("202 A2 BBS"), std::string::npos);
    EXPECT_EQ(got.find(" N"), std::string::npos);

    forget_received();
    got = search("S", "202\r\r");
    EXPECT_NE(got.find("202 N1 BBS"), std::string::npos);
    EXPECT_EQ(got.find(" A"), std::string::npos);

    std::filesystem::remove(dir / "pcblist.txt");
    load_area_table();
    write_boards(join(area("200", 3, "L"), area("202", 1, "L")));
    forget_received();
    search_key = "202";
    caller_types("\r");
    list_area_boards(area_table[1].first_record);
    EXPECT_NE(caller_got().find("202 L1 BBS"), std::string::npos);
}

namespace {
int waits_seen = 0;
void (*on_wait)() = nullptr;
void count_wait() {
    waits_seen++;
    if (on_wait != nullptr) on_wait();
}
}  // namespace

// An empty ac.idx beside a board list that holds boards is acindex between the steps of its
// switch: the door waits for the new index (a few seconds at most) rather than start with none.
// An empty index beside an empty board list, or none, is taken at once.
TEST_F(DoorTest, AnEmptyIndexBesideBoardsWaitsForTheSwitch) {
    pc::add_before_wait_hook(count_wait);
    static std::filesystem::path scratch;
    scratch = dir;
    struct Case {
        const char* what;
        bool boards_there;
        bool index_arrives;  // acindex puts the new ac.idx in place during the first wait
        bool waits;
        const char* listed;  // what a search of 202 lists ("" nothing)
    } cases[] = {
        {"the new index arrives", true, true, true, "202 B1 BBS"},
        {"no index arrives", true, false, true, ""},
        {"an empty board list", false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.boards_there) {
            write_boards(area("202", 2));
        } else {
            put_file("pcblist.txt", "");
        }
        put_file("new.idx", file_bytes("ac.idx"));
        put_file("ac.idx", "");
        waits_seen = 0;
        on_wait = nullptr;
        if (c.index_arrives) {
            on_wait = [] {
                if (std::filesystem::exists(scratch / "new.idx"))
                    std::filesystem::rename(scratch / "new.idx", scratch / "ac.idx");
            };
        }
        load_area_table();
        on_wait = nullptr;
        EXPECT_EQ(waits_seen > 0, c.waits);
        forget_received();
        caller_types("202\r\r");
        command_word = "S";
        search_area();
        std::string got = caller_got();
        if (*c.listed) {
            EXPECT_NE(got.find(c.listed), std::string::npos);
        } else {
            EXPECT_EQ(got.find("BBS"), std::string::npos);
        }
        std::filesystem::remove(dir / "new.idx");
    }
}

}  // namespace
