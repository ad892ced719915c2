// The node's console socket: its directory, the listening socket and the peers' connections; the
// attaching side's connect and directory scan.
//
// Sections: the directory | offer and withdraw | connections | the attaching side | test face
#include "pc/host/host_console_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pc/host/host_wait.h"

namespace pc::host {

namespace {

// Offers a node's console on a Unix socket, and lets another process find and reach such sockets.
// One static Offer holds the listening socket and a small table of connections, whose index is the
// id shared by the hooks and the console_connection functions. console_socket_offer hands the
// listener to the wait list; take_connections then accepts peers, checks their user and has each
// one watched, and connection_ready passes later events to the hooks or finishes a refusal.
// console_socket_withdraw undoes all this and also runs at the start of each offer. The attaching
// side works on paths and its own descriptor, without the Offer.
long pretended_peer_uid = -1;  // test face

// ---- the directory ------------------------------------------------------------------------------

bool absolute(const char* path) {
    // Null, which getenv gives for an unset variable, and relative paths both fail, so the callers
    // fall back to another place.
    return path != nullptr && path[0] == '/';
}

// The directory must be the user's own, a real directory, and no one else's to enter.
bool directory_is_private(const std::string& dir, std::string& why) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link at this name fails the directory test below
    // even if it points to a good directory.
    if (lstat(dir.c_str(), &st) != 0) {
        why = dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = dir + " is not a directory";
        return false;
    }
    if (long(st.st_uid) != long(geteuid())) {
        why = dir + " is another user's directory";
        return false;
    }
    // 077 picks the group and other bits: 0755 leaves 055, so the mode is narrowed to 0700, while
    // 0700 leaves 0 and chmod is not called. The owner was checked first, so only the user's own
    // directory is changed.
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
        why = dir + " is open to other users and its mode cannot be changed";
        return false;
    }
    return true;
}

// ---- offer and withdraw -------------------------------------------------------------------------

constexpr int max_connections = 4;  // the attached sysop and those asking or being told no

// One slot of the table. It is free when fd is -1, and assigning Connection{} frees it, so the
// descriptor must be closed or copied out before that.
struct Connection {
    int fd = -1;
    int wait_id = -1;
    const char* refusal = nullptr;  // a peer that may not attach: told so once its request is read
    size_t refusal_read = 0;        // bytes of its request read so far
};

struct Offer {
    int listen_fd = -1;
    int listen_wait_id = -1;
    char path[sizeof(sockaddr_un::sun_path)] = {};  // the socket made, empty when none
    // Device and inode identify the socket file this process made, so that withdrawing does not
    // remove another one that has since taken the same path.
    dev_t device = 0;
    ino_t inode = 0;
    ConsoleSocketHooks hooks;
    Connection connections[max_connections];
};

Offer offer;

