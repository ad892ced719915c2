// The node's console on its socket: the status answer, an attached sysop's screen and keys, the
// second attach, a peer of another user, stale and live sockets, the socket's removal.
#include "pc/node_console.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "machine_fixture.h"
#include "pc/bios.h"
#include "pc/host/host_console_socket.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/wait.h"

namespace {

// A peer of the node's socket, read and written without the machine waiting on it.
struct Peer {
    // -1 after a failed connect, which tests check before they go on. The destructor closes
    // whatever is still open, so a test that closes early must set -1 itself.
    int fd = -1;
    explicit Peer(const std::string& path) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // At most one byte less than the field is copied, and the zeroed structure supplies the
        // ending NUL.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~Peer() {
        if (fd >= 0) close(fd);
    }
    void send_text(const std::string& text) const {
        ASSERT_EQ(send(fd, text.data(), text.size(), 0), ssize_t(text.size()));
    }
    // What has come so far, after the machine has taken its time slices.
    std::string take() const {
        std::string got;
        char buffer[8192];
        for (;;) {
            // The node does its work in this same thread, inside the time slices, so a blocking
            // read would wait for an answer that could never be produced.
            ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) break;
            got.append(buffer, size_t(n));
        }
        return got;
    }
    bool closed_by_node() const {
        char c;
        // Only an orderly close gives 0; an open connection with nothing to read gives -1. A
        // waiting byte is consumed and gives false, so the answer should have been read first.
        return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    }
};

// Time slices until `done` holds, at most 200 (the stepped clock: no slice sleeps).
template <typename F>
bool pump_until(F done) {
    // The condition is tested before each slice and once more after the last, so it may run 201
    // times. A condition that is never true simply runs all 200 slices.
    for (int i = 0; i < 200; ++i) {
        if (done()) return true;
        pc::time_slice();
    }
    return done();
}

// Everything the peer gets until it holds `text`.
std::string received_until(const Peer& peer, const std::string& text) {
    // Returns what has arrived even when `text` never came, so the caller's own check shows the
    // difference. Bytes beyond `text` are taken as well and will not be seen by a later call.
    std::string got;
    pump_until([&] {
        got += peer.take();
        return got.find(text) != std::string::npos;
    });
    return got;
}

class NodeConsoleTest : public machine_test::MachineTest {
  protected:
    std::string path;

    void SetUp() override {
        // The base class goes first because the socket's path is built from its `dir`. The
        // variable must be set before a test offers the console, and the keyboard and screen are
        // reset because they are shared between tests.
        machine_test::MachineTest::SetUp();
        machine_test::start_stepped_clock();
        path = (dir / "node.sock").string();
        setenv("MOS_CONSOLE_SOCKET", path.c_str(), 1);
        pc::test::keyboard_reset();
        pc::test::screen_reset();
    }
    void TearDown() override {
        pc::node_console_withdraw();
        // The pretended user would otherwise carry over into the next test and get its peers
        // refused.
        pc::host::test::console_socket_pretend_peer_uid(-1);
        machine_test::MachineTest::TearDown();
    }
};

TEST_F(NodeConsoleTest, OffersA0600SocketThatAnswersTheStatusAndGoesAtTheEnd) {
    pc::node_console_offer("03");
    // Tabs separate the fields of the status line, so the one inside the name has to come out as a
    // space. Likewise node "03" is reported as 3.
    pc::node_status_caller("JOHN\tCALLER");
    pc::node_status_minutes_left(42);
    pc::node_status_where("main menu");
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Peer peer(path);
    ASSERT_GE(peer.fd, 0);
    peer.send_text("status\n");
    std::string got = received_until(peer, "\n");
    // The comparison stops before since=, whose value depends on the clock.
    EXPECT_EQ(got.substr(0, got.find("\tsince=")),
              "node=3\tcaller=JOHN CALLER\tminutes=42\twhere=main menu");
    EXPECT_NE(got.find("\tattached=no\n"), std::string::npos) << got;
    // A status request is one question and one answer: the node closes the connection by itself
    // afterwards.
    EXPECT_TRUE(pump_until([&] { return peer.closed_by_node(); }));
    pc::node_console_withdraw();
    EXPECT_NE(lstat(path.c_str(), &st), 0);
}

