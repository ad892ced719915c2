// RLogin handshakes, PROXY headers and caller names, from bytes.
#include "server/handshake.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace server {

namespace {

// `length` counts from the first byte and includes the closing delimiters, so what follows the
// handshake or header begins at exactly that offset.
Scan whole_at(size_t length) {
    Scan s;
    s.state = Scan::whole;
    s.length = length;
    return s;
}

Scan bad(std::string problem) {
    Scan s;
    s.state = Scan::bad;
    s.problem = std::move(problem);
    return s;
}

}  // namespace

// --- RLogin -------------------------------------------------------------------------------------

Scan scan_rlogin(std::string_view bytes, RloginHandshake& out) {
    // A default Scan is in state `more`, so each `return {}` in these scanners asks for more
    // bytes. Nothing is kept between calls: the next one starts again at byte 0 with the longer
    // text.
    if (bytes.empty()) return {};
    if (bytes[0] != '\0') return bad("not an RLogin handshake (no NUL first)");
    // The leading NUL is the empty first string, so three remain. For NUL "bob" NUL "pw" NUL
    // "ansi/9600" NUL, `at` goes 1, 5, 8, 18, and 18 is the length returned.
    std::string_view fields[3];
    size_t at = 1;
    for (std::string_view& field : fields) {
        size_t end = bytes.find('\0', at);
        if (end == std::string_view::npos) {
            // Without this bound a sender that leaves out a NUL would be waited for without end.
            if (bytes.size() > rlogin_handshake_limit) return bad("RLogin handshake too long");
            return {};
        }
        field = bytes.substr(at, end - at);
        at = end + 1;
    }
    // Tests the handshake itself, not `bytes.size()`, since bytes after the last NUL belong to the
    // call and may push the total past the limit. `out` is written below this point, so a refused
    // or unfinished scan leaves it alone.
    if (at > rlogin_handshake_limit) return bad("RLogin handshake too long");
    out.client_user = std::string(fields[0]);
    out.server_user = std::string(fields[1]);
    out.terminal = std::string(fields[2]);
    return whole_at(at);
}

std::string terminal_type(std::string_view terminal) {
    // With no slash `find` gives npos and the whole text is returned; "ansi-bbs/38400" gives
    // "ansi-bbs".
    return std::string(terminal.substr(0, terminal.find('/')));
}

// --- PROXY protocol -----------------------------------------------------------------------------

namespace {

constexpr std::string_view v1_start = "PROXY ";
constexpr size_t v1_limit = 107;  // the longest version 1 line, CR LF included
constexpr char v2_signature[] = "\r\n\r\n\0\r\nQUIT\n";
// Given explicitly because the signature holds a NUL as its fifth byte; a string_view made from
// the bare array would end after four.
constexpr size_t v2_signature_length = 12;
constexpr size_t v2_header_length = 16;

// Compares over the shorter of the two, so "PRO" passes for "PROXY ", and so does an empty text.
// True means "not ruled out yet"; scan_proxy checks the size before it hands the bytes on.
bool starts_as(std::string_view bytes, std::string_view start) {
    size_t n = std::min(bytes.size(), start.size());
    return bytes.substr(0, n) == start.substr(0, n);
}

bool set_address(ProxySource& out, int family, std::string_view text, std::string_view port_text) {
    std::string address(text), port(port_text);
    // At most five digits, so stoul can neither throw nor overflow; 65536 to 99999 get past here
    // and fail at the range check.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long value = std::stoul(port);
    if (value > 65535) return false;
    out.address = {};
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&out.address);
        a->sin_family = AF_INET;
        a->sin_port = htons(uint16_t(value));
        if (inet_pton(AF_INET, address.c_str(), &a->sin_addr) != 1) return false;
        out.length = sizeof(sockaddr_in);
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&out.address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(uint16_t(value));
        if (inet_pton(AF_INET6, address.c_str(), &a->sin6_addr) != 1) return false;
        out.length = sizeof(sockaddr_in6);
    }
    return true;
}

// "PROXY TCP4 SRC DST SRCPORT DSTPORT\r\n" or "PROXY UNKNOWN ...\r\n".
Scan scan_v1(std::string_view bytes, ProxySource& out) {
    size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos) {
        // A line within the limit has its CR LF inside the first 107 bytes, so with that many
        // gathered and none found, waiting is pointless.
        if (bytes.size() >= v1_limit) return bad("PROXY header: no CR LF within 107 bytes");
        return {};
    }
    if (end + 2 > v1_limit) return bad("PROXY header: longer than 107 bytes");
    // `end` is at least 6, because scan_proxy has matched "PROXY " in full and that holds no CR;
    // the subtraction cannot wrap.
    std::string_view line = bytes.substr(v1_start.size(), end - v1_start.size());
    std::string_view words[5];
    size_t count = 0;
    while (!line.empty()) {
        size_t space = line.find(' ');
        std::string_view word = line.substr(0, space);
        if (word.empty()) return bad("PROXY header: an empty field");
        // Guards the array: a sixth word would be written past `words`.
        if (count == 5) return bad("PROXY header: too many fields");
        words[count++] = word;
        line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    }
    // Tested before the count, since UNKNOWN may stand alone or with addresses that are not looked
    // at. `out.address` is left as it was, so `local` must be read first.
    if (count >= 1 && words[0] == "UNKNOWN") {
        out.local = true;
        return whole_at(end + 2);
    }
    if (count != 5) return bad("PROXY header: not five fields");
    int family = words[0] == "TCP4" ? AF_INET : words[0] == "TCP6" ? AF_INET6 : 0;
    if (family == 0) return bad("PROXY header: protocol neither TCP4 nor TCP6");
    // The destination is parsed to check the header and then dropped. The source is written to
    // `out` first, so `out` may hold an address even when the result is `bad`.
    ProxySource destination;
    if (!set_address(out, family, words[1], words[3]) || !set_address(destination, family, words[2], words[4]))
        return bad("PROXY header: an address or port that is not one");
    out.local = false;
    return whole_at(end + 2);
}

