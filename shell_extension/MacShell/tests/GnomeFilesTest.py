#!/usr/bin/python3
"""The contextual menu in the real GNOME Files.

Nautilus runs under Xvfb with a private session bus, a private home and our
extension module in its system extension folder, which a mount namespace of
the test's own covers with a folder of the test's: the machine's folder is
never written, and nothing is left in it whatever way the test ends. A
local HTTP server plays the Pelloran server. The test clicks files
with xdotool and reads the window through AT-SPI, and checks that:
  - the server's nested items appear in the file's contextual menu;
  - choosing one POSTs its command with the file's path;
  - with a server that never answers, Nautilus's main loop answers a D-Bus
    call within one second, during and after changes of the selection;
  - after the server moves to a new port, the next menu reaches it;
  - the selected paths stay out of the file manager's log.
Every wait is on a state (AT-SPI, a request, a process), with a deadline.
Every process the test starts, and every process those leave behind (the
test is their subreaper), is ended by its pid.

    GnomeFilesTest.py MODULE BUNDLE EXTENSION_DIR

Exits 77 (skipped) when not run as root.
"""
import ctypes
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

SKIPPED = 77
PR_SET_CHILD_SUBREAPER = 36
CLONE_NEWNS = 0x00020000
MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 0x40000
# Long enough for Nautilus to start and draw under a loaded machine.
PATIENCE = 60.0
# Clicks on a file before the test gives up, and how long each may take to
# show its effect.
ATTEMPTS = 5
ATTEMPT = 5.0
# What the file manager may take to answer a D-Bus call while it asks a
# server that never answers.
MOST_BLOCKED = 1.0

MENU = {"menuItems": [
    {"name": "Upload", "action": 3},
    {"name": "", "action": 0, "type": "-"},
    {"name": "Share", "menuItems": [
        {"name": "Copy Link", "action": 7},
        {"name": "More", "menuItems": [{"name": "By Mail", "action": 9}]}]}]}
MOVED_MENU = {"menuItems": [{"name": "Upload Again", "action": 11}]}


class Failure(Exception):
    pass


def wait_for(what, probe, patience=PATIENCE):
    """The first true value of probe(), polled until the deadline."""
    deadline = time.monotonic() + patience
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("gave up waiting for " + what)
        time.sleep(0.05)


class MenuServer:
    """A local HTTP server on 127.0.0.1 that plays the Pelloran server."""

    def __init__(self, menu, answers=True):
        self.requests = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length).decode()
                with server.lock:
                    server.requests.append(body)
                if not answers:
                    server.stopping.wait()
                    return
                reply = json.dumps(menu).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.http.daemon_threads = True
        self.port = self.http.server_address[1]
        self.thread = threading.Thread(target=self.http.serve_forever, daemon=True)
        self.thread.start()

    def bodies(self):
        with self.lock:
            return list(self.requests)

    def stop(self):
        self.stopping.set()
        self.http.shutdown()
        self.http.server_close()