TEST_F(NodeConsoleTest, TheAttachedSysopSeesThePageAndTypesAsTheKeyboardButF5) {
    pc::node_console_offer("1");
    const std::string name = "JOHN CALLER";
    // Rows count from 0 here and from 1 in the terminal's sequences, so row 23 is expected behind
    // ESC[24;1H.
    for (size_t i = 0; i < name.size(); ++i) pc::screen_put(23, int(i) + 1, uint8_t(name[i]), 0x70);
    Peer sysop(path);
    ASSERT_GE(sysop.fd, 0);
    sysop.send_text("attach 25 80\n");
    std::string got = received_until(sysop, "CALLER");
    EXPECT_EQ(got.rfind("attached\n", 0), 0u) << got;
    size_t row_24 = got.find("\x1b[24;1H");  // the status row, at its place
    ASSERT_NE(row_24, std::string::npos) << got;
    EXPECT_GT(got.find("JOHN CALLER"), row_24);
    EXPECT_TRUE(pc::node_console_attached());
    EXPECT_TRUE(pc::console_has_keyboard());

    // FF is sent twice to mean one FF byte, since a single one is not plain input on this
    // connection.
    sysop.send_text("a\x1b[A\xff\xff");  // a, Up, and the byte FFh itself
    ASSERT_TRUE(pump_until([] { return pc::keyboard_has_key(); }));
    pc::Regs r;
    r.ax = 0;
    pc::int16(r);
    // The high byte is the scan code and the low byte the character: 1Eh and 61h for "a", 48h and
    // 0 for Up.
    EXPECT_EQ(r.ax, 0x1E61);  // a
    // The registers are cleared before each call because AX still holds the last key, and its high
    // byte would be taken as the function number.
    pc::int16(r = pc::Regs{});
    EXPECT_EQ(r.ax, 0x4800);  // Up

    sysop.send_text("\x1b[15~");  // F5
    got = received_until(sysop, "The shell (F5) is not available");
    EXPECT_NE(got.find("The shell (F5) is not available on an attached console"), std::string::npos)
        << got;
    // Runs all 200 slices so that a late F5 has time to arrive; only then does draining the
    // keyboard prove that it was kept from the program.
    pump_until([] { return false; });
    while (pc::keyboard_has_key()) {
        pc::int16(r = pc::Regs{});
        EXPECT_NE(r.ax, 0x3F00) << "F5 reached the program";
    }

    Peer second(path);
    second.send_text("attach 25 80\n");
    EXPECT_EQ(received_until(second, "\n"), "busy\n");

    pc::screen_put(0, 0, 'Z', 0x07);
    // A change on the screen goes to the attached sysop from here, without a new attach: cell 0,0
    // appears as ESC[1;1H and the character.
    pc::node_console_before_wait();
    EXPECT_NE(received_until(sysop, "Z").find("\x1b[1;1H"), std::string::npos);

    close(sysop.fd);
    sysop.fd = -1;
    EXPECT_TRUE(pump_until([] { return !pc::node_console_attached(); }));
}

TEST_F(NodeConsoleTest, APeerOfAnotherUserIsToldWhyAndLetGo) {
    pc::node_console_offer("1");
    // The test cannot connect as somebody else, so the node is told to see this user id. Both
    // requests must be refused alike, status included.
    pc::host::test::console_socket_pretend_peer_uid(12345);
    for (const char* request : {"status\n", "attach 25 80\n"}) {
        Peer peer(path);
        ASSERT_GE(peer.fd, 0);
        peer.send_text(request);
        EXPECT_EQ(received_until(peer, "\n"),
                  "refused: only the door's own user or root may use its console\n");
        EXPECT_TRUE(pump_until([&] { return peer.closed_by_node(); }));
        EXPECT_FALSE(pc::node_console_attached());
    }
}

TEST(PeerCheck, OnlyTheDoorsUserOrRoot) {
    struct Case {
        // Root may attach to anyone's door, but a door run by root accepts root alone: 65534 on 0
        // is refused.
        long peer, own;
        bool allowed;
    };
    for (Case c : {Case{1000, 1000, true}, Case{0, 1000, true}, Case{1001, 1000, false},
                   Case{65534, 0, false}, Case{0, 0, true}}) {
        EXPECT_EQ(pc::host::peer_may_attach(c.peer, c.own), c.allowed) << c.peer << " on " << c.own;
    }
}

