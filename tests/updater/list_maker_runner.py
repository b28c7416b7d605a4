# Runs make_update_list for a test program, many times over, at the cost of
# one interpreter's start: the tool is read once, and each run is a child
# forked from here that becomes the user a request names, takes its umask,
# and calls the tool's main. On a loaded machine an interpreter's start,
# not the tool's work, is what a run costs.
#
# usage: python3 list_maker_runner.py TOOL
# Requests come on standard input, each a decimal length, a line feed, and
# that many bytes: NUL-separated fields umask ("" keeps this process's),
# uid (0: stay root), supplementary groups (comma-separated, "" none), time
# limit in milliseconds, output file (emptied first), hook, then the tool's arguments. The
# hook is Python run in the child, as the user, before main, with the tool's
# names in `tool`, so a test can wrap a step of the run. Each answer is a
# line on standard output: the run's exit status, or -1 when it was killed
# (also at its time limit) or did not exit normally.
import os
import runpy
import select
import signal
import sys
import traceback


def run_child(tool_path, tool, umask, uid, groups, output, hook, args):
    # The output is opened as the test's user, as a program's started by it
    # would be.
    nothing = os.open(os.devnull, os.O_RDONLY)
    written = os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_APPEND, 0o600)
    os.dup2(nothing, 0)
    os.dup2(written, 1)
    os.dup2(written, 2)
    os.close(nothing)
    os.close(written)
    try:
        if uid:
            os.setgroups(groups)
            os.setresgid(uid, uid, uid)
            os.setresuid(uid, uid, uid)
        if umask:
            os.umask(int(umask, 8))
        if hook:
            exec(hook, {"tool": tool, "os": os})
        status = tool["main"]([tool_path] + args)
    except SystemExit as end:
        status = end.code if isinstance(end.code, int) else 0 if end.code is None else 1
    except BaseException:
        # As the interpreter ends a program that raised: the traceback, status 1.
        traceback.print_exc()
        status = 1
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(status)


def wait_for(pid, limit_ms):
    """The child's exit status, or -1 when it was killed or ran past limit_ms."""
    watched = os.pidfd_open(pid)
    try:
        if not select.select([watched], [], [], limit_ms / 1000.0)[0]:
            os.kill(pid, signal.SIGKILL)
    finally:
        os.close(watched)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else -1


def main():
    tool_path = sys.argv[1]
    # The module's own names, which its functions look up, not the copy
    # run_path returns.
    tool = runpy.run_path(tool_path, run_name="list_maker")["main"].__globals__
    requests = sys.stdin.buffer
    while True:
        length = requests.readline()
        if not length:
            return
        fields = requests.read(int(length)).decode("utf-8", "surrogateescape").split("\0")
        umask, uid, groups, limit_ms, output, hook = fields[:6]
        uid = int(uid)
        groups = [int(group) for group in groups.split(",") if group]
        pid = os.fork()
        if pid == 0:
            run_child(tool_path, tool, umask, uid, groups, output, hook, fields[6:])
        sys.stdout.write("%d\n" % wait_for(pid, int(limit_ms)))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
