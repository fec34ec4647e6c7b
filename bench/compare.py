#!/usr/bin/env python3
"""Measures OrvandaleUpdateProgress beside the floor (bench/floor.cpp: a bare Qt Widgets window
that shows itself, writes a file and quits) and beside `zenity --progress`, on one Xvfb display,
in alternated runs, and prints medians and ratios. Run it through bench/compare, which installs
what is needed and builds the program and the floor first.

--fonts bare measures as on a machine that has only the fonts the project itself installs
(scripts/install-deps): every program then sees a fontconfig configuration that lists only the
files of those packages, whatever else the machine has."""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "support"))
import xvfb  # noqa: E402  (the display the tests start too)

TICKS = os.sysconf("SC_CLK_TCK")


def exchange_directory(phase, parent=None):
    directory = Path(tempfile.mkdtemp(prefix="orvandale-compare-", dir=parent))
    started = int(time.time() * 1000)
    (directory / "session.json").write_text(
        json.dumps({"version": "bench", "parentPid": os.getpid(), "startedAt": started}))
    (directory / "status.json").write_text(json.dumps({"phase": phase}))
    return directory


def wait_child(process):
    """Reaps `process`; its exit status, peak resident memory in KiB and CPU seconds (user and
    system), which a busy machine changes less than it changes the time to exit."""
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, usage.ru_maxrss, usage.ru_utime + usage.ru_stime