class Processes:
    """The processes of the test, ended by pid on every way out."""

    def __init__(self):
        self.started = []

    def start(self, argv, env, **options):
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, **options)
        self.started.append(process)
        return process

    @staticmethod
    def orphans():
        """Processes left to this one as their subreaper (bus-activated services)."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == os.getpid():
                found.append(int(entry))
        return found

    @staticmethod
    def end_pid(pid):
        for sig, patience in ((signal.SIGTERM, 5.0), (signal.SIGKILL, 5.0)):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
            deadline = time.monotonic() + patience
            while time.monotonic() < deadline:
                try:
                    done, _ = os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    return
                if done:
                    return
                time.sleep(0.05)

    @staticmethod
    def end(process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(5)

    def end_all(self):
        for process in reversed(self.started):
            self.end(process)
        # Services that the buses started outlive them; they were reparented here.
        for _ in range(3):
            left = self.orphans()
            if not left:
                break
            for pid in left:
                self.end_pid(pid)


def install_privately(module, bundle, folder, root):
    """Puts the module and its bundle in the file manager's extension folder as
    this process and its children see it, and there alone: the folder is
    covered by one of the test's own in a mount namespace of the test's own,
    which ends with its last process."""
    ours = os.path.join(root, "extensions")
    os.makedirs(ours)
    os.symlink(module, os.path.join(ours, "libmistrane-nautilus.so"))
    os.symlink(bundle, os.path.join(ours, "_MistraneCM.plugin"))
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mount.argtypes = (ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong,
                           ctypes.c_void_p)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise OSError(ctypes.get_errno(), "unshare")
    # No mount of ours may reach the machine's namespace.
    if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        raise OSError(ctypes.get_errno(), "mount --make-rprivate /")
    if libc.mount(ours.encode(), folder.encode(), None, MS_BIND, None) != 0:
        raise OSError(ctypes.get_errno(), "mount --bind " + folder)


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# The accessibility bus is the only service the session bus may start: no
# file indexer, virtual file systems or settings daemon of the machine's.
A11Y_SERVICE = """[D-BUS Service]
Name=org.a11y.Bus
Exec=/usr/libexec/at-spi-bus-launcher
"""


class Desktop:
    """Xvfb, a private session bus and Nautilus, in a private home."""

    def __init__(self, root, processes):
        self.root = root
        self.processes = processes
        self.home = os.path.join(root, "home")
        self.files = os.path.join(root, "files")
        runtime = os.path.join(root, "runtime")
        services = os.path.join(root, "services")
        for folder in (self.home, self.files, runtime, services):
            os.makedirs(folder, mode=0o700)
        with open(os.path.join(services, "org.a11y.Bus.service"), "w") as service:
            service.write(A11Y_SERVICE)
        config = os.path.join(root, "bus.conf")
        with open(config, "w") as out:
            out.write(BUS_CONFIG.format(socket=os.path.join(runtime, "bus"), services=services))
        self.env = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "LANG": "C.UTF-8",
            "GSETTINGS_BACKEND": "memory",
            "GIO_USE_VFS": "local",
            "GIO_USE_VOLUME_MONITOR": "unix",
            "GSK_RENDERER": "cairo",
            "GTK_A11Y": "atspi",
        }
        self.config = config

    def start_display(self):
        """An X server that answers; the display number is Xvfb's choice."""
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.root, "xvfb.log"), "a")
        server = self.processes.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                       "1280x1024x24", "-nolisten", "tcp"], self.env,
                                      pass_fds=(write_end,), stdout=log, stderr=log)
        log.close()
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        if not number:
            self.processes.end(server)
            return False
        self.env["DISPLAY"] = ":" + number

        def answers():
            return subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env,
                                  capture_output=True, timeout=30).returncode == 0

        try:
            if wait_for("the X server on :" + number,
                        lambda: answers() or server.poll() is not None, ATTEMPT) and answers():
                return True
        except Failure:
            pass
        self.processes.end(server)
        return False

    def start(self):
        for _ in range(ATTEMPTS):
            if self.start_display():
                break
        else:
            with open(os.path.join(self.root, "xvfb.log")) as log:
                raise Failure("no X server answered; Xvfb said:\n" + log.read())
        bus = self.processes.start(["dbus-daemon", "--config-file=" + self.config, "--nofork",
                                    "--print-address=1"], self.env, stdout=subprocess.PIPE,
                                   text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        if not self.env["DBUS_SESSION_BUS_ADDRESS"]:
            raise Failure("the session bus did not start")
        # This process talks to the same buses and display.
        os.environ.update(self.env)

    def start_nautilus(self):
        self.log = open(os.path.join(self.root, "nautilus.log"), "w")
        self.nautilus = self.processes.start(["nautilus", "--new-window", self.files], self.env,
                                             stdout=self.log, stderr=subprocess.STDOUT)

    def nautilus_log(self):
        with open(os.path.join(self.root, "nautilus.log")) as log:
            return log.read()

    def write_server_files(self, port_text):
        folder = os.path.join(self.home, "Library/Application Support/Mistrane")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "drive"), "w"):
            pass
        # Replaced whole, as a server writes it.
        temporary = os.path.join(folder, "port.new")
        with open(temporary, "w") as port:
            port.write(port_text)
        os.replace(temporary, os.path.join(folder, "port"))


