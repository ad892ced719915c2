// What the machine tells a program about the descriptors it inherited, the MOS_COM1 values that
// leave the port for the program to wire, and the stdio line on a terminal: raw while the line is
// open, given back as it was.
#include "pc/serial_wiring.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "pc/caller_terminal.h"

namespace {

TEST(SerialWiringTest, DropfileValuesLeaveThePortToTheProgram) {
    struct Case {
        const char* value;
        bool dropfile;
    } cases[] = {{"dropfile", true},   {"dropfile,telnet", true}, {"dropfile,utf8,raw", true},
                 {"dropfiles", false}, {"stdio", false},          {"fd:3,telnet", false},
                 {"", false},          {"Dropfile", false}};
    for (const auto& c : cases) EXPECT_EQ(pc::names_dropfile_line(c.value), c.dropfile) << c.value;
}

TEST(SerialWiringTest, InheritedHandlesAreToldApart) {
    int pair[2], pipe_ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(::pipe(pipe_ends), 0);
    std::string name = (std::filesystem::temp_directory_path() / "acdoor-wiring-XXXXXX").string();
    int file = ::mkstemp(name.data());
    ASSERT_GE(file, 0);
    ::unlink(name.c_str());
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // Opened after load: the machine's own, not handed over, until the test says otherwise.
    EXPECT_EQ(pc::inherited_handle_kind(pair[0]), pc::HandleKind::closed);
    for (int fd : {pair[0], pipe_ends[0], file, slave}) pc::test::take_as_inherited(fd);

    EXPECT_EQ(pc::inherited_handle_kind(pair[0]), pc::HandleKind::socket);
    EXPECT_EQ(pc::inherited_handle_kind(pipe_ends[0]), pc::HandleKind::pipe);
    EXPECT_EQ(pc::inherited_handle_kind(file), pc::HandleKind::other);
    EXPECT_EQ(pc::inherited_handle_kind(slave), pc::HandleKind::terminal);
    EXPECT_EQ(pc::inherited_handle_kind(-1), pc::HandleKind::closed);
    EXPECT_EQ(pc::inherited_handle_kind(1000000), pc::HandleKind::closed);
    int closed = ::dup(file);
    ::close(closed);
    EXPECT_EQ(pc::inherited_handle_kind(closed), pc::HandleKind::closed);

    for (int fd : {pair[0], pair[1], pipe_ends[0], pipe_ends[1], file, slave, master}) ::close(fd);
}

TEST(SerialWiringTest, AStdioLineOnATerminalIsRawUntilItCloses) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios cooked{};
    ASSERT_EQ(::tcgetattr(slave, &cooked), 0);
    ASSERT_TRUE(cooked.c_lflag & ICANON);  // a fresh pty is cooked and echoing, as a host's is
    int saved_in = ::dup(0);

    ::dup2(slave, 0);
    pc::SerialLine line;
    std::string error;
    ASSERT_TRUE(pc::open_host_line("stdio", 0, line, error)) << error;
    termios during{};
    ::tcgetattr(slave, &during);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
    line.close(line.user);
    termios after{};
    ::tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, cooked.c_lflag);
    EXPECT_EQ(after.c_iflag, cooked.c_iflag);
    EXPECT_EQ(after.c_oflag, cooked.c_oflag);

    ::dup2(saved_in, 0);
    for (int fd : {saved_in, slave, master}) ::close(fd);
}

}  // namespace
