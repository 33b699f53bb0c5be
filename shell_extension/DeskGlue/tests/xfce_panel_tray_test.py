#!/usr/bin/env python3
"""The server's status-bar item in the tray of xfce4-panel, the real panel,
under an X server and on a session bus of the test's own.

The item registers with the panel's own StatusNotifierWatcher under the
application's name, its menu shows the key equivalent as a shortcut, and the
panel's "clicked" event on its menu item reaches executeAction. The panel
and every other process are ended by their pids. Exit status 77 when a
program is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from real_programs import (Checks, Processes, eventually, jvm_arguments, jvm_command,
                           jvm_environment, missing_program, start_bus, start_x_server)

# One panel holding the tray alone: no first-start dialog, no other plugins.
PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""
WATCHER = ["-d", "org.kde.StatusNotifierWatcher", "-o", "/StatusNotifierWatcher"]


def desktop_home(scratch):
    """The folders the panel and its settings daemon read, with the panel's settings."""
    settings = os.path.join(scratch, "config", "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(settings)
    with open(os.path.join(settings, "xfce4-panel.xml"), "w") as config:
        config.write(PANEL_CONFIG)
    runtime = os.path.join(scratch, "runtime")
    os.makedirs(runtime, mode=0o700)
    return {"HOME": scratch, "XDG_CONFIG_HOME": os.path.join(scratch, "config"),
            "XDG_CACHE_HOME": os.path.join(scratch, "cache"), "XDG_RUNTIME_DIR": runtime,
            # No accessibility bus and no virtual file system daemon: the bus
            # would start them, and they would outlive the test.
            "NO_AT_BRIDGE": "1", "GTK_A11Y": "none", "GIO_USE_VFS": "local"}


def gdbus(environment, *arguments):
    return subprocess.run(["gdbus", "call", "--session", *arguments], env=environment,
                          capture_output=True, text=True).stdout


def main():
    args = jvm_arguments(__doc__).parse_args()
    missing = missing_program("xfce4-panel", "Xvfb", "dbus-daemon", "gdbus")
    if missing:
        print(f"no {missing} here")
        return 77
    checks = Checks()
    processes = Processes()
    scratch = tempfile.mkdtemp(prefix="xfce-panel-tray-")
    try:
        # The bus starts the panel's settings daemon, which must see the settings.
        environment = dict(os.environ, **desktop_home(scratch))
        environment["DISPLAY"] = start_x_server(processes)
        environment["DBUS_SESSION_BUS_ADDRESS"] = start_bus(processes, "session", scratch,
                                                            environment)
        processes.start(["xfce4-panel", "--disable-wm-check"], env=environment,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["gdbus", "wait", "--session", "--timeout", "30",
                        "org.kde.StatusNotifierWatcher"], env=environment, check=True)

        tray = processes.start(
            jvm_command(args, "com.vantry.test.PanelTray"), env=jvm_environment(args, environment),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        prefix = f"org.kde.StatusNotifierItem-{tray.pid}-"

        def registered():
            reply = gdbus(environment, *WATCHER, "-m", "org.freedesktop.DBus.Properties.Get",
                          "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")
            return re.search(re.escape(prefix) + r"\d+", reply)

        item = eventually(registered, seconds=30)
        checks.equal(True, bool(item), "the item registered with the panel's watcher")
        if item:
            item = item.group(0)
            identity = gdbus(environment, "-d", item, "-o", "/StatusNotifierItem", "-m",
                             "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem",
                             "Id")
            checks.equal("(<'Pelloran'>,)", identity.strip(), "the item's Id")
            layout = gdbus(environment, "-d", item, "-o", "/MenuBar", "-m",
                           "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "@as []")
            quit_item = re.search(r"\((\d+), \{'label': <'Quit'>, 'shortcut': "
                                  r"<\[\['Control', 'q'\]\]>\}", layout)
            checks.equal(True, bool(quit_item), "Quit with its shortcut in " + layout)
            if quit_item:
                gdbus(environment, "-d", item, "-o", "/MenuBar", "-m", "com.canonical.dbusmenu.Event",
                      quit_item.group(1), "clicked", "<0>", "0")
                lines = []
                while tray.poll() is None or not lines:
                    line = tray.stdout.readline()
                    if not line:
                        break
                    lines.append(line)
                chosen = [line.strip() for line in lines if line.startswith("chosen")]
                checks.equal(["chosen [7]"], chosen, "the choice that reached executeAction")
    finally:
        processes.end_all()
        shutil.rmtree(scratch, ignore_errors=True)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
