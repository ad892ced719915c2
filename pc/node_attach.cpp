// `acdoor --attach` and `acdoor --nodes`: which socket, the node's answer, the relay, the list.
//
// Sections: the sockets | --nodes | --attach | the command line
#include "pc/node_attach.h"

#include <string>
#include <string_view>
#include <vector>

#include "pc/host/host_attach.h"
#include "pc/host/host_console_socket.h"
#include "pc/host/host_runtime.h"
#include "pc/host/host_stdout.h"
#include "pc/node_console.h"
#include "pc/settings.h"

namespace pc {

namespace {

constexpr int answer_limit_ms = 3000;  // a node answers from its next time slice

// ---- the sockets --------------------------------------------------------------------------------

void say(const std::string& text) {
    host::write_stdout(text.data(), text.size());
}
void complain(const std::string& text) {
    host::write_stderr(text.data(), text.size());
}

// The sockets of the running nodes' consoles: those of the socket directory, and the one
// MOS_CONSOLE_SOCKET names.
std::vector<std::string> node_sockets() {
    std::vector<std::string> paths;
    for (const std::string& dir : host::console_socket_directories())
        for (const std::string& p : host::console_sockets_in(dir)) paths.push_back(p);
    std::string named = setting("MOS_CONSOLE_SOCKET");
    if (!named.empty() && named != "none" && host::is_socket(named)) {
        bool listed = false;
        for (const std::string& p : paths) listed = listed || p == named;
        if (!listed) paths.push_back(named);
    }
    return paths;
}

bool all_digits(std::string_view text) {
    if (text.empty() || text.size() > 6) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The fields of a node's status line, by name.
std::string raw_field(const std::string& line, std::string_view name) {
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find('\t', start);
        if (end == std::string::npos) end = line.size();
        std::string_view item(line.data() + start, end - start);
        if (item.size() > name.size() && item.compare(0, name.size(), name) == 0 &&
            item[name.size()] == '=')
            return std::string(item.substr(name.size() + 1));
        start = end + 1;
    }
    return {};
}

// The same with controls (which a terminal would obey) as blanks: a field is shown as text.
std::string field(const std::string& line, std::string_view name) {
    std::string value = raw_field(line, name);
    for (char& c : value)
        if (uint8_t(c) < 32 || c == 127) c = ' ';
    return value;
}

// ---- --nodes ------------------------------------------------------------------------------------

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 32) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string padded(std::string text, size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text + ' ';
}

[[noreturn]] void list_nodes(bool json) {
    std::vector<std::string> lines;
    for (const std::string& path : node_sockets()) {
        std::string why, answer;
        int fd = host::console_connect(path, why);
        if (fd < 0) continue;  // gone since the directory was read, or a killed node's
        if (!host::ask_node(fd, "status\n", answer, answer_limit_ms) || answer.back() != '\n' ||
            field(answer, "node").empty())
            answer = "node=?\twhere=(no answer from " + path + ")\n";
        answer.pop_back();
        lines.push_back(answer);
    }
    std::string out;
    if (json) {
        out = "[";
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            std::string minutes = field(l, "minutes");
            out += i == 0 ? "\n" : ",\n";
            out += "  {\"node\": " +
                   (all_digits(field(l, "node")) ? field(l, "node") : std::string("null"));
            out += ", \"caller\": " + json_text(field(l, "caller"));
            bool number =
                all_digits(minutes[0] == '-' ? std::string_view(minutes).substr(1) : minutes);
            out += ", \"minutes_left\": " + (number ? minutes : std::string("null"));
            out += ", \"where\": " + json_text(field(l, "where"));
            out += ", \"since\": " + json_text(field(l, "since"));
            out += std::string(", \"sysop_attached\": ") +
                   (field(l, "attached") == "yes" ? "true" : "false") + "}";
        }
        out += lines.empty() ? "]\n" : "\n]\n";
    } else if (lines.empty()) {
        out = "No node is running.\n";
    } else {
        out =
            "NODE  CALLER                          LEFT  WHERE                                "
            "SINCE     SYSOP\n";
        for (const std::string& l : lines) {
            out += padded(field(l, "node"), 5) + padded(field(l, "caller"), 31) +
                   padded(field(l, "minutes"), 5) + padded(field(l, "where"), 36) +
                   padded(field(l, "since"), 9) +
                   (field(l, "attached") == "yes" ? "attached" : "-") + "\n";
        }
    }
    say(out);
    host::exit_process(0, false);
}

