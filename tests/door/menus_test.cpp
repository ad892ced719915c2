// The door's menus as the caller drives them over the loopback line: which screens follow which
// answers, and the way out when the call ends.
#include "door/menus.h"

#include <string>

#include "door/area_search.h"
#include "door/door_settings.h"
#include "formats/board_record.h"
#include "kit/io/caller_fixture.h"

namespace {

using caller_test::count_of;

constexpr std::string_view banner = "PCBoard Bulletin Board List";
constexpr std::string_view display_title = "Area Code Display";
constexpr std::string_view press = "Press (Enter) to continue:";
constexpr std::string_view ask = "Enter area code to search for ";

class MenuTest : public caller_test::CallerTest {
protected:
    void SetUp() override {
        CallerTest::SetUp();
        board_list_name = "pcblist.txt";
        listing_heading = "Boards by area";
        // One international board and one of 201.
        std::string list, index;
        const char* codes[] = {"201", "000"};
        for (int i = 0; i < 2; ++i) {
            board_record record;
            record.area_code = codes[i];
            record.line1 = std::string(codes[i]) + " board";
            uint8_t bytes[board_record_size];
            encode_board_record(record, bytes);
            list.append(reinterpret_cast<char*>(bytes), sizeof bytes);
            area_index_entry entry;
            entry.area_code = codes[i];
            entry.first_record = int16_t(i + 1);
            uint8_t entry_bytes[area_index_entry_size];
            encode_area_index_entry(entry, entry_bytes);
            index.append(reinterpret_cast<char*>(entry_bytes), sizeof entry_bytes);
        }
        put_file("pcblist.txt", list);
        put_file("ac.idx", index);
        put_file("tr09hel.p", "The help text\r\n");
        load_area_table();
    }

    std::string run_menu(std::string_view answers) {
        caller_types(answers);
        main_menu();
        return caller_got();
    }
};

TEST_F(MenuTest, AnswersLeadToTheirScreens) {
    struct Case {
        std::string answers;
        int banners, display_menus, presses, asks;
        std::string shown;  // a text that must appear
    } cases[] = {
        {"q\r", 0, 0, 0, 0, "Enter your choice "},
        {"\rQ\r", 1, 0, 0, 0, "Select one of the following"},
        // only the first word counts; X, Enter and A with acdata.a missing at the display menu
        {"d 201\rx\r\ra\r\rq\rq\r", 5, 4, 1, 0, "Enter your Choice "},
        {"h\r\rq\r", 1, 0, 1, 0, "The help text"},
        {"s\r201\r\rq\r", 1, 0, 1, 1, "201 board"},
        {"s\r\rq\r", 1, 0, 0, 1, "Select one of the following"},
        {"S\rI\r\rq\r", 1, 0, 1, 1, "000 board"},  // I at the prompt: the international listing
        {"i\r\rq\r", 1, 0, 1, 0, "000 board"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        forget_received();
        std::string got = run_menu(c.answers);
        EXPECT_EQ(count_of(got, banner), c.banners);
        EXPECT_EQ(count_of(got, display_title), c.display_menus);
        EXPECT_EQ(count_of(got, press), c.presses);
        EXPECT_EQ(count_of(got, ask), c.asks);
        EXPECT_NE(got.find(c.shown), std::string::npos);
        EXPECT_FALSE(call_ended_abnormally);
    }
}

TEST_F(MenuTest, MenuLinesKeepTheirColours) {
    std::string got = run_menu("Q\r");
    // The key letter in red between white texts, twenty spaces before "Enter ".
    EXPECT_NE(got.find("                    Enter \x1b[1;31mD\x1b[1;37m to display Area Codes"), std::string::npos)
        << got;
}

TEST_F(MenuTest, ALostCarrierLeavesBothMenus) {
    at_ms(3000, [] { pc::test::serial_set_carrier(0, false); });
    caller_types("D\r");
    main_menu();
    EXPECT_TRUE(call_ended_abnormally);
    EXPECT_EQ(count_of(caller_got(), display_title), 1);
}

}  // namespace
