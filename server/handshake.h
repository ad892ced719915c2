// The bytes a connection sends before its call starts: an RLogin handshake (four NUL-ended
// strings, the first one empty) and a PROXY protocol header (version 1 text or version 2 binary)
// from a load balancer in front of the server. Both are read from the bytes gathered so far;
// nothing here touches a socket.
#pragma once
#include <sys/socket.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// How far the bytes gathered so far go: not yet whole, whole in the first `length` bytes, or not
// what they must be (`problem` says why, one line).
struct Scan {
    enum { more, whole, bad } state = more;
    size_t length = 0;
    std::string problem;
};

// --- RLogin -------------------------------------------------------------------------------------

struct RloginHandshake {
    std::string client_user;  // the name on the client's side (the caller, on a BBS)
    std::string server_user;  // the name asked for on this side (a peer's shared secret)
    std::string terminal;     // "ansi-bbs/38400": the terminal type, a slash, the speed
};

// The longest handshake taken: four strings of a few dozen bytes each in practice.
constexpr size_t rlogin_handshake_limit = 1024;

// Scans `bytes` for the handshake; fills `out` when it is whole.
Scan scan_rlogin(std::string_view bytes, RloginHandshake& out);

// The terminal type of the third string (before the slash), and its speed (after it; 0 when it
// is no number).
std::string terminal_type(std::string_view terminal);

// --- PROXY protocol -----------------------------------------------------------------------------

struct ProxySource {
    bool local = false;  // the balancer's own connection (a health check): no caller's address
    sockaddr_storage address{};
    socklen_t length = 0;
};

// True when `bytes` (however few) could be the start of a PROXY header of either version.
bool looks_like_proxy(std::string_view bytes);

// Scans `bytes` for a PROXY header; fills `out` when it is whole.
Scan scan_proxy(std::string_view bytes, ProxySource& out);

// --- Caller names -------------------------------------------------------------------------------

// A caller's name as a drop file and the log may carry it: control bytes and bytes past 126
// dropped, spaces at either end taken off, inner runs of spaces made one, at most 25 characters.
std::string clean_name(std::string_view name);

// Equal texts, compared in a time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace server