// ---- --attach -----------------------------------------------------------------------------------

// The socket `target` names: a node number, a path, or (empty) the one node that runs.
std::string socket_for(const std::string& target) {
    if (target.find('/') != std::string::npos) return target;
    if (!target.empty()) {
        if (!all_digits(target)) {
            complain("acdoor: " + target + " is neither a node number nor a socket's path\n");
            host::exit_process(2, false);
        }
        std::string number = std::to_string(std::stol(target));
        std::vector<std::string> dirs = host::console_socket_directories();
        for (const std::string& dir : dirs)
            if (host::is_socket(dir + "/node" + number + ".sock"))
                return dir + "/node" + number + ".sock";
        complain("acdoor: node " + number + " is not running\n");
        host::exit_process(1, false);
    }
    std::vector<std::string> paths = node_sockets();
    if (paths.empty()) {
        complain("acdoor: no node is running\n");
        host::exit_process(1, false);
    }
    if (paths.size() > 1) {
        std::string text =
            "acdoor: " + std::to_string(paths.size()) + " nodes are running; name one:\n";
        for (const std::string& p : paths) text += "  " + p + "\n";
        complain(text);
        host::exit_process(2, false);
    }
    return paths.front();
}

[[noreturn]] void attach(const std::string& target) {
    std::string path = socket_for(target);
    std::string why;
    int fd = host::console_connect(path, why);
    if (fd < 0) {
        complain("acdoor: " + why + "\n");
        host::exit_process(1, false);
    }
    int rows = 0, columns = 0;
    host::sysop_terminal_size(rows, columns);
    std::string answer;
    std::string request = "attach " + std::to_string(rows) + " " + std::to_string(columns) + "\n";
    bool sent = host::send_request(fd, request);
    if (!sent || !host::read_answer_line(fd, answer, answer_limit_ms) || answer != "attached") {
        host::close_connection(fd);
        if (answer == "busy")
            complain("acdoor: " + path +
                     ": a sysop is attached already; a second attach is refused\n");
        else if (answer.rfind("refused", 0) == 0)
            complain("acdoor: " + path + ": " + answer + "\n");
        else
            complain("acdoor: " + path + ": the node did not answer\n");
        host::exit_process(1, false);
    }
    switch (host::attach_relay(fd)) {
        case host::RelayEnd::detached:
            say("Detached; the call goes on.\n");
            break;
        case host::RelayEnd::node_gone:
            say("The node has closed its console: its call has ended.\n");
            break;
        case host::RelayEnd::terminal_gone:
            break;
    }
    host::exit_process(0, false);
}

}  // namespace

// ---- the command line ---------------------------------------------------------------------------

bool answer_node_command(int argc, char** argv) {
    if (argc < 2 || argv == nullptr || argv[1] == nullptr) return false;
    std::string_view command = argv[1];
    if (command == "--nodes") {
        bool json = argc == 3 && std::string_view(argv[2]) == "--json";
        if (argc > 3 || (argc == 3 && !json)) {
            complain("Usage: acdoor --nodes [--json]\n");
            host::exit_process(2, false);
        }
        list_nodes(json);
    }
    if (command == "--attach") {
        if (argc > 3) {
            complain("Usage: acdoor --attach [NODE|PATH]\n");
            host::exit_process(2, false);
        }
        attach(argc == 3 ? std::string(argv[2]) : std::string());
    }
    return false;
}

}  // namespace pc
