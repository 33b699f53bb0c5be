#!/usr/bin/env python3
"""The privileged launch of elevo against the real polkit.

Runs as root, in a mount namespace of its own: a tmpfs over /run/dbus holds a
system bus of the test's own (pkexec reaches only the default address), a
tmpfs over /etc/polkit-1/rules.d a rule that makes root the one administrator,
polkit's actions folder gets elevo's action beside the machine's own, elevo's
installed path holds a program that records how it was started, and root's
password is one that the test knows. polkitd, pkexec and pkttyagent are the
machine's own. The launch is made by ElevatedLaunch in a JVM run as nobody;
pkttyagent, registered for that JVM, answers on a terminal of the test's own.

Every process is started here and ended by its pid; the mounts end with the
namespace. Exit status 77 when not root or when a program is missing.
"""
import argparse
import fcntl
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time

from real_programs import (Checks, Processes, eventually, jvm_arguments, jvm_command,
                           jvm_environment, missing_program, start_bus)

NOBODY = 65534
PASSWORD = "right horse battery"
POLKITD = "/usr/lib/polkit-1/polkitd"
ADMIN_RULE = 'polkit.addAdminRule(function(action, subject) { return ["unix-user:root"]; });\n'
ELEVO_ACTION = "com.vantry.pelloran.elevo"
GENERIC_ACTION = "org.freedesktop.policykit.exec"


def parse_arguments():
    parser = jvm_arguments(__doc__)
    parser.add_argument("--elevo-path", required=True, help="elevo's installed path")
    parser.add_argument("--action-file", required=True, help="elevo's polkit action")
    parser.add_argument("--recorder", required=True, help="the program put in elevo's place")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    return parser.parse_args()


def run(command):
    subprocess.run(command, check=True)


def deepest_existing(path):
    while not os.path.isdir(path):
        path = os.path.dirname(path)
    return path


def overlay(folder, layers, name):
    """Makes `folder` writable in this namespace only, over what it holds."""
    upper, work = os.path.join(layers, name), os.path.join(layers, name + "-work")
    os.makedirs(upper)
    os.makedirs(work)
    run(["mount", "-t", "overlay", "overlay", "-o",
         f"lowerdir={folder},upperdir={upper},workdir={work}", folder])


def prepare_namespace(args, scratch):
    layers = os.path.join(scratch, "layers")
    os.makedirs(layers)
    run(["mount", "-t", "tmpfs", "tmpfs", layers])
    run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/run/dbus"])

    # Over all of /etc rather than over its files: a file mounted over is
    # unmounted here when the machine's own is replaced (a user added).
    overlay("/etc", layers, "etc")
    run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/etc/polkit-1/rules.d"])
    with open("/etc/polkit-1/rules.d/10-pelloran-test.rules", "w") as rule:
        rule.write(ADMIN_RULE)
    hashed = subprocess.run(["openssl", "passwd", "-6", PASSWORD], check=True,
                            capture_output=True, text=True).stdout.strip()
    with open("/etc/shadow") as original:
        entries = [line.split(":") for line in original]
    with open("/etc/shadow", "w") as shadow:
        for fields in entries:
            if fields[0] == "root":
                fields[1] = hashed
            shadow.write(":".join(fields))

    overlay("/usr/share/polkit-1/actions", layers, "actions")
    shutil.copy(args.action_file, "/usr/share/polkit-1/actions")

    # elevo's folder, made where the machine has none, over the folders that exist.
    overlay(deepest_existing(os.path.dirname(args.elevo_path)), layers, "elevo")
    os.makedirs(os.path.dirname(args.elevo_path), exist_ok=True)


def start_system_bus(processes):
    start_bus(processes, "system")
    processes.start([POLKITD, "--no-debug"], stdout=subprocess.DEVNULL)
    run(["gdbus", "wait", "--system", "--timeout", "20", "org.freedesktop.PolicyKit1"])


class Agent:
    """pkttyagent on a terminal of its own, registered for one process; it
    answers every password prompt with the given password."""

    def __init__(self, processes, pid, password):
        self.output = ""
        self.answered = 0
        self.password = password
        master, slave = pty.openpty()
        registered, notify = os.pipe()

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        self.process = processes.start(
            ["pkttyagent", "--process", str(pid), "--notify-fd", str(notify)],
            stdin=slave, stdout=slave, stderr=slave, pass_fds=(notify,),
            preexec_fn=controlling_terminal)
        os.close(notify)
        self.master = master
        # The terminal's modes are read on its agent's side.
        self.terminal = slave
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        # pkttyagent closes the descriptor once it is registered.
        os.read(registered, 1)
        os.close(registered)

    def read(self):
        while True:
            try:
                chunk = os.read(self.master, 4096).decode(errors="replace")
            except OSError:
                return
            if not chunk:
                return
            self.output += chunk
            if self.output.count("Password:") > self.answered:
                self.answered += 1
                self.answer()

    def answer(self):
        # Typed once echo is off: the agent discards what came before. The
        # pause covers a terminal's modes being changed before its input is
        # flushed.
        deadline = time.monotonic() + 10
        while termios.tcgetattr(self.terminal)[3] & termios.ECHO and time.monotonic() < deadline:
            time.sleep(0.01)
        time.sleep(0.2)
        os.write(self.master, (self.password + "\n").encode())

    def requests(self, action):
        return self.output.count(f"AUTHENTICATING FOR {action} ")