class Window:
    """Nautilus's window as AT-SPI and the X server show it."""

    def __init__(self, desktop):
        import pyatspi
        self.pyatspi = pyatspi
        self.desktop = desktop

    def application(self):
        registry = self.pyatspi.Registry.getDesktop(0)
        for index in range(registry.childCount):
            app = registry.getChildAtIndex(index)
            if app is not None and app.name == "org.gnome.Nautilus":
                return app
        return None

    def find_all(self, predicate, root=None):
        found = []
        root = root or self.application()
        if root is None:
            return found
        stack = [root]
        while stack:
            node = stack.pop()
            try:
                if predicate(node):
                    found.append(node)
                stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
            except Exception:
                # A node that went away while the tree was read.
                continue
        return [node for node in found if node is not None]

    def extents(self, node):
        # With no window manager the window sits at the screen's origin, so
        # the window's coordinates, all that GTK gives on X11, are the screen's.
        return node.queryComponent().getExtents(self.pyatspi.WINDOW_COORDS)

    def showing(self, node):
        """Whether the node takes room on screen: a menu's pages not shown have none."""
        try:
            extents = self.extents(node)
        except Exception:
            return False
        return extents.width > 0 and extents.height > 0

    def file_cell(self, name):
        cells = self.find_all(lambda n: n is not None and n.getRoleName() == "table cell"
                              and n.name == name)
        return cells[0] if cells else None

    def selected(self, name):
        cell = self.file_cell(name)
        if cell is None:
            return False
        parent = cell.parent
        for node in (cell, parent):
            try:
                if node.getState().contains(self.pyatspi.STATE_SELECTED):
                    return True
            except Exception:
                pass
        return False

    def menu_items(self):
        """The titles of the menu items on screen now."""
        items = self.find_all(lambda n: n is not None and n.getRoleName() in
                              ("menu item", "check menu item", "radio menu item")
                              and self.showing(n))
        return [item.name for item in items]

    def all_menu_items(self):
        """The titles of every menu item, shown or in a submenu not yet shown."""
        items = self.find_all(lambda n: n is not None and n.getRoleName() in
                              ("menu item", "check menu item", "radio menu item"))
        return [item.name for item in items]

    def menu_item(self, title):
        items = self.find_all(lambda n: n is not None and n.getRoleName() == "menu item"
                              and n.name == title and self.showing(n))
        return items[0] if items else None

    def centre(self, node):
        extents = self.extents(node)
        return extents.x + extents.width // 2, extents.y + extents.height // 2

    def click(self, node, button=1):
        x, y = self.centre(node)
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", str(button)],
                       env=self.desktop.env, check=True, timeout=30)

    @staticmethod
    def press(node):
        """Clicks a menu item through its accessible action: the menu is a
        surface of its own, whose position AT-SPI does not give."""
        node.queryAction().doAction(0)

    def key(self, name):
        subprocess.run(["xdotool", "key", name], env=self.desktop.env, check=True, timeout=30)

    def select(self, name):
        """Clicks the file until it is selected: a click that comes while a
        menu is closing goes to the menu, not to the file."""
        for _ in range(ATTEMPTS):
            self.click(wait_for(name + " in the window", lambda: self.file_cell(name)))
            try:
                return wait_for(name + " selected", lambda: self.selected(name), ATTEMPT)
            except Failure:
                continue
        raise Failure(f"{name} is not selected after {ATTEMPTS} clicks")

    def open_menu(self, name, expected):
        """Opens the file's contextual menu; waits until `expected` is on screen."""
        for _ in range(ATTEMPTS):
            self.click(wait_for(name + " in the window", lambda: self.file_cell(name)), 3)
            try:
                return wait_for(" and ".join(expected) + " in the menu",
                                lambda: self.menu_items()
                                and all(title in self.menu_items() for title in expected),
                                ATTEMPT)
            except Failure:
                continue
        raise Failure(f"no menu with {expected} after {ATTEMPTS} clicks")

    def close_menu(self):
        self.key("Escape")
        wait_for("the menu closed", lambda: not self.menu_items())


