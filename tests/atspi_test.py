#!/usr/bin/python3
"""The real program on a real AT-SPI bus, read by a client of the bus as a screen reader reads it.

Run inside a D-Bus session of its own (dbus-run-session); it starts the accessibility bus and
its registry (at-spi2-core), an Xvfb display with a window manager, and the program with a
status.json it rewrites. It checks the roles, names, texts and states a screen reader finds;
that every change of the heading reaches the bus once as an announcement Orca speaks without
a key press (an announcement event from Qt 6.8 on, a shown notification before), the attention
state with its message, after the focus moved to "Close status"; that the elapsed line sends
nothing; and that Return presses "Close status" once it is shown.

    dbus-run-session -- /usr/bin/python3 tests/atspi_test.py PROGRAM
    dbus-run-session -- /usr/bin/python3 tests/atspi_test.py PROGRAM hi hi_IN.UTF-8   # in a language
"""

import atexit
import collections
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# A runtime directory of this run's own, before anything of AT-SPI's is loaded: the
# accessibility bus makes its socket there, so that runs side by side (ctest -j) never meet on
# one socket in the home directory.
_runtime = tempfile.mkdtemp(prefix="orvandale-atspi-")
os.environ["XDG_RUNTIME_DIR"] = _runtime
atexit.register(shutil.rmtree, _runtime, True)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import xvfb  # noqa: E402
import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

PROGRAM = sys.argv[1]
TITLE = "Updating Orvandale to 4.2"
ELLIPSIS = "\u2026"
LONG = 30  # seconds: ample for anything that is waited for, on a loaded machine

failures = []
passes = 0


def check(condition, what):
    global passes
    if condition:
        passes += 1
    else:
        failures.append(what)
        print("FAILED:", what, flush=True)
    return condition


def wait_for(condition, seconds=LONG):
    """Runs the main loop (which delivers the bus's events) until condition() holds."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        if not context.iteration(False):
            time.sleep(0.01)
    return True


def write_status(directory, status):
    temporary = os.path.join(directory, "status.json.tmp")
    with open(temporary, "w") as file:
        json.dump(status, file)
    os.rename(temporary, os.path.join(directory, "status.json"))


def end(started, directory):
    """Ends what a run started, the last started first, with what those that lead a process
    group of their own started in turn, and removes its exchange directory."""
    for process in reversed(started):
        if process.poll() is None:
            try:
                leads_group = os.getpgid(process.pid) == process.pid
            except ProcessLookupError:
                leads_group = False
            if leads_group:
                os.killpg(process.pid, signal.SIGKILL)
            else:
                process.kill()
            process.wait()
    shutil.rmtree(directory, ignore_errors=True)


def start_bus():
    """The accessibility bus's launcher, in a process group of its own: the bus's daemon and the
    registry it starts outlive the launcher otherwise, one more with every run."""
    return subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)


def start_display():
    """An Xvfb display of our own, with openbox managing its windows: what runs for it."""
    display = xvfb.start(window_manager=True)
    os.environ["DISPLAY"] = display.name
    return display.processes


# One event of the bus. Roles are compared as roles: their names differ between AT-SPI releases
# ("push button" became "button").
Event = collections.namedtuple("Event", "kind detail role name description data")

# How urgently an announcement asks to be spoken (AT-SPI's live-region politeness).
POLITE, ASSERTIVE = 1, 2


class Events:
    """The bus's events, as a screen reader's listener receives them."""

    TYPES = ["object:state-changed", "object:property-change", "object:text-changed", "focus:",
             "object:children-changed", "window:activate", "object:announcement"]

    def __init__(self):
        self.seen = []
        for kind in self.TYPES:
            pyatspi.Registry.registerEventListener(self.on_event, kind)

    def on_event(self, event):
        try:
            source = event.source
            entry = Event(event.type, event.detail1, source.getRole(), source.name or "", source.description or "",
                          event.any_data if isinstance(event.any_data, str) else None)
        except Exception:  # the source went away before it could be read
            return
        self.seen.append(entry)

    def announcements(self):
        """What the program asked a screen reader to say, in order, with where it is in seen: an
        announcement (its text and politeness) or a notification shown (its name and description)."""
        said = []
        for index, event in enumerate(self.seen):
            if event.kind == "object:announcement":
                said.append((index, ("announcement", event.data, event.detail)))
            elif (event.kind == "object:state-changed:showing" and event.detail == 1
                  and event.role == pyatspi.ROLE_NOTIFICATION):
                said.append((index, ("notification", event.name, event.description)))
        return said

    def told(self, heading, message=""):
        """Where the heading (with the message that follows it) was announced: an announcement of
        both, polite for a heading alone and assertive with a message (Qt 6.8 on), or a
        notification named by the heading and described by the message; None if it was not."""
        forms = {("announcement", heading + ". " + message if message else heading, ASSERTIVE if message else POLITE),
                 ("notification", heading, message)}
        return next((index for index, said in self.announcements() if said in forms), None)


def find(root, predicate):
    if predicate(root):
        return root
    for child in root:
        if child is not None:
            found = find(child, predicate)
            if found is not None:
                return found
    return None


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "OrvandaleUpdateProgress":
            return app
    return None


def text_of(accessible):
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


def states_of(accessible):
    accessible.clearCache()
    return {pyatspi.stateToString(state) for state in accessible.getState().getStates()}


def elements(frame):
    """The window's elements by what they are, as a screen reader tells them apart."""
    def by_role(role, name=None):
        return find(frame, lambda a: a.getRole() == role and (name is None or a.name == name))
    labels = [child for child in _all(frame) if child.getRole() == pyatspi.ROLE_LABEL]
    return {
        "heading": by_role(pyatspi.ROLE_HEADING),
        "detail": next((label for label in labels if label.name), None),
        "elapsed": next((label for label in labels if not label.name), None),
        "spinner": by_role(pyatspi.ROLE_PROGRESS_BAR),
        "button": by_role(pyatspi.ROLE_PUSH_BUTTON, "Close status"),
    }


