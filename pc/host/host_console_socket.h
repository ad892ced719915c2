// The node's console socket (a Unix stream socket): the default directory of the nodes' sockets,
// the listening socket a node offers, the peers it takes (the door's own user or root, by the
// peer's credentials), their connections read and written without blocking; and the attaching
// side: connect, the sockets of a directory. What travels on a connection is the machine's
// (pc/node_console.cpp, pc/node_attach.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc::host {

// The directory the nodes' sockets are in by default: $XDG_RUNTIME_DIR/acdoor when that is set
// and absolute, else acdoor-UID under $TMPDIR (or /tmp). With `create`, made 0700 when missing.
// It must be a directory (not a link) of the user's own and no one else's to reach: mode 0700
// (a wider mode of the user's own directory is narrowed). Empty, with `why`, when it is not.
std::string console_socket_directory(bool create, std::string& why);

// Where the attaching side looks for nodes' sockets: the directory above, and acdoor-UID under
// $TMPDIR (or /tmp) besides when $XDG_RUNTIME_DIR is set (a node started by a service has none,
// a sysop's shell has its own); those of them that are there and the user's own.
std::vector<std::string> console_socket_directories();

// Whether a peer of user `peer_uid` may use the console of a door run by `own_uid`.
bool peer_may_attach(long peer_uid, long own_uid);

enum class SocketOffer {
    offered,       // listening at the path, mode 0600
    taken,         // a live socket is there (another node): left alone
    not_a_socket,  // something else has the name: left alone
    failed,        // the socket could not be made (why says it)
};

// What the machine hears of the connections (each a small number, the connection's id).
struct ConsoleSocketHooks {
    void (*accepted)(int connection) = nullptr;  // a peer allowed to attach has connected
    void (*readable)(int connection) = nullptr;  // bytes have come, or the end
    void (*writable)(int connection) =
        nullptr;  // room again after console_connection_write fell short
};

// Offers the console at `path`: a stale socket (nobody listening) is replaced. The listening
// socket is one more descriptor the time slice watches; connections are taken from it there.
SocketOffer console_socket_offer(const std::string& path, const ConsoleSocketHooks& hooks,
                                 std::string& why);
// Closes every connection and the listening socket, and removes the socket (if it is still the
// one this process made). Safe to call twice, and from a fatal signal's path.
void console_socket_withdraw();
bool console_socket_offered();

// Up to `max` bytes without blocking: how many, 0 when none now, -1 when the peer has gone.
long console_connection_read(int connection, uint8_t* bytes, size_t max);
// Writes what the socket takes now: how many bytes, -1 when the peer has gone.
long console_connection_write(int connection, const char* bytes, size_t length);
void console_connection_watch_writable(int connection, bool watch);
void console_connection_close(int connection);

// ---- the attaching side ----

// Connects to the socket at `path`: the descriptor, or -1 with `why`.
int console_connect(const std::string& path, std::string& why);
// The node sockets ("node" digits ".sock") in `directory`, sorted by node number.
std::vector<std::string> console_sockets_in(const std::string& directory);
// Whether `path` names a socket.
bool is_socket(const std::string& path);
long own_user_id();

namespace test {
// Every peer's user as the credential check sees it, whoever connects (-1: the real one).
void console_socket_pretend_peer_uid(long uid);
// Descriptors this process has open (a leak check).
int open_descriptor_count();
}  // namespace test

}  // namespace pc::host
