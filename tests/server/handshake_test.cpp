// The door server's readers of what comes before a call: RLogin handshakes, PROXY headers, caller
// names, secrets, address ranges and settings.
#include "server/handshake.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "server/settings.h"

using namespace std::string_literals;
using server::Scan;

namespace {

// Anything that is not AF_INET is read as IPv6, so call this only for a source that carries an
// address. The buffer starts empty, so a failed conversion gives an empty string, not stray bytes.
std::string address_of(const server::ProxySource& s) {
    char text[INET6_ADDRSTRLEN] = "";
    if (s.address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(s.address).sin_addr, text, sizeof text);
    else
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(s.address).sin6_addr, text, sizeof text);
    return text;
}

sockaddr_storage ip(const char* text) {
    sockaddr_storage a{};
    if (inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in&>(a).sin_addr) == 1) {
        a.ss_family = AF_INET;
    } else {
        inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6&>(a).sin6_addr);
        a.ss_family = AF_INET6;
    }
    return a;
}

}  // namespace

TEST(Rlogin, HandshakesWholePartialAndBad) {
    struct Case {
        // A std::string, because the bytes hold NULs: a handshake starts with one, and a C string
        // would end there. The first row counts 1 + 5 + 7 + 15 = 28 bytes, each field with its
        // closing NUL. In the second, length 24 leaves the five bytes "typed" unread. A row of
        // 1101 bytes with no closing NUL must be bad, not more, so that waiting for the rest has a
        // limit.
        std::string bytes;
        decltype(Scan::state) state;
        size_t length;
        const char *client, *server, *terminal;
    } cases[] = {
        {"\0John\0secret\0ansi-bbs/38400\0"s, Scan::whole, 28, "John", "secret", "ansi-bbs/38400"},
        // What follows the handshake is the caller's and stays outside it.
        {"\0John\0secret\0xterm/9600\0typed"s, Scan::whole, 24, "John", "secret", "xterm/9600"},
        {"\0\0\0\0"s, Scan::whole, 4, "", "", ""},
        {""s, Scan::more, 0, "", "", ""},
        {"\0John\0secr"s, Scan::more, 0, "", "", ""},
        {"\0John\0secret\0ansi"s, Scan::more, 0, "", "", ""},
        {"John\0secret\0ansi\0"s, Scan::bad, 0, "", "", ""},
        {"\0"s + std::string(1100, 'a'), Scan::bad, 0, "", "", ""},
        {"\0"s + std::string(600, 'a') + "\0"s + std::string(600, 'b') + "\0x\0"s, Scan::bad, 0, "", "", ""},
    };
    for (const Case& c : cases) {
        server::RloginHandshake h;
        Scan s = server::scan_rlogin(c.bytes, h);
        // Cut to 40 bytes so that the overlong rows do not flood a failure message.
        SCOPED_TRACE(c.bytes.substr(0, 40));
        EXPECT_EQ(s.state, c.state);
        // Length and fields count only for a whole handshake; in the other rows they are fillers.
        if (c.state != Scan::whole) continue;
        EXPECT_EQ(s.length, c.length);
        EXPECT_EQ(h.client_user, c.client);
        EXPECT_EQ(h.server_user, c.server);
        EXPECT_EQ(h.terminal, c.terminal);
    }
    // The handshake keeps the speed in its terminal field; terminal_type cuts it off at the slash
    // and returns a text without a slash unchanged.
    EXPECT_EQ(server::terminal_type("xterm-256color/38400"), "xterm-256color");
    EXPECT_EQ(server::terminal_type("ansi"), "ansi");
}