def _all(root):
    for child in root:
        if child is not None:
            yield child
            yield from _all(child)


def start_program(directory, phase, variables, output):
    """The program on a fresh update in `directory` at `phase`, on the test's display with its
    accessibility on, with `variables` in its environment (and no LC_ALL over them)."""
    with open(os.path.join(directory, "session.json"), "w") as file:
        json.dump({"version": "4.2", "parentPid": os.getpid(), "startedAt": int(time.time() * 1000)}, file)
    write_status(directory, {"phase": phase})
    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", **variables)
    if variables:
        environment.pop("LC_ALL", None)
    return subprocess.Popen([PROGRAM, directory], env=environment, stdout=output, stderr=output)


def main():
    started = []
    directory = tempfile.mkdtemp()
    try:
        started.append(start_bus())
        started += start_display()
        events = Events()

        program = start_program(directory, "preparing", {}, subprocess.PIPE)
        started.append(program)

        frame = None

        def window_found():
            nonlocal frame
            app = application()
            frame = app and find(app, lambda a: a.getRole() == pyatspi.ROLE_FRAME and a.name == TITLE)
            return frame is not None
        if not check(wait_for(window_found), "the status window appears on the accessibility bus"):
            return
        check(frame.description == "Status of the Orvandale update", "the window is described as the update's status")

        # Preparing: every element with its role, name, text and states.
        shown = elements(frame)
        for name, element in shown.items():
            check(element is not None, "the window holds its %s" % name)
        if None in shown.values():
            return
        check(text_of(shown["heading"]) == "Preparing update" + ELLIPSIS, "the heading's text is readable")
        check(shown["detail"].name == text_of(shown["detail"])
              == "Closing Orvandale safely. Your shows and settings will be kept.", "the detail reads as a label")
        check(wait_for(lambda: re.fullmatch(r"Elapsed: \d+m \d+s", text_of(shown["elapsed"])) is not None),
              "the elapsed line is readable through the Text interface")
        check(shown["spinner"].name == "Update progress", "the spinner is named for what it shows")
        check({"busy", "indeterminate", "showing"} <= states_of(shown["spinner"]), "the turning spinner is busy")
        check("showing" not in states_of(shown["button"]), "the hidden button is not shown")

        # A progress phase: its heading is announced, without its detail.
        write_status(directory, {"phase": "installing"})
        check(wait_for(lambda: events.told("Installing update" + ELLIPSIS) is not None),
              "the installing heading is announced: %s" % events.announcements())

        # The window is up, and told of as it came up (Qt 6.11 with AT-SPI 2.62 tells of every
        # element then, a "defunct" state among it). From here on the elapsed line moves on
        # every second and tells nobody.
        settled = len(events.seen)
        ticked = text_of(shown["elapsed"])
        check(wait_for(lambda: text_of(shown["elapsed"]) != ticked), "the elapsed line moves on")

        # The attention state: announced with its message, after the button took the focus.
        message = "Disk full. Free 2 GB and try again."
        write_status(directory, {"phase": "error", "message": message})
        check(wait_for(lambda: events.told("Update needs attention", message) is not None),
              "the attention heading is announced with its message: %s" % events.announcements())
        # Orca speaks the focus move as it comes; an announcement after it is not cut off by it.
        focus = [i for i, e in enumerate(events.seen) if e.kind == "object:state-changed:focused" and e.detail == 1
                 and e.role == pyatspi.ROLE_PUSH_BUTTON]
        alert = events.told("Update needs attention", message)
        check(focus and alert is not None and focus[0] < alert,
              "the button took the focus before the announcement: %s" % events.seen[-12:])
        check(len(events.announcements()) == 2, "each heading change is announced once: %s" % events.announcements())
        check({"focused", "is default", "showing"} <= states_of(shown["button"]),
              "the shown button is focused and the default button")
        check("busy" not in states_of(shown["spinner"]), "the stopped spinner is not busy")

        # The elapsed line has moved on since the window was up, and sent nothing of its own.
        from_labels = [e for e in events.seen[settled:] if e.role == pyatspi.ROLE_LABEL and not e.name]
        check(from_labels == [], "the elapsed line sends no event: %s" % from_labels[:3])

        # Return presses the focused default button, which ends the program.
        subprocess.run(["xdotool", "key", "Return"], check=False)
        try:
            status = program.wait(LONG)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 0, "Return on \"Close status\" ends the program (exit status %s)" % status)
        if status is not None:
            output, errors = program.communicate()
            check(output + errors == b"", "the program printed nothing")
    finally:
        end(started, directory)


