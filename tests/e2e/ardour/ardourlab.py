"""What rounds.py and cpu.py share: a private home and session for Ardour, a display of our own,
Ardour started on it, and the few X and /proc look-ups the checks need.

Only the standard library; xdotool, xwininfo and ImageMagick's import are run as programs.
"""

import os
import re
import shutil
import signal
import subprocess
import time
from pathlib import Path

ARDOUR_LIB = Path("/usr/lib/ardour7")
VST3_SCANNER = ARDOUR_LIB / "ardour-vst3-scanner"
REPO = Path(__file__).resolve().parents[3]
BUILT_BUNDLES = REPO / "build/VARELLO_artefacts/Release"


def bundle_paths(folder=None):
    """VARELLO's VST3 and LV2 bundles in a folder laid out as the build leaves them (VST3/ and
    LV2/ in it); the build's own folder when none is given."""
    folder = Path(folder) if folder else BUILT_BUNDLES
    return folder / "VST3/VARELLO.vst3", folder / "LV2/VARELLO.lv2"


LSP_COMPRESSOR = "http://lsp-plug.in/plugins/lv2/compressor_stereo"

# What Ardour prints when the X connection or GTK gives up, and what a crash leaves behind.
# GTK names the failed request by number only: 15 is X_QueryTree.
BAD_LINES = re.compile(r"BadWindow|X Error|X Window System error|X_QueryTree|request_code|Gdk-ERROR|"
                       r"unexpectedly destroyed|Segmentation|SIGSEGV|segfault|Aborted|core dumped")

# The editor page: its ground and its pink accent (the same colours the C++ end-to-end checks use).
PAGE_GROUND = (0x2D, 0x2D, 0x2D)
PAGE_PINK = (0xD4, 0x53, 0x7E)

HELPERS = ("varello-webview", "WebKitWebProcess", "WebKitNetworkProcess")


# ---------------------------------------------------------------- home and session

def _config_xml(device):
    # Engine state as Ardour's Audio/MIDI Setup stores it: the Dummy backend, started without
    # asking. A new home also needs .a7, or the first-run wizard comes up instead.
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="{device}" input-device="" output-device=""
               sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0"
               lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
"""


# Main window over the whole screen, mixer list hidden, so the strips sit at the left edge and the
# plug-in windows can be put to the right of them.
_INSTANT_XML = """<?xml version="1.0" encoding="UTF-8"?>
<instant>
  <Main x="0" y="0" w="1920" h="1050" current-tab="editor"/>
  <Mixer show-mixer-list="0" narrow-strips="0" monitor-section-visible="0" foldback-strip-visible="0" show-vca-pane="0"/>
