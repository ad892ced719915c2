// Heap strings: storing and replacing, the out-of-heap warning, appending, and the guard byte
// that ends the program as run-time error 200 through the exit chain.
#include "kit/services/heap_strings.h"

#include <regex>
#include <string>

#include "kit/services/text_tools.h"
#include "services_fixture.h"

namespace {

using services_test::HaltedWith;
using services_test::local_console;

class HeapStrings : public services_test::MachineTest {};

TEST_F(HeapStrings, StoreReplaceAppendRelease) {
    size_t free_at_start = pc::heap_avail();
    heap_string ref = nullptr;
    savestr(ref, "C:\\PCB\\CALLER");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(heap_text(ref), "C:\\PCB\\CALLER");
    EXPECT_EQ(ref[0], 13);
    EXPECT_EQ(ref[14], 13);  // the guard repeats the length
    heap_append(ref, "2");
    EXPECT_EQ(heap_text(ref), "C:\\PCB\\CALLER2");
    savestr(ref, heap_text(ref));  // a string saved over itself
    EXPECT_EQ(heap_text(ref), "C:\\PCB\\CALLER2");
    savestr(ref, std::string(300, 'z'));
    EXPECT_EQ(heap_text(ref), std::string(255, 'z'));
    heap_append(ref, "more");  // the joined text is cut to 255
    EXPECT_EQ(heap_text(ref), std::string(255, 'z'));
    free_heap_text(ref);
    EXPECT_EQ(ref, nullptr);
    free_heap_text(ref);  // null: nothing
    EXPECT_EQ(pc::heap_avail(), free_at_start);
    EXPECT_EQ(local_console, "");
}

TEST_F(HeapStrings, NearlyFullHeapWarnsAndStillStores) {
    pc::test::heap_set_size(150);
    heap_string ref = nullptr;
    const std::string text(60, 'w');  // 60 + 100 > the largest free block, 62 bytes fit
    savestr(ref, text);
    EXPECT_EQ(local_console, "out of heap, savestr: [" + text + "]\r\n");
    EXPECT_EQ(heap_text(ref), text);
    local_console.clear();
    savestr(ref, text);  // once per call
    EXPECT_EQ(local_console, "out of heap, savestr: [" + text + "]\r\n");
    EXPECT_EQ(heap_text(ref), text);
}

// Stands for the kit's own exit procedure: reports a run-time error the way it does.
pc::ExitProc previous_exit_proc = nullptr;
void report_runtime_error() {
    pc::exit_proc = previous_exit_proc;
    if (pc::error_addr.is_null()) return;
    std::string text = "Runtime error: " + std::to_string(pc::exit_code) + " PC=" +
                       std::string(hex_word_text(pc::error_addr.segment).view()) + ":" +
                       std::string(hex_word_text(pc::error_addr.offset).view());
    pc::write_output(text);
}

TEST_F(HeapStrings, BrokenGuardByteEndsAsRuntimeError200) {
    heap_string ref = nullptr;
    savestr(ref, "abc");
    ref[4] = 'X';  // written past its end
    previous_exit_proc = pc::exit_proc;
    pc::exit_proc = report_runtime_error;
    int code = -1;
    try {
        free_heap_text(ref);
    } catch (const HaltedWith& h) {
        code = h.code;
    }
    EXPECT_EQ(code, 200);
    EXPECT_TRUE(std::regex_match(local_console, std::regex("Runtime error: 200 PC=[0-9A-F]{4}:[0-9A-F]{4}")))
        << local_console;
    EXPECT_EQ(pc::exit_proc, previous_exit_proc);  // the chain went on past our procedure
}

}  // namespace