bool fill_address(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // The size must stay below the array's, which leaves room for the closing zero; the address
    // was cleared above, so that zero is already there.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

void refuse_peer(int fd, const char* line) {
    // Sent without blocking and without SIGPIPE: a peer that is gone or not reading misses the
    // line but cannot hold up the node.
    ssize_t ignored = send(fd, line, std::strlen(line), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    close(fd);
}

// The refused peer's request is read first: a socket closed with bytes unread would reset the
// connection, and the peer would never read why.
void read_request_then_refuse(int id) {
    Connection& c = offer.connections[id];
    char bytes[64];
    bool line_read = false, ended = false;
    for (;;) {
        ssize_t n = recv(c.fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) {
            c.refusal_read += size_t(n);
            line_read = line_read || std::memchr(bytes, '\n', size_t(n)) != nullptr;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    if (!line_read && !ended && c.refusal_read < 256) return;
    // Copied out before the slot is cleared, since `c` refers to the slot itself. The watch is
    // removed while the descriptor is still open.
    const char* line = c.refusal;
    int fd = c.fd;
    remove_wait_fd(c.wait_id);
    c = Connection{};
    refuse_peer(fd, line);
}

void connection_ready(short revents, void* user) {
    // The id travels inside the user pointer and is no address. An event for a slot already freed
    // is ignored.
    int id = int(reinterpret_cast<intptr_t>(user));
    if (id < 0 || id >= max_connections || offer.connections[id].fd < 0) return;
    if (offer.connections[id].refusal != nullptr) {
        read_request_then_refuse(id);
        return;
    }
    if ((revents & POLLOUT) && offer.hooks.writable) offer.hooks.writable(id);
    // The writable hook may have closed this connection, so the slot is looked at again before the
    // readable hook hears of it.
    if (offer.connections[id].fd < 0) return;
    // Hang-ups and errors go to the readable hook too: its next console_connection_read then
    // reports the end.
    if ((revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) && offer.hooks.readable)
        offer.hooks.readable(id);
}

// Accepts until none is waiting, which the non-blocking listener reports as an error, so one event
// can bring in several peers.
void take_connections(short, void*) {
    for (;;) {
        int fd = accept4(offer.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        ucred peer{};
        socklen_t length = sizeof peer;
        // The kernel supplies the peer's user for the socket, so the peer does not state it
        // itself. A failed or short answer counts as not allowed.
        bool allowed =
            getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
            peer_may_attach(pretended_peer_uid >= 0 ? pretended_peer_uid : long(peer.uid),
                            long(geteuid()));
        int id = -1;
        for (int i = 0; i < max_connections; ++i)
            if (offer.connections[i].fd < 0) {
                id = i;
                break;
            }
        // Peers being refused hold slots as well, so with four in use a fifth is turned away at
        // once, whoever it is.
        if (id < 0) {
            refuse_peer(fd, "refused: the console is busy\n");
            continue;
        }
        offer.connections[id].fd = fd;
        offer.connections[id].wait_id =
            add_wait_fd(fd, POLLIN, connection_ready, reinterpret_cast<void*>(intptr_t(id)));
        if (offer.connections[id].wait_id < 0) {
            offer.connections[id].fd = -1;
            refuse_peer(fd, "refused: the console is busy\n");
            continue;
        }
        if (!allowed) {
            offer.connections[id].refusal =
                "refused: only the door's own user or root may use its console\n";
            // The request may already have arrived, so it is tried now; if not, the slot stays
            // watched and the refusal waits for it. The accepted hook does not hear of this peer.
            read_request_then_refuse(id);
            continue;
        }
        if (offer.hooks.accepted) offer.hooks.accepted(id);
    }
}

// A socket at the path that answers is a live node's; one that refuses is what a killed node left.
SocketOffer check_existing(const std::string& path, std::string& why) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return SocketOffer::offered;  // nothing there
    if (!S_ISSOCK(st.st_mode)) {
        why = path + " is there and is not a socket";
        return SocketOffer::not_a_socket;
    }
    sockaddr_un address;
    fill_address(path, address);
    // Non-blocking, so a live node with a full queue of waiting peers cannot stall the probe.
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        why = std::string("no socket: ") + std::strerror(errno);
        return SocketOffer::failed;
    }
    int result = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Kept before close, which may change errno.
    int error = errno;
    close(probe);
    // Only a refused connection proves that nobody listens. Other outcomes count as taken, so a
    // socket that may be live is not unlinked.
    if (result != 0 && error == ECONNREFUSED) {
        unlink(path.c_str());  // stale
        return SocketOffer::offered;
    }
    why = path + " is another running node's socket";
    return SocketOffer::taken;
}

}  // namespace

namespace {

std::string temporary_socket_directory() {
    const char* tmp = std::getenv("TMPDIR");
    // The user id in the name keeps users who share /tmp apart: user 1000 gets /tmp/acdoor-1000
    // when TMPDIR is unset.
    return std::string(absolute(tmp) ? tmp : "/tmp") + "/acdoor-" + std::to_string(long(geteuid()));
}

}  // namespace

std::string console_socket_directory(bool create, std::string& why) {
    std::string dir;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (absolute(runtime))
        dir = std::string(runtime) + "/acdoor";
    else
        dir = temporary_socket_directory();
    // A directory that already exists is no failure here; directory_is_private decides whether it
    // will do, and also reports a missing one when `create` is false.
    if (create && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        why = dir + ": " + std::strerror(errno);
        return {};
    }
    if (!directory_is_private(dir, why)) return {};
    return dir;
}

std::vector<std::string> console_socket_directories() {
    std::vector<std::string> dirs;
    std::string why;
    std::string first = console_socket_directory(false, why);
    if (!first.empty()) dirs.push_back(first);
    std::string second = temporary_socket_directory();
    struct stat st {};
    // Without XDG_RUNTIME_DIR both names are the same, and the first test keeps the directory from
    // being listed twice. This second one is only looked at: a wider mode leaves it out and is not
    // narrowed.
    if (second != first && lstat(second.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        long(st.st_uid) == long(geteuid()) && (st.st_mode & 077) == 0)
        dirs.push_back(second);
    return dirs;
}

bool peer_may_attach(long peer_uid, long own_uid) {
    return peer_uid == own_uid || peer_uid == 0;
}

SocketOffer console_socket_offer(const std::string& path, const ConsoleSocketHooks& hooks,
                                 std::string& why) {
    // There is one Offer, so an earlier one is closed first, with its connections, even if the new
    // offer then fails.
    console_socket_withdraw();
    sockaddr_un address;
    if (!fill_address(path, address)) {
        why = path + " is too long a name for a socket";
        return SocketOffer::failed;
    }
    SocketOffer existing = check_existing(path, why);
    if (existing != SocketOffer::offered) return existing;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::string("no socket: ") + std::strerror(errno);
        return SocketOffer::failed;
    }
    // Made 0600 from the start: there is no moment in which another user could connect.
    mode_t old_mask = umask(0177);
    // The mask 0177 takes the owner's execute bit and all rights of others away: 0777 becomes
    // 0600. The old mask is put back straight after, as it holds for the whole process.
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int error = errno;
    umask(old_mask);
    if (bound != 0) {
        close(fd);
        // Another process may have made the name between check_existing and this bind, so this is
        // reported as taken as well.
        if (error == EADDRINUSE) {
            why = path + " is another running node's socket";
            return SocketOffer::taken;
        }
        why = path + ": " + std::strerror(error);
        return SocketOffer::failed;
    }
    struct stat st {};
    if (chmod(path.c_str(), 0600) != 0 || lstat(path.c_str(), &st) != 0 || listen(fd, 8) != 0) {
        why = path + ": " + std::strerror(errno);
        unlink(path.c_str());
        close(fd);
        return SocketOffer::failed;
    }
    // The Offer is filled only after all the steps that can return early, so a failed attempt
    // leaves it withdrawn.
    offer.listen_fd = fd;
    offer.hooks = hooks;
    std::memcpy(offer.path, path.data(), path.size());
    offer.path[path.size()] = '\0';
    offer.device = st.st_dev;
    offer.inode = st.st_ino;
    offer.listen_wait_id = add_wait_fd(fd, POLLIN, take_connections, nullptr);
    return SocketOffer::offered;
}

void console_socket_withdraw() {
    // Closing a free slot does nothing, and each field below is reset once handled, so a second
    // call finds nothing left to do.
    for (int i = 0; i < max_connections; ++i) console_connection_close(i);
    if (offer.listen_wait_id >= 0) remove_wait_fd(offer.listen_wait_id);
    offer.listen_wait_id = -1;
    if (offer.listen_fd >= 0) close(offer.listen_fd);
    offer.listen_fd = -1;
    if (offer.path[0] != '\0') {
        struct stat st {};
        if (lstat(offer.path, &st) == 0 && st.st_dev == offer.device && st.st_ino == offer.inode)
            unlink(offer.path);
        offer.path[0] = '\0';
    }
}

bool console_socket_offered() {
    return offer.listen_fd >= 0;
}

// ---- connections --------------------------------------------------------------------------------

long console_connection_read(int connection, uint8_t* bytes, size_t max) {
    if (connection < 0 || connection >= max_connections || offer.connections[connection].fd < 0)
        return -1;
    for (;;) {
        ssize_t n = recv(offer.connections[connection].fd, bytes, max, MSG_DONTWAIT);
        if (n > 0) return long(n);
        if (n == 0) return -1;
        if (errno == EINTR) continue;
        // No bytes for now is 0, while the peer's orderly end, a zero recv above, is -1; the
        // caller must not take 0 for the end.
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

// Stops when the socket is full and returns the count so far, which may be 0; the caller keeps the
// rest and asks for POLLOUT through console_connection_watch_writable. An error returns -1 even if
// some bytes had already gone.
long console_connection_write(int connection, const char* bytes, size_t length) {
    if (connection < 0 || connection >= max_connections || offer.connections[connection].fd < 0)
        return -1;
    size_t done = 0;
    while (done < length) {
        ssize_t n = send(offer.connections[connection].fd, bytes + done, length - done,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return -1;
    }
    return long(done);
}

void console_connection_watch_writable(int connection, bool watch) {
    if (connection < 0 || connection >= max_connections || offer.connections[connection].fd < 0)
        return;
    // Reading stays watched either way. POLLOUT should be asked for only while bytes wait, because
    // a socket with room would otherwise report ready again and again.
    wait_fd_events(offer.connections[connection].wait_id, short(POLLIN | (watch ? POLLOUT : 0)));
}

void console_connection_close(int connection) {
    if (connection < 0 || connection >= max_connections) return;
    Connection& c = offer.connections[connection];
    // Removed from the wait list before the close, as the system may give the same descriptor
    // number to the next file opened.
    if (c.wait_id >= 0) remove_wait_fd(c.wait_id);
    if (c.fd >= 0) close(c.fd);
    c = Connection{};
}

// ---- the attaching side -------------------------------------------------------------------------

int console_connect(const std::string& path, std::string& why) {
    sockaddr_un address;
    if (!fill_address(path, address)) {
        why = path + " is too long a name for a socket";
        return -1;
    }
    // Blocking, unlike the node's sockets: the attaching side has only this connection to wait for
    // and sets its limits with poll.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::string("no socket: ") + std::strerror(errno);
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        close(fd);
        // Both a socket nobody listens on and a missing file mean that no node runs there, so they
        // share one message.
        why = error == ECONNREFUSED || error == ENOENT ? path + ": no node is running there"
                                                       : path + ": " + std::strerror(error);
        return -1;
    }
    return fd;
}

std::vector<std::string> console_sockets_in(const std::string& directory) {
    std::vector<std::pair<long, std::string>> found;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return {};
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Ten is the shortest fit: "node", one digit and ".sock".
        if (name.size() < 10 || name.compare(0, 4, "node") != 0 ||
            name.compare(name.size() - 5, 5, ".sock") != 0)
            continue;
        // Nine is the length of "node" and ".sock" together: node12.sock has 11 characters, so 2
        // are taken from position 4, giving "12". At most six digits keep the number within a
        // long.
        std::string digits = name.substr(4, name.size() - 9);
        if (digits.empty() || digits.size() > 6 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::string path = directory + "/" + name;
        if (is_socket(path)) found.emplace_back(std::atol(digits.c_str()), path);
    }
    closedir(dir);
    // Pairs sort by number first and path second, so node2.sock comes before node10.sock, which
    // sorting by name would reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found) paths.push_back(f.second);
    return paths;
}

bool is_socket(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

long own_user_id() {
    return long(geteuid());
}

// ---- test face ----------------------------------------------------------------------------------

namespace test {

// Read when a peer is accepted, so it must be set before the peer is taken; connections already in
// the table keep their verdict.
void console_socket_pretend_peer_uid(long uid) {
    pretended_peer_uid = uid;
}

int open_descriptor_count() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count - 1;  // the directory's own descriptor
}

}  // namespace test

}  // namespace pc::host
