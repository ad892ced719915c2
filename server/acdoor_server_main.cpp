// acdoor-server's entry point: the options, then the server's run or its status.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "server/door_server.h"

namespace {

// Must be printed with fputs and not as a printf format: the --caller-log lines contain a literal
// %n, which printf would take as a conversion.
constexpr const char* usage_text =
    "Usage: acdoor-server --door-dir DIR [OPTION]...\n"
    "       acdoor-server --status [--config FILE] [--node-dir DIR]\n"
    "       acdoor-server --help | --version\n"
    "Serves the area code door to many BBSes: each caller that a listed BBS sends over RLogin (or\n"
    "that calls the telnet port) gets an acdoor process of its own on the next free node.\n"
    "  --listen ADDR:PORT      an RLogin port (more than one allowed; default 127.0.0.1:2513)\n"
    "  --telnet ADDR:PORT      a telnet port for direct callers (more than one allowed)\n"
    "  --door-dir DIR          the door directory (acdoor-init makes one)\n"
    "  --nodes N               the pool of nodes, 1 to 999 (default 16)\n"
    "  --per-address M         connections at once from one address (default 4)\n"
    "  --peer NAME,ADDR[,ADDR...],SECRET\n"
    "                          a BBS that may send callers: from these addresses or CIDR ranges,\n"
    "                          with SECRET as the RLogin server user name (more than one allowed;\n"
    "                          better in the config file, which others cannot read)\n"
    "  --proxy-from ADDR       a load balancer whose PROXY headers are taken (address or CIDR)\n"
    "  --minutes N             the minutes each call may take (default 60)\n"
    "  --caller-log FILE       the door's caller log, %n the node (default DIR/logs/caller%n.log)\n"
    "  --node-dir DIR          the nodes' directories and the status (default $RUNTIME_DIRECTORY,\n"
    "                          else $TMPDIR/acdoor-server-UID)\n"
    "  --door PATH             the door program (default: the acdoor beside acdoor-server)\n"
    "  --log FILE              the server's log (default standard error)\n"
    "  --config FILE           settings as \"name = value\" lines, the names of these options\n"
    "  --status                shows the pool of the server that runs on the node directory\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "SIGTERM ends every call in order (at most 10 s); SIGHUP reads the settings again.\n"
    "Exit status: 0 an orderly end, 1 the server cannot start (or --status finds none), 2 a bad\n"
    "option or setting.\n"
    "See acdoor-server(1).\n";

// Resolves the running executable through Linux's /proc/self/exe, so the result does not depend on
// the current directory or on how argv[0] was typed. The directory comes back without its trailing
// slash: /usr/bin/acdoor-server gives /usr/bin. If the link cannot be read, the result is the
// current directory.
std::string program_dir() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string text(path, size_t(n));
    return text.substr(0, text.rfind('/'));
}

}  // namespace

// Options are taken left to right and only collected as text; --help and --version end the run as
// soon as they are reached, so a bad option before them still wins.
int main(int argc, char** argv) {
    server::Origin origin;
    origin.program_dir = program_dir();
    bool status = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            fputs(usage_text, stdout);
            return server::exit_done;
        }
        if (arg == "--version") {
            printf("acdoor-server %s\n", ACDOOR_VERSION);
            return server::exit_done;
        }
        if (arg == "--status") {
            status = true;
            continue;
        }
        std::string name, value;
        bool has_value = false;
        if (arg.rfind("--", 0) == 0) {
            // Splits at the first equals sign, so a value may hold more of them: --nodes=4 has it
            // at index 7, giving the five characters "nodes" and the value "4". Without the
            // leading dashes, name stays empty for the check below.
            size_t equals = arg.find('=');
            name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                has_value = true;
            }
        }
        if (name != "config" && !server::is_setting(name)) {
            fprintf(stderr, "acdoor-server: unknown option \"%s\" (acdoor-server --help lists them)\n", argv[i]);
            return server::exit_usage;
        }
        // Points at the argument in argv that holds the value, since the masking below has to
        // change that memory and not a copy.
        char* held = argv[i];
        if (!has_value) {
            if (i + 1 >= argc) {
                fprintf(stderr, "acdoor-server: %s wants a value\n", argv[i]);
                return server::exit_usage;
            }
            // The next argument is taken as the value whatever it looks like, even with leading
            // dashes.
            held = argv[++i];
            value = held;
        }
        // A peer's secret does not stay readable in the process's command line (ps).
        if (name == "peer") {
            // The secret follows the last comma: in A,B,key it starts at 4 and three characters
            // become x. With no comma, npos + 1 wraps to 0 and the whole value is masked. The
            // string in value is a separate copy and keeps the real secret for the settings.
            size_t secret = value.rfind(',') + 1;
            char* text = held + (has_value ? arg.find('=') + 1 : 0);
            memset(text + secret, 'x', value.size() - secret);
        }
        if (name == "config") {
            origin.config = value;
        } else {
            // Repeats are kept in the order given, which options allowed more than once rely on.
            origin.command_line.emplace_back(name, value);
        }
    }
    server::Settings settings;
    std::string error, warning;
    if (status) {
        if (!origin.config.empty() && !server::read_config(origin.config, settings, error, warning)) {
            fprintf(stderr, "acdoor-server: %s\n", error.c_str());
            return server::exit_usage;
        }
        // Applied after the config file, so the command line overrides it, and the last --node-dir
        // wins. Other options have no effect on --status.
        for (const auto& [name, value] : origin.command_line)
            if (name == "node-dir") settings.node_dir = value;
        if (settings.node_dir.empty()) settings.node_dir = server::default_node_dir();
        return server::show_status(settings.node_dir);
    }
    if (!server::gather_settings(origin, settings, error, warning)) {
        fprintf(stderr, "acdoor-server: %s\n", error.c_str());
        return server::exit_usage;
    }
    return server::run_server(origin, settings, warning);
}