</instant>
"""


def ardour_env(home, display=None):
    env = dict(os.environ, HOME=str(home))
    env["LD_LIBRARY_PATH"] = str(ARDOUR_LIB) + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    if display:
        env["DISPLAY"] = display
    for key in ("ARDOUR_DATA_PATH", "ARDOUR_CONFIG_PATH", "ARDOUR_DLL_PATH"):
        env.pop(key, None)
    return env


def prepare_home(home, bundles, device="Sine Sweep Swell"):
    """A fresh HOME for Ardour: its config, and the given bundles copied in as a user would."""
    home = Path(home)
    marker = home / ".made-by-ardourlab"
    if home.exists():
        # Only a home this script made is wiped, never one given by mistake.
        if not marker.exists():
            raise SystemExit(f"{home} exists and was not made by these scripts: give another --home")
        shutil.rmtree(home)
    config = home / ".config/ardour7"
    config.mkdir(parents=True)
    marker.touch()
    (config / ".a7").touch()
    (config / "config").write_text(_config_xml(device))
    (config / "instant.xml").write_text(_INSTANT_XML)
    for bundle in bundles:
        bundle = Path(bundle)
        if not bundle.is_dir():
            raise SystemExit(f"missing bundle {bundle} (is the build finished?)")
        folder = home / (".vst3" if bundle.suffix == ".vst3" else ".lv2")
        folder.mkdir(exist_ok=True)
        subprocess.run(["cp", "-a", str(bundle), str(folder)], check=True)
    for vst3 in sorted((home / ".vst3").glob("*.vst3")):
        # Scanned up front, so the GUI finds it in the cache and does not scan at start-up.
        scan = subprocess.run([str(VST3_SCANNER), "-f", str(vst3)], env=ardour_env(home),
                              capture_output=True, text=True, timeout=300)
        if scan.returncode != 0:
            raise SystemExit(f"VST3 scan of {vst3} failed:\n{scan.stdout}{scan.stderr}")
    return home


_SESSION_LUA = """
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_device_name({device})
AudioEngine:set_sample_rate(48000)
AudioEngine:set_buffer_size(1024)
local s = create_session({folder}, {name}, 48000)
assert(s, "could not create the session")
for _, want in ipairs({{ {plugins} }}) do
  local tl = s:new_audio_track(2, 2, nil, 1, want[3], ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  local t = tl:front()
  local p = ARDOUR.LuaAPI.new_plugin(s, want[1], want[2], "")
  assert(not p:isnil(), "no plug-in " .. want[1])
  t:add_processor_by_index(p, 0, nil, true)
  -- blue strips, so the only reddish boxes in the mixer are the plug-ins
  t:presentation_info_ptr():set_color(0x3060a0ff)
  t:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  print("TRACK|" .. t:name() .. "|" .. p:name())
end
ARDOUR.LuaAPI.usleep(300000)
s:save_state("", false, false, false, false, false)
close_session()
"""


def _lua_str(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def make_session(home, folder, plugins, device="Sine Sweep Swell"):
    """A new session, one stereo track per (plug-in name or URI, "VST3" | "LV2"), monitoring its
    input. Returns the .ardour file and the track names in order."""
    folder = Path(folder)
    if folder.exists():
        shutil.rmtree(folder)
    # tracks named after the plug-in's format and place: "VST3 1", "LV2 2", ...
    listed = ", ".join(f"{{ {_lua_str(n)}, ARDOUR.PluginType.{kind}, {_lua_str(f'{kind} {i + 1}')} }}"
                       for i, (n, kind) in enumerate(plugins))
    script = folder.parent / (folder.name + "-make.lua")
    script.write_text(_SESSION_LUA.format(device=_lua_str(device), folder=_lua_str(str(folder)),
                                          name=_lua_str(folder.name), plugins=listed))
    made = subprocess.run(["ardour7-lua", str(script)], env=ardour_env(home), capture_output=True,
                          text=True, timeout=300)
    tracks = [line.split("|")[1] for line in made.stdout.splitlines() if line.startswith("TRACK|")]
    session = folder / (folder.name + ".ardour")
    if len(tracks) != len(plugins) or not session.exists():
        raise SystemExit(f"session not made ({made.returncode}):\n{made.stdout}\n{made.stderr}")
    return session, tracks


# ---------------------------------------------------------------- display and Ardour

class Display:
    """Xvfb plus openbox on a display of our own."""

    def __init__(self, display=":77", size="1920x1080x24", log_dir="/tmp"):
        self.name = display
        self.env = dict(os.environ, DISPLAY=display)
        if subprocess.run(["xdpyinfo"], env=self.env, capture_output=True).returncode == 0:
            raise SystemExit(f"display {display} is already in use")
        self.xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", size, "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=open(Path(log_dir) / "xvfb.log", "w"))
        self.wm = None
        try:
            wait_for(lambda: subprocess.run(["xdpyinfo"], env=self.env, capture_output=True).returncode == 0,
                     30, "Xvfb did not come up")
            # openbox now and then exits at once with status 1 and not a word on a fresh Xvfb;
            # started again it stays
            for _ in range(5):
                self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=open(Path(log_dir) / "openbox.log", "a"))
                if wait_for(lambda: self.wm.poll() is not None or "_NET_SUPPORTING_WM_CHECK(WINDOW)"
                            in self.x("xprop", "-root"), 30, f"openbox did not start (log {log_dir}/openbox.log)"):
                    if self.wm.poll() is None:
                        break
            else:
                raise Stuck(f"openbox kept exiting (status {self.wm.returncode})")
        except BaseException:
            self.close()
            raise

    def x(self, *cmd, check=False):
        """Runs an X client program against this display; its stdout."""
        done = subprocess.run(list(cmd), env=self.env, capture_output=True, text=True, timeout=30)
        if check and done.returncode != 0:
            raise RuntimeError(f"{cmd}: {done.stderr.strip()}")
        return done.stdout

    def close(self):
        for p in (self.wm, self.xvfb):
            if p is not None and p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()

    # windows ---------------------------------------------------------------

    def visible(self, title_regex):
        return [int(w) for w in self.x("xdotool", "search", "--onlyvisible", "--name", title_regex).split()]

    def geometry(self, wid):
        """(x, y, w, h, viewable) of a window, x and y on the screen; None once it is gone."""
        info = self.x("xwininfo", "-id", str(wid))
        if "Absolute upper-left X" not in info:
            return None
        num = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        return (num("Absolute upper-left X"), num("Absolute upper-left Y"), num("Width"), num("Height"),
                "IsViewable" in info)

    def frame(self, wid):
        """The window openbox put around a client: the child of the root that holds it."""
        while True:
            tree = self.x("xwininfo", "-children", "-id", str(wid))
            parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree)
            if parent is None or "(the root window)" in tree.split("Parent window id:")[1].splitlines()[0]:
                return wid
            wid = int(parent.group(1), 16)

    def click(self, x, y, double=False):
        extra = ["--repeat", "2", "--delay", "80"] if double else []
        self.x("xdotool", "mousemove", "--sync", str(x), str(y), "click", *extra, "1", check=True)

    def close_by_title_bar(self, wid):
        """A real click on openbox's close button: the X at the top right of the frame's title bar
        (Clearlooks theme: 20 px title bar, the button's middle 11 px in from the right edge)."""
        fx, fy, fw, _, _ = self.geometry(self.frame(wid))
        self.click(fx + fw - 11, fy + 10)

    def grab(self, x, y, w, h):
        """The screen's pixels in a rectangle, as (width, height, RGB bytes)."""
        ppm = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                              "-depth", "8", "ppm:-"], env=self.env, capture_output=True, timeout=30).stdout
        return parse_ppm(ppm)

    def save_png(self, x, y, w, h, path):
        Path(path).parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", str(path)],
                       env=self.env, check=True, timeout=30)


