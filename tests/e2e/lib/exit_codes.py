#!/usr/bin/env python3
"""The exit codes each program can end with, read from the sources.

    exit_codes.py SOURCE_DIR     prints "PROGRAM CODE" lines (acdoor, acindex, acdoor-server, the
                                 installed scripts), and "crash CODE"
                                 for the codes of the fault handler

A process ends in one of these ways, and each is looked at:
  - a call of halt, exit_process, exit, _exit, _Exit, quick_exit or acindex's stop_run: its first
    argument is a number, or the name of a constexpr int whose value is a number, or one of the
    pass-through places below (a function that ends the process with the code it was given);
  - a run-time error (runtime_error, run_error_at): acdoor's fatal exit turns every one into its
    own code (a halt of 99, found above); acindex, which has no fatal exit, ends with the error's
    number, so its numbers count for acindex (the heap's only when acindex's own sources use the
    heap);
  - a return from main() of a program's entry file: the same for its value;
  - for a program in CODE_RETURNS (acdoor-server), every return of one of its exit_ constants;
  - the fault handler's codes (SIGFPE ? N : M);
  - the installed scripts (acdoor-init, acdoor-guest): each "exit N"; an exit with a variable is a
    pass-through place below, and a failed command under "set -e" ends a script with 1.
Any other argument fails the run with its place: the new place wants a row in PASS_THROUGH, or a
number, and then the README's table a row.
"""
import pathlib
import re
import sys

# The directories each program is built from, and its entry file with main().
PROGRAMS = {
    "acdoor": (["pc", "formats", "kit", "door"], "door/acdoor_main.cpp"),
    "acindex": (["pc", "formats", "indexer"], "indexer/acindex_main.cpp"),
    "acdoor-server": (["server"], "server/acdoor_server_main.cpp"),
}
# Programs whose functions hand their exit code up to main: every "return exit_NAME" of their
# sources (a constexpr int) is one of their codes.
CODE_RETURNS = {"acdoor-server": re.compile(r"\breturn\s+(?:\w+::)?(exit_\w+)\s*;")}
# (file, argument): places that end the process with a code decided elsewhere, or that end
# some other process.
PASS_THROUGH = {
    ("pc/runtime.cpp", "code"): "run_error_at and the fault's second exit pass on their code",
    ("pc/runtime.cpp", "exit_code"): "halt ends with the code it was given",
    ("pc/dos.cpp", "r.al()"): "DOS 4Ch: the program's own code, ending through halt",
    ("pc/host/host_runtime.cpp", "code"): "exit_process and the fault handler pass on their code",
    ("pc/host/host_exec.cpp", "127"): "the child of a DOS exec whose program cannot start",
    ("indexer/acindex.cpp", "exit_code"): "stop_run passes on acindex's named code",
    ("server/door_server.cpp", "127"): "a door's child process whose door cannot start (its call's log line says so)",
    ("server/acdoor_server_main.cpp", "server::run_server(origin, settings, warning)"):
        "the server's run: its codes are the returns of exit_ constants",
    ("server/acdoor_server_main.cpp", "server::show_status(settings.node_dir)"):
        "--status: its codes are the returns of exit_ constants",
}
# The installed scripts: their exit codes, and the places that end with a code decided elsewhere.
SCRIPTS = {
    "acdoor-init": "contrib/acdoor-init.in",
    "acdoor-guest": "contrib/acdoor-guest.in",
}
SCRIPT_PASS_THROUGH = {
    ("contrib/acdoor-guest.in", '"$status"'): "the door's own exit code",
}
ENDING = re.compile(r"(?<![\w.>])(?:(?:pc|host|std)?::)?(halt|exit_process|exit|_exit|_Exit|quick_exit|stop_run"
                    r"|runtime_error|run_error_at)\s*\(")
