#!/usr/bin/python3
"""The real program beside an accessibility service that stops answering.

Run inside a D-Bus session of its own (dbus-run-session), with a scenario: the accessibility
bus's registry or its daemon stopped (SIGSTOP) before the program starts, or right after a
client registered an event listener while the program runs. Each change of status.json must
be published within the fault bound, "complete" must end the program, and Return must press
"Close status" once it is shown; the delays are printed.

    dbus-run-session -- /usr/bin/python3 tests/atspi_fault_test.py PROGRAM SCENARIO
"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_test  # noqa: E402  (its display, status and event helpers)
import pyatspi  # noqa: E402
from gi.repository import Gio, GLib  # noqa: E402

PROGRAM = sys.argv[1]
SCENARIO = sys.argv[2]
# Seconds: the promise is 1 s; the rest is the margin of a loaded machine. A build under the
# sanitizers starts several times slower (ORVANDALE_SLOWDOWN, set by its test preset), where
# the bound still tells the program that goes on from one that waits 25 s or for ever.
BOUND = 1.5 * float(os.environ.get("ORVANDALE_SLOWDOWN", "1"))
SCENARIOS = {
    "registry-before-start": ("registry", "before"),
    "bus-before-start": ("bus", "before"),
    "registry-after-listener": ("registry", "after"),
    "bus-after-listener": ("bus", "after"),
}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, flush=True)
    return condition


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return True


def service_pids():
    """The accessibility bus daemon's and the registry's process ids."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)

    def pid_of(name):
        return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), GLib.VariantType("(u)"),
                             Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    registry = pid_of("org.a11y.atspi.Registry")
    daemon = pid_of("org.freedesktop.DBus")
    bus.close_sync(None)
    return {"registry": registry, "bus": daemon}


def display(directory):
    try:
        with open(os.path.join(directory, "display.json")) as file:
            return json.load(file)
    except (OSError, ValueError):
        return None


def published(directory, status, wanted, what):
    """Writes status and measures how long display.json takes to show what is wanted."""
    written = time.monotonic()
    atspi_test.write_status(directory, status)
    shown = wait_until(lambda: wanted(display(directory)), 60)
    delay = time.monotonic() - written
    print("%s: %s published after %.0f ms" % (SCENARIO, what, delay * 1000), flush=True)
    check(shown and delay < BOUND, "%s is published within %.1f s (%.1f s)" % (what, BOUND, delay))


def ended_by(program, what, act):
    """Does act and measures how long the program takes to end with status 0 after it."""
    acted = time.monotonic()
    act()
    try:
        status = program.wait(60)
    except subprocess.TimeoutExpired:
        status = None
    delay = time.monotonic() - acted
    print("%s: %s ended the program after %.0f ms" % (SCENARIO, what, delay * 1000), flush=True)
    check(status == 0 and delay < BOUND, "%s ends the program within %.1f s (%.1f s, status %s)"
          % (what, BOUND, delay, status))


def main():
    target, when = SCENARIOS[SCENARIO]
    started = []
    stopped = []
    directory = tempfile.mkdtemp()
    try:
        started.append(atspi_test.start_bus())
        started += atspi_test.start_display()
        atspi_test.Events()  # a screen reader's listeners: the registry runs and knows them
        pids = service_pids()

        with open(os.path.join(directory, "session.json"), "w") as file:
            json.dump({"version": "4.2", "parentPid": os.getpid(), "startedAt": int(time.time() * 1000)}, file)
        atspi_test.write_status(directory, {"phase": "preparing"})
        environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")

        if when == "before":
            os.kill(pids[target], signal.SIGSTOP)
            stopped.append(pids[target])
        start = time.monotonic()
        program = subprocess.Popen([PROGRAM, directory], env=environment,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        started.append(program)
        ready = wait_until(lambda: os.path.exists(os.path.join(directory, "ready.json")), 60)
        delay = time.monotonic() - start
        print("%s: ready.json after %.0f ms" % (SCENARIO, delay * 1000), flush=True)
        check(ready and delay < BOUND, "ready.json within %.1f s of the start (%.1f s)" % (BOUND, delay))
        if not ready:
            return

        if when == "after":
            # The program on the bus as a screen reader finds it, then a new listener: the
            # program is held still meanwhile, so that the registry's signal about the
            # listener waits for it and the service stops before the program can ask about it.
            check(atspi_test.wait_for(lambda: atspi_test.application() is not None), "the program is on the bus")
            os.kill(program.pid, signal.SIGSTOP)
            pyatspi.Registry.registerEventListener(lambda event: None, "object:text-changed:insert")
            time.sleep(0.3)
            os.kill(pids[target], signal.SIGSTOP)
            stopped.append(pids[target])
            os.kill(program.pid, signal.SIGCONT)

        published(directory, {"phase": "installing"}, lambda d: d is not None and d["phase"] == "installing",
                  "\"installing\"")
        if when == "before":
            ended_by(program, "\"complete\"", lambda: atspi_test.write_status(directory, {"phase": "complete"}))
            check(os.path.exists(os.path.join(directory, "finished.json")), "finished.json is written")
        else:
            published(directory, {"phase": "error", "message": "Disk full"},
                      lambda d: d is not None and d["phase"] == "error" and d["canClose"], "\"error\"")
            ended_by(program, "Return on \"Close status\"",
                     lambda: subprocess.run(["xdotool", "key", "Return"], check=False))
        if program.poll() is not None:
            output, errors = program.communicate()
            check(output + errors == b"", "the program printed nothing")
    finally:
        for pid in stopped:
            os.kill(pid, signal.SIGCONT)
        atspi_test.end(started, directory)


if __name__ == "__main__":
    main()
    print("%s: %d failed" % (SCENARIO, len(failures)))
    sys.exit(1 if failures else 0)