def parse_ppm(data):
    if not data.startswith(b"P6"):
        return 0, 0, b""
    fields, pos = [], 2
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(int(data[pos:end]))
        pos = end
    w, h, _ = fields
    return w, h, data[pos + 1:pos + 1 + w * h * 3]


def page_look(w, h, rgb):
    """Shares of the page's ground and pink among every other pixel, and whether that is the page."""
    def near(p, c, tol):
        return abs(p[0] - c[0]) <= tol and abs(p[1] - c[1]) <= tol and abs(p[2] - c[2]) <= tol

    sampled = ground = pink = 0
    for y in range(0, h, 2):
        row = y * w * 3
        for x in range(0, w, 2):
            i = row + x * 3
            p = rgb[i:i + 3]
            if len(p) < 3:
                continue
            sampled += 1
            ground += near(p, PAGE_GROUND, 3)
            pink += near(p, PAGE_PINK, 12)
    ground, pink = ground / max(1, sampled), pink / max(1, sampled)
    return ground >= 0.30 and pink >= 0.006, ground, pink


def plugin_boxes(w, h, rgb):
    """Where the mixer strips' plug-in entries are: the reddish boxes of Ardour's dark theme
    (pre-fader processor fill, a gradient from about (118,55,55) down to (89,41,41)).
    Returns their centres left to right."""
    def reddish(p):
        r, g, b = p
        return 75 <= r <= 135 and 30 <= g <= 70 and abs(g - b) <= 8 and r >= 1.8 * g

    # Per row, runs of reddish pixels at least 40 px long. The rows with the name and the LED in
    # them break into short runs and drop out; a box grows across such gaps of up to 10 rows.
    boxes = []  # [x0, x1, y0, y1]
    for y in range(h):
        runs, base = [], y * w * 3
        for x in range(w):
            if reddish(rgb[base + 3 * x: base + 3 * x + 3]):
                if runs and x - runs[-1][1] <= 2:
                    runs[-1][1] = x
                else:
                    runs.append([x, x])
        for x0, x1 in (r for r in runs if r[1] - r[0] >= 40):
            for box in boxes:
                if y - box[3] <= 10 and x0 <= box[1] and x1 >= box[0]:
                    box[0], box[1], box[3] = min(box[0], x0), max(box[1], x1), y
                    break
            else:
                boxes.append([x0, x1, y, y])
    boxes = [b for b in boxes if 8 <= b[3] - b[2] + 1 <= 30]
    return sorted(((b[0] + b[1]) // 2, (b[2] + b[3]) // 2) for b in boxes)


class Died(Exception):
    """Ardour went away while we waited for something."""


# What the ardour launcher script sets before it execs the real binary.
LAUNCHER_ENV = {"GTK_PATH": "/etc/ardour7:/usr/lib/ardour7", "LD_LIBRARY_PATH": "/usr/lib/ardour7",
                "ARDOUR_DATA_PATH": "/usr/share/ardour7", "ARDOUR_CONFIG_PATH": "/etc/ardour7",
                "ARDOUR_DLL_PATH": "/usr/lib/ardour7", "UBUNTU_MENUPROXY": "", "ARDOUR_SELF": "ardour",
                "VAMP_PATH": "/usr/lib/ardour7/vamp"}
ARDOUR_BINARY = "/usr/lib/ardour7/ardour-7.3.0~ds0"


class Ardour:
    """Ardour's GUI on a Display, its stdout and stderr in a log file.

    With gdb=True the real binary runs under gdb in batch mode, X requests synchronous (--sync) so
    an X error is raised by the call that caused it, and a backtrace is taken where GTK's error
    handler calls exit()."""

    def __init__(self, display, home, session, log_path, gdb=False):
        self.display = display
        self.log_path = Path(log_path)
        self.log = open(self.log_path, "w")
        env = dict(display.env, HOME=str(home))
        if gdb:
            env.update(LAUNCHER_ENV)
            cmd = ["gdb", "-batch", "-ex", "set pagination off", "-ex", "break -qualified exit", "-ex", "run",
                   "-ex", "bt", "-ex", "info threads", "-ex", "kill",
                   "--args", ARDOUR_BINARY, "--sync", "--no-announcements", str(session)]
        else:
            # the launcher script sets Ardour's paths and execs the real binary, so this pid is Ardour's
            cmd = ["ardour", "--no-announcements", str(session)]
        self.proc = subprocess.Popen(cmd, env=env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        self.pid = self.proc.pid
        if gdb:
            def inferior():
                kids = [p for p, row in processes().items() if row[0] == self.proc.pid and row[1].startswith("ardour")]
                return kids[0] if kids else None
            self.pid = wait_for(inferior, 60, "gdb did not start Ardour")
        self.title = f"^{re.escape(Path(session).stem)} - Ardour"
        self.seen = 0

    def alive(self):
        if self.proc.poll() is not None:
            return False
        try:
            stat = Path(f"/proc/{self.pid}/stat").read_text()
        except OSError:
            return False
        return stat[stat.rindex(")") + 2] not in "ZX"

    def wait(self, probe, timeout, failure, interval=0.1):
        """wait_for, but gives up with Died as soon as Ardour is gone."""
        def checked():
            if not self.alive():
                raise Died(failure)
            return probe()
        return wait_for(checked, timeout, failure, interval)

    def wait_main_window(self, timeout=120):
        def up():
            if not self.alive():
                raise SystemExit(f"Ardour exited ({self.proc.returncode}) before its window came up; log {self.log_path}")
            stray = self.display.visible("^Audio/MIDI Setup$")
            if stray:
                raise SystemExit("Ardour asks for an audio engine: the Dummy backend did not start on its own")
            return self.display.visible(self.title)
        return wait_for(up, timeout, "Ardour's editor window did not appear")[0]

    def new_bad_lines(self):
        """Lines that arrived in the log since the last call and look like an X error or a crash."""
        text = self.log_path.read_text(errors="replace")
        fresh, self.seen = text[self.seen:], len(text)
        return [line for line in fresh.splitlines() if BAD_LINES.search(line)]

    def stop(self, grace=15):
        """Ends Ardour (and gdb, if it runs under it). Ardour does not leave on SIGTERM with a
        session open, so it gets SIGKILL; gdb first gets `grace` seconds to finish its backtrace."""
        if self.pid != self.proc.pid:
            try:
                self.proc.wait(0.1 if self.alive() else grace)
            except subprocess.TimeoutExpired:
                pass
        for pid in (self.pid, self.proc.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.proc.wait(10)
        self.log.close()


class Mixer:
    """Ardour's mixer, shown as a user would (Alt+M), and the plug-in windows opened from its
    strips by double-clicking each track's plug-in entry."""

    def __init__(self, display, ardour, tracks):
        self.display, self.ardour, self.tracks = display, ardour, tracks
        main = ardour.wait_main_window()
        mx, my, mw, mh, _ = display.geometry(main)
        last_key = [0.0]

        def entries():
            found = plugin_boxes(*display.grab(mx, my, min(mw, 900), mh))
            if len(found) == len(tracks):
                return found
            if time.monotonic() - last_key[0] > 5:
                # a key sent while the session is still loading is lost; Alt+M again later
                display.x("xdotool", "windowactivate", "--sync", str(main))
                display.x("xdotool", "key", "alt+m")
                last_key[0] = time.monotonic()
            return None

        self.spots = [(mx + x, my + y) for x, y in ardour.wait(entries, 60, "the mixer did not show the plug-ins")]
        # each plug-in window to the right of the strips, its title bar below the one before
        self.slots = [(max(x for x, _ in self.spots) + 120 + 40 * i, 30 + 70 * i) for i in range(len(tracks))]

    def shows_page(self, wid):
        where = self.display.geometry(wid)
        return bool(where and where[4] and page_look(*self.display.grab(*where[:4]))[0])

    def open(self, i, page=True):
        """Double-clicks track i's plug-in entry; its window id and the seconds until the window
        is up (page=False) or shows VARELLO's page (page=True)."""
        t0 = time.monotonic()
        self.display.click(*self.spots[i], double=True)
        title = f"^{self.tracks[i]}: "
        wid = self.ardour.wait(lambda: self.display.visible(title), 20, "no plug-in window")[0]
        if self.display.geometry(self.display.frame(wid))[:2] != self.slots[i]:
            self.display.x("xdotool", "windowmove", "--sync", str(wid), *map(str, self.slots[i]))
        if page:
            self.ardour.wait(lambda: self.shows_page(wid), 30, "the window never showed the page", interval=0.05)
        return wid, time.monotonic() - t0

    def close(self, wid):
        """A click on the window's close button, then waits until the window is unmapped."""
        self.display.close_by_title_bar(wid)
        self.ardour.wait(lambda: not (self.display.geometry(wid) or [0] * 5)[4], 5,
                         "the window stayed after the click on its close button")

    def dismiss_lsp_greeting(self, timeout=10):
        """LSP greets a new version once, in a window of its own over the mixer."""
        try:
            note = wait_for(lambda: self.display.visible("^Update notification"), timeout, "")[0]
        except Stuck:
            return
        self.display.x("xdotool", "windowactivate", "--sync", str(note))
        self.display.close_by_title_bar(note)

    def moving(self, wid, seconds=1.0):
        """Share of the window's pixels that changed over `seconds`: meters and needles at work."""
        where = self.display.geometry(wid)[:4]
        _, _, before = self.display.grab(*where)
        time.sleep(seconds)
        _, _, after = self.display.grab(*where)
        n = min(len(before), len(after)) // 3
        changed = sum(1 for k in range(0, n * 3, 3) if before[k:k + 3] != after[k:k + 3])
        return changed / max(1, n)


# ---------------------------------------------------------------- /proc

def processes():
    """pid -> (ppid, name, utime + stime in ticks) for every process we can read."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
            argv0 = Path(f"/proc/{entry}/cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        name = os.path.basename(argv0) or comm
        found[int(entry)] = (int(fields[1]), name, int(fields[11]) + int(fields[12]))
    return found


def _display_of(pid):
    try:
        env = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
    except OSError:
        return None
    return next((e[8:].decode() for e in env if e.startswith(b"DISPLAY=")), None)


def family(root, display, table=None):
    """The pids of root and all its descendants, plus any of our helpers on root's display that
    were handed to another parent (they still belong to the plug-in). Other work on this machine
    may run helpers of its own on other displays; those are left out."""
    table = table if table is not None else processes()
    members, todo = set(), [root]
    while todo:
        pid = todo.pop()
        if pid in table and pid not in members:
            members.add(pid)
            todo.extend(p for p, row in table.items() if row[0] == pid)
    strays = {p for p, row in table.items() if row[1] in HELPERS and p not in members and _display_of(p) == display}
    return members | strays, table


def helper_counts(root, display):
    members, table = family(root, display)
    return {name: sum(1 for p in members if table[p][1] == name) for name in HELPERS}


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
                    break
        except OSError:
            pass
    return total


# ---------------------------------------------------------------- small things

class Stuck(Exception):
    """Something we waited for did not happen in time."""


def wait_for(probe, timeout, failure, interval=0.1):
    """Polls probe until it returns something true; that value. Raises Stuck(failure) on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Stuck(failure)
        time.sleep(interval)


def spread(values):
    if not values:
        return "none"
    v = sorted(values)
    mid = v[len(v) // 2] if len(v) % 2 else (v[len(v) // 2 - 1] + v[len(v) // 2]) / 2
    return f"min {v[0]:.2f} s, median {mid:.2f} s, max {v[-1]:.2f} s (n={len(v)})"