def ours_start_to_exit(program, env):
    directory = exchange_directory("complete")
    begin = time.perf_counter()
    process = subprocess.Popen([program, str(directory)], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    status, peak, cpu = wait_child(process)
    seconds = time.perf_counter() - begin
    finished = (directory / "finished.json").read_text() if (directory / "finished.json").exists() else ""
    if status != 0 or finished != '{"phase":"complete"}':
        sys.exit(f"compare: the program ended with {status} and finished.json {finished!r}")
    subprocess.run(["rm", "-rf", str(directory)])
    return seconds, peak, cpu


def zenity_start_to_exit(env):
    # A zenity ended by a signal from outside (a shared machine) is run again, a few times.
    for _ in range(3):
        seconds, peak, status = zenity_once(env)
        if status >= 0:
            break
    if status != 0:
        sys.exit(f"compare: zenity ended with {status}")
    return seconds, peak


def zenity_once(env):
    begin = time.perf_counter()
    process = subprocess.Popen(["zenity", "--progress", "--auto-close"], env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    process.stdin.write(b"100\n")
    process.stdin.close()
    status, peak, _ = wait_child(process)
    return time.perf_counter() - begin, peak, status


def wait_for(path, process, begin, ended):
    """Seconds from `begin` until `path` exists, looked for every half millisecond."""
    while not path.exists():
        if process.poll() is not None:
            sys.exit(f"compare: {ended}")
        time.sleep(0.0005)
    return time.perf_counter() - begin


def floor_start(floor, env, wait_for_file):
    """The floor's start to exit and peak RSS, or with `wait_for_file` its start to the file it
    writes once its window is on screen, watched as ours_start_to_ready watches ready.json."""
    directory = Path(tempfile.mkdtemp(prefix="orvandale-floor-"))
    shown = directory / "shown.json"
    begin = time.perf_counter()
    process = subprocess.Popen([floor, str(shown)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if wait_for_file:
        seconds = wait_for(shown, process, begin, "the floor ended before writing its file")
        process.wait()
        peak, cpu = 0, 0
    else:
        status, peak, cpu = wait_child(process)
        seconds = time.perf_counter() - begin
        if status != 0 or not shown.exists():
            sys.exit(f"compare: the floor ended with {status}")
    subprocess.run(["rm", "-rf", str(directory)])
    return seconds, peak, cpu


# The font packages scripts/install-deps installs: a machine with nothing else is "bare".
BARE_FONT_PACKAGES = ["fonts-dejavu-core", "fonts-wqy-microhei", "fonts-noto-color-emoji"]


def bare_fonts(work):
    """A fontconfig configuration with only the bare machine's font files, its own cache.
    The files are linked into a folder of their own: the packages share folders with others."""
    files = subprocess.run(["dpkg-query", "-L", *BARE_FONT_PACKAGES], capture_output=True, text=True,
                           check=True).stdout.split()
    folder = work / "fonts"
    folder.mkdir()
    for file in files:
        if file.endswith((".ttf", ".ttc", ".otf")) and Path(file).is_file():
            (folder / Path(file).name).symlink_to(file)
    config = work / "fonts.conf"
    config.write_text("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                      f"<fontconfig>\n  <dir>{folder}</dir>\n  <cachedir>{work / 'cache'}</cachedir>\n"
                      "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n</fontconfig>\n")
    return config


def font_count(env):
    listed = subprocess.run(["fc-list"], env=env, capture_output=True, text=True).stdout
    return len(listed.splitlines())


def ours_start_to_ready(program, env):
    directory = exchange_directory("installing")
    begin = time.perf_counter()
    process = subprocess.Popen([program, str(directory)], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = wait_for(directory / "ready.json", process, begin, "the program ended before ready.json")
    # Ended as an update ends it, not killed: a killed client leaves the display server work that
    # would fall into the next run.
    (directory / "status.new").write_text(json.dumps({"phase": "complete"}))
    os.replace(directory / "status.new", directory / "status.json")
    process.wait()
    subprocess.run(["rm", "-rf", str(directory)])
    return seconds


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def peak_resident(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def idle(command, env, seconds, stdin=None, directory=None):
    """CPU seconds over `seconds` of waiting, after two seconds to settle, and peak RSS."""
    process = subprocess.Popen(command, env=env, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2)
    if process.poll() is not None:
        sys.exit(f"compare: {command[0]} ended early")
    before = cpu_seconds(process.pid)
    time.sleep(seconds)
    used = cpu_seconds(process.pid) - before
    peak = peak_resident(process.pid)
    process.kill()
    process.wait()
    if directory:
        subprocess.run(["rm", "-rf", str(directory)])
    return used, peak


def median(values):
    return statistics.median(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", default="build/bench/OrvandaleUpdateProgress")
    parser.add_argument("--floor", default="build/bench/floor")
    parser.add_argument("--fonts", choices=["system", "bare"], default="system",
                        help="the machine's fonts (default), or only those scripts/install-deps installs")
    parser.add_argument("--runs", type=int, default=15, help="alternated start-up runs of each (default 15)")
    parser.add_argument("--idle-runs", type=int, default=3, help="alternated idle runs of each (default 3)")
    parser.add_argument("--idle-seconds", type=float, default=30, help="length of an idle run (default 30)")
    args = parser.parse_args()
    program = str(Path(args.program).resolve())
    floor = str(Path(args.floor).resolve())

    work = Path(tempfile.mkdtemp(prefix="orvandale-compare-"))
    display = xvfb.start()
    env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    if args.fonts == "bare":
        env["FONTCONFIG_FILE"] = str(bare_fonts(work))
    fonts = font_count(env)  # also fills a bare configuration's cache before the first run
    offscreen = dict(env, QT_QPA_PLATFORM="offscreen")
    try:
        # One of each to warm the page cache, not counted.
        ours_start_to_exit(program, env)
        floor_start(floor, env, False)
        zenity_start_to_exit(env)

        ours_exit, zenity_exit, ours_peak, zenity_peak, ready = [], [], [], [], []
        floor_exit, floor_peak, floor_ready, ours_offscreen, floor_offscreen = [], [], [], [], []
        ours_cpu_start, floor_cpu_start = [], []
        for run in range(args.runs):
            # Each run starts with another of the three, so that none always follows the same one.
            order = [0, 1, 2][run % 3:] + [0, 1, 2][:run % 3]
            for which in order:
                if which == 0:
                    seconds, peak, cpu = ours_start_to_exit(program, env)
                    ours_exit.append(seconds)
                    ours_peak.append(peak)
                    ours_cpu_start.append(cpu)
                    ready.append(ours_start_to_ready(program, env))
                    ours_offscreen.append(ours_start_to_exit(program, offscreen)[0])
                elif which == 1:
                    seconds, peak, cpu = floor_start(floor, env, False)
                    floor_exit.append(seconds)
                    floor_peak.append(peak)
                    floor_cpu_start.append(cpu)
                    floor_ready.append(floor_start(floor, env, True)[0])
                    floor_offscreen.append(floor_start(floor, offscreen, False)[0])
                else:
                    seconds, peak = zenity_start_to_exit(env)
                    zenity_exit.append(seconds)
                    zenity_peak.append(peak)

        ours_cpu, zenity_cpu, ours_idle_peak, zenity_idle_peak = [], [], [], []
        for run in range(args.idle_runs):
            order = [0, 1] if run % 2 == 0 else [1, 0]
            for which in order:
                if which == 0:
                    directory = exchange_directory("installing")
                    used, peak = idle([program, str(directory)], env, args.idle_seconds, directory=directory)
                    ours_cpu.append(used)
                    ours_idle_peak.append(peak)
                else:
                    used, peak = idle(["zenity", "--progress", "--pulsate"], env, args.idle_seconds,
                                      stdin=subprocess.PIPE)
                    zenity_cpu.append(used)
                    zenity_idle_peak.append(peak)
    finally:
        display.stop()
        subprocess.run(["rm", "-rf", str(work)])

    def ms(values):
        return f"{median(values) * 1000:7.1f} ms"

    def share(values):
        return median(values) / args.idle_seconds * 100

    ratio_exit = median(ours_exit) / median(zenity_exit)
    cpu_ours, cpu_zenity = share(ours_cpu), share(zenity_cpu)
    peak_ours = max(max(ours_peak), max(ours_idle_peak))
    peak_zenity = max(max(zenity_peak), max(zenity_idle_peak))
    def against_floor(name, ours, floor, target):
        ratio = median(ours) / median(floor)
        print(f"{name:20s} ours {ms(ours)}   floor {ms(floor)}   ratio {ratio:.2f}{target}")

    print(f"machine: {os.cpu_count()} cores, {os.uname().release}; {fonts} fonts ({args.fonts}); "
          f"{args.runs} alternated start-up runs, {args.idle_runs} alternated idle runs of {args.idle_seconds:g} s")
    print("against the floor (medians)")
    against_floor("start to exit", ours_exit, floor_exit, "  (target <= 1.10)")
    against_floor("CPU, start to exit", ours_cpu_start, floor_cpu_start, "  (user and system)")
    against_floor("start to ready.json", ready, floor_ready, "  (the floor: to its file)")
    against_floor("offscreen, to exit", ours_offscreen, floor_offscreen, "")
    print(f"{'peak resident':20s} ours {median(ours_peak) / 1024:6.1f} MiB  floor {median(floor_peak) / 1024:6.1f} MiB  "
          f"ratio {median(ours_peak) / median(floor_peak):.2f}  (target <= 1.05)")
    print("against zenity")
    print(f"start to exit        ours {ms(ours_exit)}   zenity {ms(zenity_exit)}   ratio {ratio_exit:.2f}  (target <= 0.40)")
    print(f"start to ready.json  ours {ms(ready)}                       (target < 100 ms)")
    print(f"idle CPU, spinning   ours {cpu_ours:6.2f} %    zenity {cpu_zenity:6.2f} %    ratio "
          f"{cpu_ours / cpu_zenity if cpu_zenity else float('inf'):.2f}  (targets <= 0.5 %, <= 0.25)")
    print(f"peak resident        ours {peak_ours / 1024:6.1f} MiB  zenity {peak_zenity / 1024:6.1f} MiB  ratio "
          f"{peak_ours / peak_zenity:.2f}  (target <= 0.33)")


if __name__ == "__main__":
    main()