# An updater's message in each language the attention state is checked in, as an updater in
# that language writes it: Hindi, Thai (no full stops, a space between phrases) and Persian.
MESSAGES = {
    "hi": "डिस्क भर गई है। दो जीबी स्थान खाली करें और फिर से प्रयास करें।",
    "th": "ดิสก์เต็ม โปรดเพิ่มพื้นที่ว่างสองกิกะไบต์แล้วลองอีกครั้ง",
    "fa": "دیسک پر است. دو گیگابایت فضا آزاد کنید و دوباره امتحان کنید.",
}


def main_in_language(language, locale):
    """The program on a desktop in `language`: the attention heading, from the program's own
    catalogue, is announced with the updater's message in that language, whole."""
    import gettext
    texts = gettext.translation("orvandale-update-progress", languages=[language],
                                localedir=os.path.join(os.path.dirname(PROGRAM), "locale"))
    title = texts.gettext("Updating Orvandale to {version}").replace("{version}", "4.2")
    heading = texts.gettext("Update needs attention")
    message = MESSAGES[language]
    started = []
    directory = tempfile.mkdtemp()
    try:
        started.append(start_bus())
        started += start_display()
        events = Events()
        program = start_program(directory, "installing", {"LANG": locale, "LANGUAGE": language},
                                subprocess.DEVNULL)
        started.append(program)

        def window_found():
            app = application()
            return app is not None and find(app, lambda a: a.getRole() == pyatspi.ROLE_FRAME and a.name == title)
        if not check(wait_for(window_found), "the window appears titled in %s: %s" % (language, title)):
            return
        write_status(directory, {"phase": "error", "message": message})
        check(wait_for(lambda: events.told(heading, message) is not None),
              "the attention heading is announced in %s with its message: %s" % (language, events.announcements()))
    finally:
        end(started, directory)


if __name__ == "__main__":
    if len(sys.argv) > 3:
        main_in_language(sys.argv[2], sys.argv[3])
    else:
        main()
    print("%d passed, %d failed" % (passes, len(failures)))
    sys.exit(1 if failures else 0)