TEST_F(NodeConsoleTest, AStaleSocketIsReplacedALiveOneAndAFileLeftAlone) {
    std::string why;
    {  // what a killed node leaves: a socket file nobody listens on
        // bind() creates the file and close() does not remove it, which leaves a path that looks
        // like a socket but accepts no connection.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    pc::host::ConsoleSocketHooks none;
    EXPECT_EQ(pc::host::console_socket_offer(path, none, why), pc::host::SocketOffer::offered)
        << why;
    // this one lives now: a second offer at the path is refused, and the first keeps it
    pc::host::console_socket_withdraw();
    // The node's own socket is now up at `path`; the live one tested next belongs to the test, at
    // another path.
    pc::node_console_offer("1");
    ASSERT_TRUE(pc::host::console_socket_offered());
    int live = socket(AF_UNIX, SOCK_STREAM, 0);
    std::string other = (dir / "other.sock").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    other.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(live, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening is enough to count as live: a connection succeeds from the queue even though
    // accept() is never called.
    ASSERT_EQ(listen(live, 1), 0);
    EXPECT_EQ(pc::host::console_socket_offer(other, none, why), pc::host::SocketOffer::taken);
    EXPECT_TRUE(pc::host::is_socket(other));
    close(live);
    put_file("plain", "x");
    // An ordinary file at the path must be neither removed nor overwritten; its content is
    // compared afterwards.
    EXPECT_EQ(pc::host::console_socket_offer((dir / "plain").string(), none, why),
              pc::host::SocketOffer::not_a_socket);
    EXPECT_EQ(file_bytes("plain"), "x");
}

TEST_F(NodeConsoleTest, AttachAndDetachLeakNoDescriptor) {
    pc::node_console_offer("1");
    // Counted after the offer, so the listening socket is part of the baseline. One descriptor
    // lost per round would show as 50 too many.
    int before = pc::host::test::open_descriptor_count();
    for (int i = 0; i < 50; ++i) {
        {
            Peer sysop(path);
            sysop.send_text("attach 25 80\n");
            ASSERT_EQ(received_until(sysop, "attached\n").rfind("attached\n", 0), 0u);
        }
        // The sysop's end closed with the block above, but the node notices only during its
        // slices; asking earlier could still find it attached.
        ASSERT_TRUE(pump_until([] { return !pc::node_console_attached(); }));
        Peer asking(path);
        asking.send_text("status\n");
        ASSERT_EQ(received_until(asking, "\n").rfind("node=1\t", 0), 0u);
    }
    // The node's end of the last status connection may still be open at this point, so it gets
    // slices to close it before the count is final.
    EXPECT_TRUE(pump_until([&] { return pc::host::test::open_descriptor_count() == before; }))
        << pc::host::test::open_descriptor_count() << " descriptors, " << before << " before";
    pc::node_console_withdraw();
    EXPECT_FALSE(pc::host::is_socket(path));
}

TEST_F(NodeConsoleTest, NoneOffersNothing) {
    setenv("MOS_CONSOLE_SOCKET", "none", 1);
    pc::node_console_offer("1");
    EXPECT_FALSE(pc::host::console_socket_offered());
}

}  // namespace

namespace {

// The default directory: made 0700, a wider mode of the user's own narrowed, a link or another
// user's directory not used (the node then offers no socket).
// XDG_RUNTIME_DIR set for one test, given back after it.
struct RuntimeDirFor {
    // The old value is copied because setenv() may invalidate the pointer from getenv(). was_set
    // keeps "not set" apart from "set to nothing", so the destructor can restore either.
    std::string saved;
    bool was_set;
    explicit RuntimeDirFor(const std::string& value) {
        const char* old = getenv("XDG_RUNTIME_DIR");
        was_set = old != nullptr;
        if (was_set) saved = old;
        setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
    }
    ~RuntimeDirFor() {
        if (was_set)
            setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
};

TEST_F(NodeConsoleTest, TheDefaultDirectoryIsTheUsersOwnAndPrivate) {
    std::string runtime = (dir / "runtime").string();
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    RuntimeDirFor set(runtime);
    std::string why;
    // Without permission to create, a directory that does not exist gives an empty path and is not
    // made.
    EXPECT_EQ(pc::host::console_socket_directory(false, why), "") << "not made without create";
    std::string made = pc::host::console_socket_directory(true, why);
    EXPECT_EQ(made, runtime + "/acdoor") << why;
    struct stat st {};
    ASSERT_EQ(lstat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A directory left open to others is still accepted when it is the user's own, but the next
    // call must bring 0755 back to 0700.
    ASSERT_EQ(chmod(made.c_str(), 0755), 0);
    EXPECT_EQ(pc::host::console_socket_directory(true, why), made);
    ASSERT_EQ(lstat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Leading zeros go from the node's name: "007" becomes node7.sock. No file is made by this
    // call, so the rmdir() below finds the directory empty.
    EXPECT_EQ(pc::node_console_default_path("007", true, why), made + "/node7.sock");

    ASSERT_EQ(rmdir(made.c_str()), 0);
    // The link leads to a real directory, so a check that followed links would accept it; it has
    // to be refused for being a link.
    ASSERT_EQ(symlink(dir.c_str(), made.c_str()), 0);
    EXPECT_EQ(pc::host::console_socket_directory(true, why), "");
    EXPECT_NE(why.find("is not a directory"), std::string::npos) << why;
    ASSERT_EQ(unlink(made.c_str()), 0);
    if (geteuid() == 0) {  // another user's directory: only root can make one here
        ASSERT_EQ(mkdir(made.c_str(), 0700), 0);
        ASSERT_EQ(chown(made.c_str(), 65534, 65534), 0);
        EXPECT_EQ(pc::host::console_socket_directory(true, why), "");
        EXPECT_NE(why.find("another user's"), std::string::npos) << why;
    }
}

}  // namespace
