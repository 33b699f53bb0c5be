"""What the tests against the desktop's real programs share: the processes
they start, each ended by its pid, an X server and a session bus of their
own, and the checks they gather."""
import argparse
import os
import shutil
import signal
import subprocess
import time


class Processes:
    """Every process a test starts; each is ended by its pid."""

    def __init__(self):
        self.started = []

    def start(self, command, **options):
        process = subprocess.Popen(command, **options)
        self.started.append(process)
        return process

    def end_all(self):
        for process in reversed(self.started):
            if process.poll() is None:
                os.kill(process.pid, signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.kill(process.pid, signal.SIGKILL)
                    process.wait()


class Checks:
    def __init__(self):
        self.failures = []

    def equal(self, expected, actual, what):
        if expected != actual:
            self.failures.append(f"{what}: expected {expected!r}, got {actual!r}")

    def report(self):
        """Prints the failures; the test's exit status."""
        for failure in self.failures:
            print("FAILED", failure)
        return 1 if self.failures else 0


def start_bus(processes, kind, folder=None, environment=None):
    """A dbus-daemon of the test's own ("session" or "system"), which starts
    services with `environment`; its address once it listens."""
    command = ["dbus-daemon", f"--{kind}", "--nofork", "--nopidfile", "--print-address"]
    if folder:
        command.append(f"--address=unix:tmpdir={folder}")
    bus = processes.start(command, stdout=subprocess.PIPE, text=True, env=environment)
    return bus.stdout.readline().strip()


def start_x_server(processes):
    """Xvfb on a display no other X server uses; its DISPLAY value."""
    chosen, told = os.pipe()
    processes.start(["Xvfb", "-displayfd", str(told), "-nolisten", "tcp", "-screen", "0",
                     "1024x768x24"], pass_fds=(told,), stderr=subprocess.DEVNULL)
    os.close(told)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(chosen, 16)
        if not chunk:
            raise RuntimeError("Xvfb chose no display")
        number += chunk
    os.close(chosen)
    return ":" + number.decode().strip()


def jvm_arguments(description):
    """A parser of the arguments that say how to start the JVM; a test adds its own."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--java", required=True)
    parser.add_argument("--classpath", required=True)
    parser.add_argument("--library-dir", required=True)
    parser.add_argument("--jvm-env", action="append", default=[], help="NAME=value for the JVM")
    return parser


def jvm_command(args, main_class, *arguments):
    return [args.java, "-Xcheck:jni", f"-Dpelloran.library.dir={args.library_dir}",
            "-cp", args.classpath, main_class, *arguments]


def jvm_environment(args, environment):
    return dict(environment, **dict(entry.split("=", 1) for entry in args.jvm_env))


def eventually(condition, seconds=20):
    """The condition's value once it is true, or its last value when time is up."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.05)


def missing_program(*names):
    """The first of the programs that this machine lacks, or None."""
    return next((name for name in names if not shutil.which(name)), None)