TEST(Proxy, VersionOneAndTwoHeaders) {
    // Twelve signature bytes, one byte for version and command, one for family and protocol, a
    // two-byte length with the high byte first, then addresses and ports. Here the length is 0x0c,
    // so the header takes 16 + 12 = 28 bytes. The ports are 0x3039 = 12345 and 0x09d1 = 2513.
    std::string v2_ipv4 = "\r\n\r\n\0\r\nQUIT\n"s + "\x21\x11\x00\x0c"s + "\xc0\x00\x02\x0a"s + "\x7f\x00\x00\x01"s +
                          "\x30\x39\x09\xd1"s;
    // Two 16-byte addresses and two ports make 36 bytes, 0x24, and 52 in total. The source is four
    // bytes, eleven zeros and a 7: 2001:db8::7.
    std::string v2_ipv6 = "\r\n\r\n\0\r\nQUIT\n"s + "\x21\x21\x00\x24"s + "\x20\x01\x0d\xb8"s + std::string(11, '\0') +
                          "\x07"s + std::string(16, '\0') + "\x30\x39\x09\xd1"s;
    std::string v2_local = "\r\n\r\n\0\r\nQUIT\n"s + "\x20\x00\x00\x00"s;
    // The length 0x10 covers the 12 address bytes and a 4-byte extra field. The scan must count
    // that field in, giving 32, or its bytes would pass for the caller's. The address ends in 11
    // to tell this row from the plain IPv4 one.
    std::string v2_tlv = "\r\n\r\n\0\r\nQUIT\n"s + "\x21\x11\x00\x10"s + "\xc0\x00\x02\x0b"s + "\x7f\x00\x00\x01"s +
                         "\x30\x39\x09\xd1"s + "\x04\x00\x01\x00"s;
    struct Case {
        std::string bytes;
        decltype(Scan::state) state;
        size_t length;
        // True where the header is whole but names no caller address, as with UNKNOWN or command
        // 0.
        bool local;
        const char* address;
    } cases[] = {
        {"PROXY TCP4 192.0.2.10 127.0.0.1 12345 2513\r\n\0a\0b\0c\0"s, Scan::whole, 44, false, "192.0.2.10"},
        {"PROXY TCP6 2001:db8::7 ::1 12345 2513\r\n"s, Scan::whole, 39, false, "2001:db8::7"},
        {"PROXY UNKNOWN\r\n"s, Scan::whole, 15, true, ""},
        {"PROXY TCP4 192.0.2.10 127.0.0.1 12345"s, Scan::more, 0, false, ""},
        {"PRO"s, Scan::more, 0, false, ""},
        {"PROXY TCP4 192.0.2.10 127.0.0.1 12345\r\n"s, Scan::bad, 0, false, ""},
        {"PROXY TCP4 192.0.2.300 127.0.0.1 1 2\r\n"s, Scan::bad, 0, false, ""},
        {"PROXY TCP4 192.0.2.1 127.0.0.1 99999 2\r\n"s, Scan::bad, 0, false, ""},
        {"PROXY UDP4 192.0.2.1 127.0.0.1 1 2\r\n"s, Scan::bad, 0, false, ""},
        {"PROXY TCP4  192.0.2.1 127.0.0.1 1 2\r\n"s, Scan::bad, 0, false, ""},
        {"PROXY " + std::string(120, 'x'), Scan::bad, 0, false, ""},
        {"GET / HTTP/1.0\r\n"s, Scan::bad, 0, false, ""},
        {v2_ipv4, Scan::whole, 28, false, "192.0.2.10"},
        {v2_ipv6, Scan::whole, 52, false, "2001:db8::7"},
        {v2_local, Scan::whole, 16, true, ""},
        {v2_tlv, Scan::whole, 32, false, "192.0.2.11"},
        {v2_ipv4.substr(0, 20), Scan::more, 0, false, ""},
        {v2_ipv4.substr(0, 12) + "\x11"s + v2_ipv4.substr(13), Scan::bad, 0, false, ""},   // version 1 in v2
        {v2_ipv4.substr(0, 12) + "\x22"s + v2_ipv4.substr(13), Scan::bad, 0, false, ""},   // command 2
        {v2_ipv4.substr(0, 13) + "\x12"s + v2_ipv4.substr(14), Scan::bad, 0, false, ""},   // datagrams
        {v2_ipv4.substr(0, 14) + "\x00\x04"s + v2_ipv4.substr(16, 4), Scan::bad, 0, false, ""},  // cut short
    };
    for (const Case& c : cases) {
        server::ProxySource source;
        Scan s = server::scan_proxy(c.bytes, source);
        SCOPED_TRACE(c.bytes.substr(0, 40));
        EXPECT_EQ(s.state, c.state) << s.problem;
        // A refusal must also give its reason.
        if (c.state == Scan::bad) {
            EXPECT_FALSE(s.problem.empty());
        }
        if (c.state != Scan::whole) continue;
        EXPECT_EQ(s.length, c.length);
        EXPECT_EQ(source.local, c.local);
        if (!c.local) {
            EXPECT_EQ(address_of(source), c.address);
        }
    }
    // A few leading bytes are enough to decide, before the header is complete. An RLogin handshake
    // starts with NUL and so cannot be mistaken for one.
    EXPECT_TRUE(server::looks_like_proxy("PROXY TCP4"));
    EXPECT_TRUE(server::looks_like_proxy("\r\n\r\n"));
    EXPECT_FALSE(server::looks_like_proxy("\0John"s));
    EXPECT_FALSE(server::looks_like_proxy(""));
}