def launch(args, processes, program, with_password):
    """One launch by a JVM run as nobody; its result, its log and the agent."""
    log_path = os.path.join(os.path.dirname(program), "jvm.log")
    with open(log_path, "w") as log:
        jvm = processes.start(
            ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--",
             *jvm_command(args, "com.vantry.test.ElevatedLaunch", program, "an argument")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True,
            env=jvm_environment(args, os.environ))
    agent = Agent(processes, jvm.pid, with_password) if with_password is not None else None
    output, _ = jvm.communicate("go\n", timeout=90)
    with open(log_path) as log:
        logged = log.read()
    # -Xcheck:jni writes warnings there too, from another thread.
    results = re.findall(r"result=(?:true|false)", output)
    return (results[-1] if results else output), logged, agent


def wait_for(path):
    if not eventually(lambda: os.path.exists(path)):
        raise AssertionError(f"waited in vain for {path}")


def place_recorder(args, path):
    shutil.copy(args.recorder, path)
    os.chmod(path, 0o755)
    os.chmod(os.path.dirname(path), 0o755)


def started_as_root(checks, program, case):
    wait_for(program + ".record")
    with open(program + ".args") as recorded:
        checks.equal("an argument\0", recorded.read(), f"{case}: the program's arguments")
    with open(program + ".record") as record:
        checks.equal("euid=0", record.readline().strip(), f"{case}: the program's user")
    open(program + ".release", "w").close()
    wait_for(program + ".done")
    for suffix in (".args", ".record", ".release", ".done"):
        os.remove(program + suffix)


def inside(args):
    checks = Checks()
    processes = Processes()
    scratch = tempfile.mkdtemp(prefix="elevo-polkit-")
    os.chmod(scratch, 0o755)
    try:
        prepare_namespace(args, scratch)
        start_system_bus(processes)
        place_recorder(args, args.elevo_path)
        other = os.path.join(scratch, "other", "tool")
        os.makedirs(os.path.dirname(other))
        place_recorder(args, other)
        refused_line = "AuthorizationCopyRights failed"

        result, logged, agent = launch(args, processes, args.elevo_path, PASSWORD)
        checks.equal("result=true", result, "elevo, consent given; the agent said " + agent.output)
        checks.equal(1, agent.requests(ELEVO_ACTION), "elevo, consent given: agent asked")
        checks.equal(0, agent.requests(GENERIC_ACTION), "elevo, consent given: generic action")
        checks.equal(False, refused_line in logged, "elevo, consent given: log " + logged)
        if result == "result=true":
            started_as_root(checks, args.elevo_path, "elevo, consent given")

        result, logged, agent = launch(args, processes, args.elevo_path, "wrong")
        checks.equal("result=false", result, "elevo, consent refused")
        checks.equal(True, agent.requests(ELEVO_ACTION) >= 1, "elevo, consent refused: agent asked")
        checks.equal(1, logged.count(refused_line), "elevo, consent refused: log " + logged)
        checks.equal(False, os.path.exists(args.elevo_path + ".args"), "elevo, refused: not run")

        result, logged, _ = launch(args, processes, args.elevo_path, None)
        checks.equal("result=false", result, "elevo, no agent")
        checks.equal(1, logged.count(refused_line), "elevo, no agent: log " + logged)
        checks.equal(False, os.path.exists(args.elevo_path + ".args"), "elevo, no agent: not run")

        # Another program: asked under the generic action, which polkit does
        # not keep; pkexec asks for it once more on its own.
        result, logged, agent = launch(args, processes, other, PASSWORD)
        checks.equal(True, agent.requests(GENERIC_ACTION) >= 1, "another program: generic action")
        checks.equal(0, agent.requests(ELEVO_ACTION), "another program: elevo's action")
        if result == "result=true":
            checks.equal(2, agent.requests(GENERIC_ACTION), "another program: asked twice")
            started_as_root(checks, other, "another program")
    finally:
        processes.end_all()
        shutil.rmtree(scratch, ignore_errors=True)
    return checks.report()


def main():
    args = parse_arguments()
    if args.inside:
        return inside(args)
    if os.geteuid() != 0:
        print("needs root")
        return 77
    missing = missing_program("unshare", "pkexec", "pkttyagent", "dbus-daemon", "gdbus", POLKITD)
    if missing:
        print(f"no {missing} here")
        return 77
    return subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                           os.path.abspath(__file__), "--inside"] + sys.argv[1:]).returncode


if __name__ == "__main__":
    sys.exit(main())