RUN_TIME_ERRORS = ("runtime_error", "run_error_at")
# The programs whose fatal exit takes over every run-time error.
FATAL_EXIT = {"acdoor"}
# Run-time errors of the machine's heap: they count for a program whose own sources (beyond pc/)
# call the heap function.
HEAP_ERRORS = {("pc/runtime.cpp", "203"): "heap_get", ("pc/runtime.cpp", "204"): "heap_free"}
CONSTANT = re.compile(r"constexpr\s+(?:int|uint8_t|int32_t)\s+(\w+)\s*=\s*(\d+)\s*;")
FAULT = re.compile(r"SIGFPE\s*\?\s*(\d+)\s*:\s*(\d+)")


def without_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def first_argument(text, start):
    """The first argument of the call whose '(' ends at start."""
    depth, i = 0, start
    while i < len(text):
        c = text[i]
        if c == "(":
            depth += 1
        elif c == ")":
            if depth == 0:
                break
            depth -= 1
        elif c == "," and depth == 0:
            break
        i += 1
    return text[start:i].strip()


def main_body(text):
    match = re.search(r"^int main\([^)]*\)\s*\{(.*?)^\}", text, flags=re.S | re.M)
    if not match:
        raise SystemExit("no int main() found")
    return match.group(1)


def main():
    root = pathlib.Path(sys.argv[1])
    failures, out = [], set()
    for program, (dirs, entry) in PROGRAMS.items():
        files = sorted(f for d in dirs for f in (root / d).rglob("*") if f.suffix in (".cpp", ".h"))
        texts = {str(f.relative_to(root)): without_comments(f.read_text()) for f in files}
        constants = {}
        for text in texts.values():
            for name, value in CONSTANT.findall(text):
                constants[name] = int(value)

        def code_of(where, argument):
            argument = re.sub(r"^server::(exit_\w+)$", r"\1", argument)
            if re.fullmatch(r"\d+", argument):
                if (where, argument) in PASS_THROUGH:
                    return None
                return int(argument)
            if argument in constants:
                return constants[argument]
            if (where, argument) in PASS_THROUGH:
                return None
            failures.append("%s: the process ends with \"%s\", a code that cannot be told" % (where, argument))
            return None

        for where, text in texts.items():
            for call in ENDING.finditer(text):
                argument = first_argument(text, call.end())
                if re.match(r"(int|bool|const|unsigned)\b", argument):
                    continue  # the function's own declaration or definition
                if call.group(1) in RUN_TIME_ERRORS:
                    if program in FATAL_EXIT:
                        continue
                    heap_function = HEAP_ERRORS.get((where, argument))
                    if heap_function and not any(
                            re.search(r"\b%s\s*\(" % heap_function, t)
                            for w, t in texts.items() if not w.startswith("pc/")):
                        continue
                code = code_of(where, argument)
                if code is not None:
                    out.add((program, code))
            for pair in FAULT.findall(text):
                for code in pair:
                    out.add((program, int(code)))
                    out.add(("crash", int(code)))
        if program in CODE_RETURNS:
            for where, text in texts.items():
                for name in CODE_RETURNS[program].findall(text):
                    code = code_of(where, name)
                    if code is not None:
                        out.add((program, code))
        for value in re.findall(r"\breturn\s+([^;]+);", main_body(texts[entry])):
            value = value.strip()
            if re.fullmatch(r"(pc::)?run_program\(.*\)", value, flags=re.S):
                continue  # the program's body ends through halt
            code = code_of(entry, value)
            if code is not None:
                out.add((program, code))
    for program, where in SCRIPTS.items():
        text = "\n".join(line for line in (root / where).read_text().splitlines()
                         if not line.lstrip().startswith("#"))
        if re.search(r"^set -[a-z]*e", text, flags=re.M):
            out.add((program, 1))
        for value in re.findall(r"\bexit(?:\s+([^\s;)'|&]+))?", text):
            if re.fullmatch(r"\d+", value):
                out.add((program, int(value)))
            elif (where, value) not in SCRIPT_PASS_THROUGH:
                failures.append("%s: \"exit %s\", a code that cannot be told" % (where, value))
    if failures:
        raise SystemExit("\n".join(sorted(set(failures))))
    for program, code in sorted(out):
        print(program, code)


main()
