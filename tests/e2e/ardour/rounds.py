#!/usr/bin/env python3
"""Manual check, not part of the test command: VARELLO's editor in Ardour's own plug-in windows.

A fresh session with three tracks carrying VARELLO (VST3, LV2, VST3) runs in Ardour's GUI on a
display of our own. Each round opens the three editors from the mixer strips with a double-click,
waits until each window shows the page, then closes them one after another with real clicks on
openbox's close button. After every round: is Ardour still running, did its log get an X error or
a crash, how many helper processes are there.

    python3 tests/e2e/ardour/rounds.py [--rounds 30] [--lsp]

--lsp runs the same rounds with LSP Compressor Stereo (LV2) on all three tracks, to try the
script out on a plug-in other than ours; its page check is then skipped.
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
    ap.add_argument("--lsp", action="store_true", help="LSP Compressor Stereo instead of VARELLO")
    args = ap.parse_args()

    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    if args.lsp:
        bundles, plugins = [], [(lab.LSP_COMPRESSOR, "LV2")] * 3
    else:
        bundles = [lab.VARELLO_VST3, lab.VARELLO_LV2]
        plugins = [("VARELLO", "VST3"), ("VARELLO", "LV2"), ("VARELLO", "VST3")]
    home = lab.prepare_home(args.home, bundles)
    session, tracks = lab.make_session(home, work / "rounds", plugins)
    print(f"session {session}: " + ", ".join(f"{t} ({k})" for t, (_, k) in zip(tracks, plugins)))

    display = lab.Display(args.display, log_dir=work)
    ardour = lab.Ardour(display, home, session, work / "ardour.log")
    times = {"first": [], "again": []}
    done, trouble, bad = 0, None, []
    try:
        main_window = ardour.wait_main_window()
        mx, my, mw, mh, _ = display.geometry(main_window)
        strips_w = min(mw, 900)
        last_key = [0.0]

        def boxes():
            found = lab.plugin_boxes(*display.grab(mx, my, strips_w, mh))
            if len(found) == len(tracks):
                return found
            if time.monotonic() - last_key[0] > 5:
                # Alt+M shows the mixer; a key sent while the session is still loading is lost
                display.x("xdotool", "windowactivate", "--sync", str(main_window))
                display.x("xdotool", "key", "alt+m")
                last_key[0] = time.monotonic()
            return None

        spots = [(mx + x, my + y) for x, y in lab.wait_for(boxes, 60, "the mixer did not show the three plug-ins")]
        print("plug-in entries in the mixer at", spots)
        right_of_strips = max(x for x, _ in spots) + 120
        slots = [(right_of_strips + 40 * i, 30 + 70 * i) for i in range(len(tracks))]
        windows = [None] * len(tracks)

        def open_editor(i):
            t0 = time.monotonic()
            display.click(*spots[i], double=True)
            title = f"^{tracks[i]}: "
            wid = lab.wait_for(lambda: display.visible(title), 20, f"no plug-in window for {tracks[i]}")[0]
            fx, fy, _, _, _ = display.geometry(display.frame(wid))
            if (fx, fy) != slots[i]:
                # out of the strips' way, and each title bar below the last one's, as a user would
                display.x("xdotool", "windowmove", "--sync", str(wid), str(slots[i][0]), str(slots[i][1]))
            if args.lsp:
                took = time.monotonic() - t0
                # LSP greets a new version once with a window of its own over the mixer
                try:
                    note = lab.wait_for(lambda: display.visible("^Update notification"), 10, "")[0]
                    display.x("xdotool", "windowactivate", "--sync", str(note))
                    display.close_by_title_bar(note)
                except lab.Stuck:
                    pass
                return wid, took
            def shows_page():
                x, y, w, h, viewable = display.geometry(wid)
                return viewable and lab.page_look(*display.grab(x, y, w, h))[0]
            lab.wait_for(shows_page, 30, f"{tracks[i]}'s window never showed the page", interval=0.05)
            return wid, time.monotonic() - t0

        for round_no in range(1, args.rounds + 1):
            opened = []
            for i in range(len(tracks)):
                wid, took = open_editor(i)
                times["again" if windows[i] else "first"].append(took)
                if windows[i] and windows[i] != wid:
                    print(f"  note: {tracks[i]} got a new window {wid:#x} (was {windows[i]:#x})")
                windows[i] = wid
                opened.append(f"{took:.2f}")
                if round_no == 1 and i == 0:
                    fx, fy, fw, fh, _ = display.geometry(display.frame(wid))
                    display.save_png(fx, fy, fw, fh, args.shot)
            time.sleep(1.0)
            for i in range(len(tracks)):
                t0 = time.monotonic()
                display.close_by_title_bar(windows[i])
                lab.wait_for(lambda: not display.geometry(windows[i])[4], 5,
                             f"{tracks[i]}'s window did not close on the title-bar click")
                time.sleep(max(0.0, random.uniform(1.0, 1.5) - (time.monotonic() - t0)))
            fresh = ardour.new_bad_lines()
            bad += [(round_no, line) for line in fresh]
            counts = lab.helper_counts(ardour.pid, display.name)
            done = round_no
            print(f"round {round_no:2d}: opened in {', '.join(opened)} s; Ardour alive: {ardour.alive()}; "
                  f"X errors/crash lines: {len(fresh)}; " + ", ".join(f"{k} {v}" for k, v in counts.items()),
                  flush=True)
            if not ardour.alive():
                trouble = f"Ardour exited with {ardour.proc.returncode} after round {round_no}"
                break
    except lab.Stuck as stuck:
        trouble = f"round {done + 1}: {stuck} (screen at that moment: {work / 'stuck.png'})"
        display.save_png(0, 0, 1920, 1080, work / "stuck.png")
    finally:
        bad += [(done + 1, line) for line in ardour.new_bad_lines()]
        alive = ardour.alive()
        print()
        print(f"rounds done: {done} of {args.rounds}")
        print(f"Ardour alive at the end: {alive}" + ("" if alive else f" (exit status {ardour.proc.returncode})"))
        if trouble:
            print(f"trouble: {trouble}")
        print(f"X error / crash lines in Ardour's log: {len(bad)}")
        for round_no, line in bad[:20]:
            print(f"  round {round_no}: {line}")
        print(f"double-click to page, first opens: {lab.spread(times['first'])}")
        print(f"double-click to page, reopens:     {lab.spread(times['again'])}")
        print(f"helpers now: {lab.helper_counts(ardour.pid, display.name)}")
        print(f"Ardour's log: {ardour.log_path}; screenshot: {args.shot}")
        ardour.stop()
        display.close()
    return 0 if done == args.rounds and not bad and not trouble else 1


if __name__ == "__main__":
    sys.exit(main())
