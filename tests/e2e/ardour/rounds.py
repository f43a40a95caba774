#!/usr/bin/env python3
"""Manual check, not part of the test command: VARELLO's editor in Ardour's own plug-in windows.

A fresh session with three tracks carrying VARELLO (VST3, LV2, VST3) runs in Ardour's GUI on a
display of our own. Each round opens the three editors from the mixer strips with a double-click,
waits until each window shows the page, then closes them one after another with real clicks on
openbox's close button. After every round: is Ardour still running, did its log get an X error or
a crash, how many helper processes does it have.

    python3 tests/e2e/ardour/rounds.py [--rounds 30] [--gdb] [--lsp] [--bundles DIR]
                                       [--plugins VST3,LV2,VST3] [--pss SECONDS]

--bundles  the folder holding VST3/ and LV2/ with VARELLO's bundles (default: the build's
           Release folder).
--plugins  VARELLO's format on each track, in the order they are opened.
--pss      before the first open and after each open, waits SECONDS and prints the PSS of Ardour
           plus all its descendants (the helper and WebKit's processes among them).

--gdb  runs Ardour under gdb (batch, --sync) for a backtrace should it die.
--lsp  the same rounds with LSP Compressor Stereo (LV2) on all three tracks, to try the script
       out on a plug-in other than ours; its page check is then skipped.
Exit status 0 only if every round ran and Ardour's log stayed clean.
"""

import argparse
import random
import sys
import time
from pathlib import Path

import ardourlab as lab


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=30)
    ap.add_argument("--display", default=":77")
    ap.add_argument("--home", default="/tmp/ardour-home")
    ap.add_argument("--work", default="/tmp/ardour-rounds")
    ap.add_argument("--shot", default="/tmp/ardour-shots/editor.png")
    ap.add_argument("--gdb", action="store_true")
    ap.add_argument("--lsp", action="store_true")
    ap.add_argument("--bundles", help="folder with VST3/ and LV2/ in it; the build's by default")
    ap.add_argument("--plugins", default="VST3,LV2,VST3", help="VARELLO's format per track")
    ap.add_argument("--pss", type=float, default=None, metavar="SECONDS")
    args = ap.parse_args()

    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    if args.lsp:
        bundles, plugins = [], [(lab.LSP_COMPRESSOR, "LV2")] * 3
    else:
        bundles = list(lab.bundle_paths(args.bundles))
        plugins = [("VARELLO", kind.strip()) for kind in args.plugins.split(",")]
        print("bundles " + ", ".join(map(str, bundles)))
    home = lab.prepare_home(args.home, bundles)
    session, tracks = lab.make_session(home, work / "rounds", plugins)
    print(f"session {session}: " + ", ".join(f"{t} ({k})" for t, (_, k) in zip(tracks, plugins)))

    display = lab.Display(args.display, log_dir=work)
    ardour = lab.Ardour(display, home, session, work / "ardour.log", gdb=args.gdb)
    times = {"first": [], "again": []}
    done, step, trouble, bad = 0, "start-up", None, []
    try:
        mixer = lab.Mixer(display, ardour, tracks)
        print("plug-in entries in the mixer at", mixer.spots)
        windows = [None] * len(tracks)

        def pss(what):
            time.sleep(args.pss)
            members, _ = lab.family(ardour.pid, display.name)
            print(f"  PSS {what}: {lab.pss_kib(members) / 1024.0:.1f} MiB over {len(members)} processes", flush=True)

        if args.pss is not None:
            pss("with no plug-in window opened yet")

        for round_no in range(1, args.rounds + 1):
            opened = []
            for i in range(len(tracks)):
                step = f"opening {tracks[i]}"
                wid, took = mixer.open(i, page=not args.lsp)
                if args.lsp and windows[i] is None:
                    mixer.dismiss_lsp_greeting()
                times["again" if windows[i] else "first"].append(took)
                if windows[i] and windows[i] != wid:
                    print(f"  {tracks[i]} came back in a new window {wid:#x} (was {windows[i]:#x})")
                windows[i] = wid
                opened.append(f"{took:.2f}")
                if args.pss is not None:
                    pss(f"with {i + 1} open, the last {tracks[i]}")
                if round_no == 1 and i == 0:
                    display.save_png(*display.geometry(display.frame(wid))[:4], args.shot)
            time.sleep(1.0)
            for i in range(len(tracks)):
                step = f"closing {tracks[i]}"
                t0 = time.monotonic()
                mixer.close(windows[i])
                time.sleep(max(0.0, random.uniform(1.0, 1.5) - (time.monotonic() - t0)))
            fresh = ardour.new_bad_lines()
            bad += [(round_no, line) for line in fresh]
            counts = lab.helper_counts(ardour.pid, display.name)
            done = round_no
            print(f"round {round_no:2d}: opened in {', '.join(opened)} s; Ardour alive: {ardour.alive()}; "
                  f"X error/crash lines: {len(fresh)}; " + ", ".join(f"{k} {v}" for k, v in counts.items()),
                  flush=True)
            if not ardour.alive():
                raise lab.Died("after the round")
    except lab.Died as died:
        trouble = f"Ardour went away in round {done + 1}, {step}: {died}"
    except lab.Stuck as stuck:
        trouble = f"round {done + 1}, {step}: {stuck} (screen then: {work / 'stuck.png'})"
        display.save_png(0, 0, 1920, 1080, work / "stuck.png")
    finally:
        alive = ardour.alive()
        ardour.stop()
        bad += [(done + 1, line) for line in ardour.new_bad_lines()]
        print()
        print(f"rounds done: {done} of {args.rounds}")
        print(f"Ardour alive at the end: {alive}")
        if trouble:
            print(f"trouble: {trouble}")
        print(f"X error / crash lines in Ardour's log: {len(bad)}")
        for round_no, line in bad[:20]:
            print(f"  round {round_no}: {line.strip()}")
        print(f"double-click to page, first opens: {lab.spread(times['first'])}")
        print(f"double-click to page, reopens:     {lab.spread(times['again'])}")
        print(f"Ardour's log: {ardour.log_path}; screenshot: {args.shot}")
        display.close()
    return 0 if done == args.rounds and not bad and not trouble else 1


if __name__ == "__main__":
    sys.exit(main())
