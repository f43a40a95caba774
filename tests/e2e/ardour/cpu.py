#!/usr/bin/env python3
"""Manual check, not part of the test command: what VARELLO's open editor costs in Ardour, next to
LSP Compressor Stereo's window.

One session, two tracks: VARELLO (VST3) and LSP Compressor Stereo (LV2), both monitoring the Dummy
backend's "Sine Sweep Swell" input, so the meters move. For each repeat, three windows of
--seconds each: (a) no plug-in window open, (b) only VARELLO's, (c) only LSP's. CPU is the
utime + stime of Ardour and all its descendants (the helper and its WebKit processes among them)
over the window, in % of one core; PSS is summed over the same processes at the window's end.

    python3 tests/e2e/ardour/cpu.py [--repeats 3] [--seconds 20] [--bundles DIR]

--bundles  the folder holding VST3/VARELLO.vst3 (default: the build's Release folder).

The figures are printed only; nothing here passes or fails on them.
"""

import argparse
import os
import statistics
import sys
import time
from pathlib import Path

import ardourlab as lab

TICKS = os.sysconf("SC_CLK_TCK")


def measure(ardour, display, seconds):
    """CPU % of one core and PSS (MiB) of Ardour plus descendants over `seconds`."""
    before = lab.family(ardour.pid, display.name)
    ticks0 = {p: before[1][p][2] for p in before[0]}
    t0 = time.monotonic()
    time.sleep(seconds)
    members, table = lab.family(ardour.pid, display.name)
    elapsed = time.monotonic() - t0
    # a process that started during the window counts from zero; one that ended is lost (rare here)
    used = sum(table[p][2] - ticks0.get(p, 0) for p in members)
    names = sorted(table[p][1] for p in members if p != ardour.pid)
    return 100.0 * used / TICKS / elapsed, lab.pss_kib(members) / 1024.0, names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=20.0)
    ap.add_argument("--settle", type=float, default=3.0, help="seconds after opening or closing, before measuring")
    ap.add_argument("--display", default=":78")
    ap.add_argument("--home", default="/tmp/ardour-home-cpu")
    ap.add_argument("--work", default="/tmp/ardour-cpu")
    ap.add_argument("--bundles", help="folder with VST3/ and LV2/ in it; the build's by default")
    args = ap.parse_args()

    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    vst3, _ = lab.bundle_paths(args.bundles)
    print(f"bundle {vst3}")
    home = lab.prepare_home(args.home, [vst3])
    session, tracks = lab.make_session(home, work / "cpu", [("VARELLO", "VST3"), (lab.LSP_COMPRESSOR, "LV2")])
    display = lab.Display(args.display, log_dir=work)
    ardour = lab.Ardour(display, home, session, work / "ardour.log")
    rows = []
    try:
        mixer = lab.Mixer(display, ardour, tracks)
        # open each once first: LSP's one-time greeting goes, and every later (b) and (c) is a reopen
        for i, page in ((0, True), (1, False)):
            wid, _ = mixer.open(i, page=page)
            if i == 1:
                mixer.dismiss_lsp_greeting()
            mixer.close(wid)

        for rep in range(1, args.repeats + 1):
            for label, track in (("a", None), ("b", 0), ("c", 1)):
                wid, moving = None, 0.0
                if track is not None:
                    wid, _ = mixer.open(track, page=(track == 0))
                time.sleep(args.settle)
                if wid:
                    moving = mixer.moving(wid)
                cpu, pss, names = measure(ardour, display, args.seconds)
                if wid:
                    mixer.close(wid)
                    time.sleep(args.settle)
                rows.append((rep, label, cpu, pss, moving))
                helpers = {n: names.count(n) for n in sorted(set(names))}
                print(f"repeat {rep} ({label}): CPU {cpu:6.1f} % of one core, PSS {pss:7.1f} MiB"
                      + (f", {moving * 100:.1f} % of the window's pixels changed in 1 s" if wid else "")
                      + f"; processes besides Ardour: {helpers or 'none'}", flush=True)
                if not ardour.alive():
                    raise lab.Died("during the measurement")
    finally:
        alive = ardour.alive()
        ardour.stop()
        display.close()

    print()
    print("what is open                 CPU % (each repeat)       mean   PSS MiB (each repeat)")
    names = {"a": "(a) no plug-in window", "b": "(b) VARELLO's window", "c": "(c) LSP's window"}
    mean = {}
    for label in "abc":
        cpu = [r[2] for r in rows if r[1] == label]
        pss = [r[3] for r in rows if r[1] == label]
        mean[label] = statistics.mean(cpu)
        print(f"{names[label]:28s} {' '.join(f'{c:6.1f}' for c in cpu):24s} {mean[label]:6.1f}   "
              + " ".join(f"{p:7.1f}" for p in pss))
    for label in "bc":
        steps = [b[2] - a[2] for a, b in zip((r for r in rows if r[1] == "a"), (r for r in rows if r[1] == label))]
        print(f"{label} - a, per repeat: " + ", ".join(f"{d:+.1f}" for d in steps) + f" (mean {statistics.mean(steps):+.1f}) % of one core")
    print(f"Ardour alive at the end: {alive}; log {ardour.log_path}; bad lines: {ardour.new_bad_lines() or 'none'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
