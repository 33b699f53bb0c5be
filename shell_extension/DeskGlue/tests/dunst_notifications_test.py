#!/usr/bin/env python3
"""The server's notifications shown by dunst, the real notification server,
under an X server and on a session bus of the test's own.

A notification whose texts hold markup characters is shown with its texts
intact (as dunst's history gives what it showed); the click on it, made with
dunstctl, fetches its callback URL from a local server; the click on one
without a callback URL is logged as an empty click context. Every process is
ended by its pid. Exit status 77 when a program is missing.
"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import xml.etree.ElementTree as ElementTree

from real_programs import (Checks, Processes, eventually, jvm_arguments, jvm_command,
                           jvm_environment, missing_program, start_bus, start_x_server)

TITLE = 'Copied "Tom & Jerry.mp4"'
BODY = 'Copied "Tom & Jerry.mp4" and "<draft>.txt"; a < b && c > d'
EMPTY_CLICK = "Empty click context, skipping"
DUNSTRC = """[global]
markup = full
[urgency_normal]
timeout = 0
"""


class ClickServer(http.server.ThreadingHTTPServer):
    """The server's side of a click: records the paths asked for."""

    def __init__(self):
        self.paths = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(handler):
                self.paths.append(handler.path)
                handler.send_response(200)
                handler.send_header("Content-Length", "2")
                handler.end_headers()
                handler.wfile.write(b"ok")

            def log_message(handler, *_):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()


def applications_folder(scratch):
    """The server's application bundle, with the framework that registration loads."""
    contents = os.path.join(scratch, "Applications", "Pelloran.app", "Contents")
    os.makedirs(os.path.join(contents, "Frameworks", "Growl.framework"))
    with open(os.path.join(contents, "Info.plist"), "w") as plist:
        plist.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>\n'
                    "<key>CFBundleIdentifier</key><string>com.vantry.Pelloran</string>\n"
                    "</dict></plist>\n")
    with open(os.path.join(contents, "Frameworks", "Growl.framework", "Growl"), "w") as code:
        code.write("framework code")
    return os.path.join(scratch, "Applications")


def shown_text(markup):
    """The text that Pango shows for dunst's markup; None when it is not markup."""
    try:
        return "".join(ElementTree.fromstring(f"<markup>{markup}</markup>").itertext())
    except ElementTree.ParseError:
        return None


def history(environment):
    """dunst's history: each shown notification's summary and the markup it showed."""
    reply = subprocess.run(["dunstctl", "history"], env=environment, check=True,
                           capture_output=True, text=True).stdout
    return {entry["summary"]["data"]: entry["message"]["data"]
            for entry in json.loads(reply)["data"][0]}


def main():
    args = jvm_arguments(__doc__).parse_args()
    missing = missing_program("dunst", "dunstctl", "Xvfb", "dbus-daemon", "gdbus")
    if missing:
        print(f"no {missing} here")
        return 77
    checks = Checks()
    processes = Processes()
    scratch = tempfile.mkdtemp(prefix="dunst-notifications-")
    clicks = ClickServer()
    try:
        environment = dict(os.environ, DISPLAY=start_x_server(processes),
                           DBUS_SESSION_BUS_ADDRESS=start_bus(processes, "session", scratch))
        dunstrc = os.path.join(scratch, "dunstrc")
        with open(dunstrc, "w") as config:
            config.write(DUNSTRC)
        processes.start(["dunst", "-config", dunstrc], env=environment,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["gdbus", "wait", "--session", "--timeout", "20",
                        "org.freedesktop.Notifications"], env=environment, check=True)

        log_path = os.path.join(scratch, "jvm.log")
        with open(log_path, "w") as log:
            server = processes.start(
                jvm_command(args, "com.vantry.test.PostedNotifications"),
                env=jvm_environment(args, dict(
                    environment, PELLORAN_APPLICATIONS_DIR=applications_folder(scratch))),
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                encoding="utf-8", stderr=log)

        def post(title, body, url):
            server.stdin.write(f"{title}\t{body}\t{url}\n")
            server.stdin.flush()
            # -Xcheck:jni writes warnings there too.
            while "posted" not in server.stdout.readline():
                pass

        def click_shown():
            subprocess.run(["dunstctl", "action", "0"], env=environment, check=True)

        url = f"http://127.0.0.1:{clicks.server_address[1]}/clicked?id=7"
        post(TITLE, BODY, url)
        click_shown()
        checks.equal(True, bool(eventually(lambda: clicks.paths)), "the click reached the server")
        subprocess.run(["dunstctl", "close-all"], env=environment, check=True)

        post("No link", "d", "")
        click_shown()
        def read_log():
            with open(log_path) as log:
                return log.read()
        checks.equal(True, eventually(lambda: EMPTY_CLICK in read_log()), "logged: " + read_log())
        subprocess.run(["dunstctl", "close-all"], env=environment, check=True)

        checks.equal(["/clicked?id=7"], clicks.paths, "the callback URL, fetched once")
        checks.equal(1, read_log().count(EMPTY_CLICK), "one empty click: " + read_log())
        shown = history(environment)
        checks.equal(True, TITLE in shown, f"the summary as given, in {shown}")
        checks.equal(f"{TITLE}\n{BODY}", shown_text(shown.get(TITLE, "")), "the texts shown")
        server.stdin.close()
        server.wait(timeout=30)
    finally:
        processes.end_all()
        clicks.shutdown()
        shutil.rmtree(scratch, ignore_errors=True)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
