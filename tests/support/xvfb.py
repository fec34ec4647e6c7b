#!/usr/bin/python3
"""An X display of a test's or a benchmark's own: the one way the C++ tests, the Python tests
and the benchmarks start Xvfb.

Xvfb picks a free display number itself and tells it through a descriptor (-displayfd), so runs
side by side never meet on one display; its screen is 1280x800 at 24 bits and it listens on no
TCP port. With a window manager, openbox manages the display's windows, and the display is
handed out only once openbox has named itself on the root window: a window mapped before that
is never focused. Xvfb and openbox each lead a process group of their own.

From Python:

    display = xvfb.start(window_manager=True)   # display.name is ":N"; raises when Xvfb fails
    ...
    display.stop()

From a shell or another language:

    xvfb.py [--window-manager] -- COMMAND...   runs COMMAND with DISPLAY set, exits with its status
    xvfb.py [--window-manager] --serve         prints "DISPLAY XVFB_PID" and keeps the display
                                               until its standard input closes
"""

import os
import select
import signal
import subprocess
import sys
import time

SCREEN = "1280x800x24"


class Display:
    """A running Xvfb, and openbox on it when one was asked for."""

    def __init__(self, name, xvfb, manager=None):
        self.name = name
        self.xvfb = xvfb
        self.manager = manager

    @property
    def processes(self):
        """What runs for the display, in the order started."""
        return [process for process in (self.xvfb, self.manager) if process is not None]

    def stop(self):
        """Ends the window manager, then the server (a stopped server is let go on first)."""
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                if process is self.xvfb:
                    process.send_signal(signal.SIGCONT)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def _read_display_number(reader, seconds):
    number = b""
    deadline = time.monotonic() + seconds
    while b"\n" not in number:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([reader], [], [], left)[0]:
            break
        chunk = os.read(reader, 16)
        if not chunk:
            break
        number += chunk
    return number.decode(errors="replace").strip()


def _managed(env):
    found = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True, text=True)
    return "window id" in found.stdout


def start(window_manager=False, env=None):
    """Starts Xvfb (and openbox with `window_manager`) in `env` (this process's by default)."""
    env = dict(os.environ if env is None else env)
    reader, writer = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", SCREEN, "-nolisten", "tcp"],
                            env=env, pass_fds=[writer], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(writer)
    number = _read_display_number(reader, 20)
    os.close(reader)
    display = Display(":" + number, xvfb)
    if not number:
        display.stop()
        raise RuntimeError("Xvfb did not start")
    if window_manager:
        env["DISPLAY"] = display.name
        display.manager = subprocess.Popen(["openbox"], env=env, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                           start_new_session=True)
        deadline = time.monotonic() + 20
        while not _managed(env):
            if time.monotonic() > deadline or display.manager.poll() is not None:
                display.stop()
                raise RuntimeError("openbox did not start on " + display.name)
            time.sleep(0.05)
    return display


def main(arguments):
    window_manager = "--window-manager" in arguments
    if "--serve" in arguments:
        display = start(window_manager)
        print(display.name, display.xvfb.pid, flush=True)
        try:
            sys.stdin.buffer.read()
        finally:
            display.stop()
        return 0
    if "--" not in arguments or arguments.index("--") == len(arguments) - 1:
        sys.exit(__doc__.split("From a shell", 1)[1].split("\n", 1)[1].rstrip())
    command = arguments[arguments.index("--") + 1:]
    display = start(window_manager)
    try:
        return subprocess.run(command, env=dict(os.environ, DISPLAY=display.name)).returncode
    finally:
        display.stop()


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except RuntimeError as failure:
        sys.exit("xvfb.py: %s" % failure)