// The 16-byte header (signature, version and command, family and protocol, length), then the
// addresses; type-length-value fields after them are skipped.
Scan scan_v2(std::string_view bytes, ProxySource& out) {
    if (bytes.size() < v2_header_length) return {};
    auto byte = [&](size_t i) { return uint8_t(bytes[i]); };
    if (byte(12) >> 4 != 2) return bad("PROXY header: version 2 signature with another version");
    int command = byte(12) & 0x0F;
    if (command > 1) return bad("PROXY header: command neither LOCAL nor PROXY");
    // High byte first: 0x00 0x0C is 12, the size of the IPv4 block, making a header of 28 bytes in
    // all. The length also covers any fields after the addresses, so `total` steps over them.
    size_t length = size_t(byte(14)) << 8 | byte(15);
    if (bytes.size() < v2_header_length + length) return {};
    std::string_view body = bytes.substr(v2_header_length, length);
    size_t total = v2_header_length + length;
    // LOCAL is settled before family and protocol are read, so neither can make it fail.
    if (command == 0) {
        out.local = true;
        return whole_at(total);
    }
    int family = byte(13) >> 4, protocol = byte(13) & 0x0F;
    if (protocol != 1) return bad("PROXY header: not a stream connection");
    out = {};
    if (family == 1) {
        if (body.size() < 12) return bad("PROXY header: IPv4 addresses cut short");
        auto* a = reinterpret_cast<sockaddr_in*>(&out.address);
        a->sin_family = AF_INET;
        // The block is source address, destination address, source port, destination port: 4 + 4
        // puts the source port at offset 8, and for IPv6 16 + 16 puts it at 32. Header and
        // sockaddr both use network byte order, so the bytes are copied without htons.
        std::memcpy(&a->sin_addr, body.data(), 4);
        std::memcpy(&a->sin_port, body.data() + 8, 2);
        out.length = sizeof(sockaddr_in);
    } else if (family == 2) {
        if (body.size() < 36) return bad("PROXY header: IPv6 addresses cut short");
        auto* a = reinterpret_cast<sockaddr_in6*>(&out.address);
        a->sin6_family = AF_INET6;
        std::memcpy(&a->sin6_addr, body.data(), 16);
        std::memcpy(&a->sin6_port, body.data() + 32, 2);
        out.length = sizeof(sockaddr_in6);
    } else {
        return bad("PROXY header: neither IPv4 nor IPv6");
    }
    return whole_at(total);
}

}  // namespace

bool looks_like_proxy(std::string_view bytes) {
    // The empty test is needed because starts_as is true for no bytes at all.
    return !bytes.empty() && (starts_as(bytes, v1_start) ||
                              starts_as(bytes, std::string_view(v2_signature, v2_signature_length)));
}

Scan scan_proxy(std::string_view bytes, ProxySource& out) {
    if (bytes.empty()) return {};
    if (starts_as(bytes, std::string_view(v2_signature, v2_signature_length))) {
        if (bytes.size() < v2_signature_length) return {};
        return scan_v2(bytes, out);
    }
    if (starts_as(bytes, v1_start)) {
        if (bytes.size() < v1_start.size()) return {};
        return scan_v1(bytes, out);
    }
    return bad("no PROXY header");
}

// --- Caller names -------------------------------------------------------------------------------

std::string clean_name(std::string_view name) {
    std::string out;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) continue;
        // Drops a space at the front or after another space, so "  Al   Bo" becomes "Al Bo". It
        // looks at `out`, not at `name`, so spaces parted by a dropped byte also merge.
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    // The cut comes before the trailing space is taken off, since it can itself leave a space as
    // the 25th character.
    if (out.size() > 25) out.resize(25);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool same_secret(std::string_view a, std::string_view b) {
    // Unequal lengths count as a difference from the start; otherwise the zero padding below would
    // make "a" equal to "a" followed by a NUL.
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        // Differences are gathered without an early exit, so the loop runs over the longer text
        // wherever the first mismatch lies.
        differ |= x ^ y;
    }
    return differ == 0;
}

}  // namespace server
