// Drop-file texts as hosts write them, shared by the reader tests and the start-up tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace drop_texts {

// Lines joined with `end` after each.
inline std::string lines_of(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    // An empty list gives an empty string, not a lone line end, so a drop file with no lines at
    // all can be built as well.
    std::string text;
    // The last line gets its end too: {"2", "250"} becomes "2\r\n250\r\n".
    for (const auto& l : lines) text += l + end;
    return text;
}

// A 52-line DOOR.SYS with `changes` (line number from 1, text) applied.
inline std::string door_sys(std::vector<std::pair<int, std::string>> changes = {},
                     const std::string& end = "\r\n") {
    std::vector<std::string> l = {"COM1:",
                                  "38400",
                                  "8",
                                  "3",
                                  "38400",
                                  "Y",
                                  "N",
                                  "Y",
                                  "Y",
                                  "Mary Smith",
                                  "Springfield, IL",
                                  "555-123-4567",
                                  "555-765-4321",
                                  "SECRET",
                                  "50",
                                  "12",
                                  "12/20/26",
                                  "2700",
                                  "45",
                                  "GR",
                                  "24",
                                  "N",
                                  "1,2,3",
                                  "1",
                                  "12/31/99",
                                  "7",
                                  "Z",
                                  "0",
                                  "0",
                                  "0",
                                  "999999",
                                  "01/01/80",
                                  "C:\\MAIN\\",
                                  "C:\\GEN\\",
                                  "The Sysop",
                                  "Merry",
                                  "00:00",
                                  "Y",
                                  "N",
                                  "N",
                                  "7",
                                  "0",
                                  "12/20/26",
                                  "10:00",
                                  "09:00",
                                  "999",
                                  "0",
                                  "0",
                                  "0",
                                  "Nice caller",
                                  "0",
                                  "0"};
    // Numbers run from 1 to 52, and {15, "fifty"} replaces l[14]. The index is not checked and the
    // list never grows, so a change can only replace a line. When two changes name the same line,
    // the later one wins.
    for (auto& [n, text] : changes) l[size_t(n - 1)] = text;
    return lines_of(l, end);
}

}  // namespace drop_texts