def ping(bus_address):
    """The time Nautilus takes to list its actions over D-Bus, in seconds."""
    from gi.repository import Gio, GLib
    connection = Gio.DBusConnection.new_for_address_sync(
        bus_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    start = time.monotonic()
    try:
        connection.call_sync("org.gnome.Nautilus", "/org/gnome/Nautilus", "org.gtk.Actions",
                             "List", None, GLib.VariantType("(as)"), Gio.DBusCallFlags.NONE,
                             int(MOST_BLOCKED * 1000) * 5, None)
    finally:
        connection.close_sync(None)
    return time.monotonic() - start


class Pinger:
    """Asks Nautilus over D-Bus again and again; keeps the slowest answer."""

    def __init__(self, bus_address):
        self.bus_address = bus_address
        self.slowest = 0.0
        self.count = 0
        self.error = None
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.stopping.is_set():
            try:
                self.slowest = max(self.slowest, ping(self.bus_address))
                self.count += 1
            except Exception as error:  # a time-out is a failure of the test
                self.error = error
                return
            self.stopping.wait(0.05)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        self.thread.join(30)


def phase(text):
    print(f"{time.monotonic() - STARTED:6.1f} s  {text}", flush=True)


STARTED = time.monotonic()


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(desktop):
    files = desktop.files
    for name in ("alpha.txt", "beta.txt", "gamma.txt"):
        with open(os.path.join(files, name), "w") as out:
            out.write(name)
    server = MenuServer(MENU)
    silent = MenuServer(MENU, answers=False)
    moved = MenuServer(MOVED_MENU)
    try:
        desktop.write_server_files(str(server.port))
        desktop.start()
        window = Window(desktop)
        desktop.start_nautilus()
        wait_for("Nautilus on the accessibility bus", window.application)
        wait_for("Nautilus on the session bus",
                 lambda: ping(desktop.env["DBUS_SESSION_BUS_ADDRESS"]) < PATIENCE)

        phase("Nautilus runs")
        # The server's items, nested as it sent them.
        alpha = os.path.join(files, "alpha.txt")
        window.select("alpha.txt")
        window.open_menu("alpha.txt", ["Upload", "Share"])
        menu_request = "action=menuItems&path=" + urllib.parse.quote(alpha, safe="/")
        check(menu_request in server.bodies(), f"no menu request for alpha.txt: {server.bodies()}")
        listed = window.all_menu_items()
        check({"Upload", "Share", "Copy Link", "More", "By Mail"} <= set(listed),
              f"the server's items are not all in the menu: {listed}")
        window.press(window.menu_item("Share"))
        wait_for("the Share submenu", lambda: {"Copy Link", "More"} <= set(window.menu_items()))
        window.press(window.menu_item("More"))
        wait_for("the More submenu", lambda: "By Mail" in window.menu_items())

        phase("the server's menu is shown")
        # A choice POSTs its command with the path.
        window.press(window.menu_item("By Mail"))
        choice = "action=executeAction&data=9&path=" + urllib.parse.quote(alpha, safe="/")
        wait_for("the choice at the server", lambda: choice in server.bodies())
        wait_for("the menu closed", lambda: not window.menu_items())

        phase("the choice arrived")
        # A server that never answers: the file manager goes on answering.
        desktop.write_server_files(str(silent.port))
        bus = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        with Pinger(bus) as pinger:
            for name in ("beta.txt", "gamma.txt", "alpha.txt"):
                window.select(name)
            wait_for("menu requests at the silent server", lambda: len(silent.bodies()) >= 3)
            window.open_menu("beta.txt", [])
            window.close_menu()
            wait_for("more answers after the selection changes", lambda: pinger.count >= 10)
        check(pinger.error is None, f"Nautilus did not answer over D-Bus: {pinger.error}")
        check(pinger.slowest < MOST_BLOCKED,
              f"Nautilus took {pinger.slowest:.2f} s to answer while the server was silent")
        after = ping(bus)
        check(after < MOST_BLOCKED, f"Nautilus took {after:.2f} s to answer afterwards")
        print(f"slowest of {pinger.count} D-Bus answers while the server was silent: "
              f"{pinger.slowest:.3f} s; afterwards {after:.3f} s")

        phase("the file manager answered throughout")
        # The server moves to a new port: the next menu reaches it.
        desktop.write_server_files(str(moved.port))
        window.select("gamma.txt")
        window.open_menu("gamma.txt", ["Upload Again"])
        gamma = os.path.join(files, "gamma.txt")
        check("action=menuItems&path=" + urllib.parse.quote(gamma, safe="/") in moved.bodies(),
              f"no menu request at the new port: {moved.bodies()}")
        window.close_menu()
        phase("the menu of the moved server is shown")
        # Selections are the user's business: not in the log unless asked for.
        check("Got files from context" not in desktop.nautilus_log(),
              "the selected paths went to the log")
    finally:
        for each in (server, silent, moved):
            each.stop()


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    module, bundle, folder = argv[1:4]
    if os.geteuid() != 0:
        print("skipped: covering the extension folder takes root", file=sys.stderr)
        return SKIPPED
    # A test runner that gives up on the test still gets the processes ended.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl")
    root = tempfile.mkdtemp(prefix="mistrane-nautilus-")
    processes = Processes()
    desktop = Desktop(root, processes)
    try:
        install_privately(module, bundle, folder, root)
        run(desktop)
        print("passed")
        return 0
    except Failure as failure:
        print("FAILED: " + str(failure), file=sys.stderr)
        try:
            print("menu items on screen: " + repr(Window(desktop).menu_items()), file=sys.stderr)
            print("Nautilus's log:\n" + desktop.nautilus_log(), file=sys.stderr)
        except Exception:
            pass
        return 1
    finally:
        processes.end_all()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