TEST(CallerNames, CleanedForTheDropFileAndTheLog) {
    // Control bytes and bytes outside ASCII are dropped, not replaced, so a line break joins its
    // neighbours: "JohnCaller". Only the escape byte itself goes; "[2J" stays as harmless text.
    // Runs of blanks shrink to one, and the long name is cut at 25 characters.
    struct Case {
        std::string given, kept;
    } cases[] = {
        {"John Caller", "John Caller"},
        {"  John   Caller  ", "John Caller"},
        {"John\r\nCaller", "JohnCaller"},
        {"Jo\x1b[2Jhn", "Jo[2Jhn"},
        {"\xc3\xa9mile", "mile"},
        {"A very long caller name that goes on", "A very long caller name t"},
        {"\r\n\t", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(server::clean_name(c.given), c.kept) << c.given;
    EXPECT_TRUE(server::same_secret("s3cret", "s3cret"));
    // A prefix must not match, whichever side is the longer.
    EXPECT_FALSE(server::same_secret("s3cret", "s3cre"));
    EXPECT_FALSE(server::same_secret("s3cret", "s3cret!"));
    EXPECT_FALSE(server::same_secret("", "x"));
}

TEST(Settings, RangesEndpointsAndPeers) {
    struct Case {
        const char *range, *address;
        bool in;
    } ranges[] = {
        {"127.0.0.1", "127.0.0.1", true},     {"127.0.0.1", "127.0.0.2", false},
        {"127.0.0.0/8", "127.9.9.9", true},   {"10.1.0.0/15", "10.0.255.1", true},
        {"10.2.0.0/15", "10.1.0.1", false},   {"0.0.0.0/0", "203.0.113.5", true},
        {"127.0.0.1", "::ffff:127.0.0.1", true}, {"::1", "::1", true},
        {"2001:db8::/32", "2001:db8:1::5", true}, {"2001:db8::/32", "2001:db9::5", false},
        {"::1", "127.0.0.1", false},
    };
    for (const Case& c : ranges) {
        server::AddressRange r;
        ASSERT_TRUE(server::parse_range(c.range, r)) << c.range;
        EXPECT_EQ(r.contains(ip(c.address)), c.in) << c.range << " " << c.address;
    }
    for (const char* bad : {"127.0.0.1/33", "::1/129", "example.org", "127.0.0.1/", "1.2.3.4/x"}) {
        server::AddressRange r;
        EXPECT_FALSE(server::parse_range(bad, r)) << bad;
    }
    server::Endpoint e;
    EXPECT_TRUE(server::parse_endpoint("127.0.0.1:2513", e));
    EXPECT_TRUE(server::parse_endpoint("[::1]:0", e));
    // In turn: no port, a host name, a port one above the 16-bit limit, no address, an unclosed
    // bracket.
    for (const char* bad : {"127.0.0.1", "localhost:23", "127.0.0.1:65536", ":23", "[::1:23"})
        EXPECT_FALSE(server::parse_endpoint(bad, e)) << bad;

    server::Settings s;
    std::string error;
    // The first field is the name, the last the secret, and those between are address ranges.
    ASSERT_TRUE(server::apply_setting(s, "peer", "bbs1,127.0.0.1,10.0.0.0/8,s3cret", error)) << error;
    ASSERT_EQ(s.peers.size(), 1u);
    EXPECT_EQ(s.peers[0].name, "bbs1");
    EXPECT_EQ(s.peers[0].secret, "s3cret");
    EXPECT_EQ(s.peers[0].from.size(), 2u);
    // At least one range is required. A secret cannot hold a comma: in the last row "se" is taken
    // for a range and refused.
    for (const char* bad : {"bbs1,secret", "bbs1,nowhere,secret", ",127.0.0.1,secret", "bbs1,127.0.0.1,",
                            "b b,127.0.0.1,secret", "bbs1,127.0.0.1,se,cret"})
        EXPECT_FALSE(server::apply_setting(s, "peer", bad, error)) << bad;
    for (auto [name, value] : {std::pair{"nodes", "0"}, {"nodes", "1000"}, {"per-address", "x"}, {"listen", "x"},
                               {"no-such", "1"}, {"door-dir", ""}})
        EXPECT_FALSE(server::apply_setting(s, name, value, error)) << name << "=" << value;
}

TEST(Settings, ConfigFileLinesAndTheWarningForSecretsOthersMayRead) {
    const char* tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/acdoor-server-config-test.conf";
    auto write_file = [&](const std::string& text, mode_t mode) {
        FILE* f = fopen(path.c_str(), "w");
        // ASSERT in a lambda leaves only the lambda, so the test itself would go on.
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
        // Set explicitly, because fopen applies the umask to a new file and keeps the old mode of
        // one left by the previous case.
        chmod(path.c_str(), mode);
    };
    struct Case {
        std::string text;
        mode_t mode;
        bool read;
        const char* error;  // what the error names
        bool warned;
    } cases[] = {
        {"# peers\n\nnodes = 8\npeer = bbs1,127.0.0.1,s3cret\n", 0600, true, "", false},
        {"peer = bbs1,127.0.0.1,s3cret\n", 0640, true, "", true},
        {"peer = bbs1,127.0.0.1,s3cret\n", 0604, true, "", true},
        {"nodes = 8\n", 0644, true, "", false},  // no secret in it: no warning
        {"nodes = 8\nnodes 9\n", 0600, false, "line 2: not \"name = value\"", false},
        {"\nlisten = nowhere\n", 0600, false, "line 2: listen:", false},
        {"colour = blue\n", 0600, false, "line 1: no setting \"colour\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(c.text, c.mode);
        server::Settings s;
        std::string error, warning;
        EXPECT_EQ(server::read_config(path, s, error, warning), c.read);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(!warning.empty(), c.warned) << warning;
        // The warning may end up in a log, so it must not repeat the secret.
        EXPECT_EQ(warning.find("s3cret"), std::string::npos) << "the warning shows the secret";
    }
    // With the file gone, reading must fail instead of quietly leaving the defaults.
    unlink(path.c_str());
    server::Settings s;
    std::string error, warning;
    EXPECT_FALSE(server::read_config(path, s, error, warning));
}
