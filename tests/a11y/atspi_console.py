#!/usr/bin/python3
"""The console as a screen reader and UI automation see it (AT-SPI).

Each case starts a virtual X server (Xvfb) of its own, an accessibility bus
in a D-Bus session of its own, and qrx-console on the simulated line at
address 1. Then:
  reading   1600x1000: Tab to "运 行" and press Enter; the readings "实时测量
            通道0..7", "状态信息" and "通讯次数" are read through AT-SPI's Text
            interface by their accessible names, and the count goes up; every
            control has a name, and "通信参数" is read by its own name.
            The labels whose text changes ("日期时间", "报警计数") are read by
            their names with their texts.
  small     1024x768: the window lies on the screen and scrolls to every
            control; "趋势图", "通讯监视", "总览" and "报警记录", each opened
            with its button, lie on the screen, and Esc closes each; the
            messages of "总览" and "报警记录" are read by their names.
  scaled    1920x1080 at QT_SCALE_FACTOR=2 (960x540): the same.

Usage: atspi_console.py QRX_CONSOLE [case ...]
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CASES = {
    "reading": {"screen": "1600x1000", "scale": None},
    "small": {"screen": "1024x768", "scale": None},
    "scaled": {"screen": "1920x1080", "scale": "2"},
}
# Roles of the controls a user works or reads.
CONTROL_ROLES = None  # filled once pyatspi is imported


def fail(message):
    raise AssertionError(message)


def pump_events():
    """Hands the events that have come over the bus to their listeners."""
    try:
        from gi.repository import GLib
    except ImportError:
        return
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(what, probe, timeout=30.0, step=0.2):
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        pump_events()
        try:
            last = probe()
        except Exception as error:  # the bus may not have the tree yet
            last = error
        else:
            if last:
                return last
        time.sleep(step)
    fail("%s: gave up waiting (last: %r)" % (what, last))


def start_xvfb(screen):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen + "x24",
         "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                xvfb.kill()
                fail("Xvfb did not start")
            number += chunk
    return xvfb, ":" + number.decode().strip()


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# ---------------------------------------------------------------- in the session

def walk(node, depth=0):
    yield node
    if depth > 40:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def find_app(pyatspi, pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None:
            continue
        try:
            if app.get_process_id() == pid and app.childCount > 0:
                return app
        except Exception:
            continue
    return None


def by_name(nodes, name, roles=None):
    found = [n for n in nodes if n.name == name and (roles is None or n.getRole() in roles)]
    if not found:
        fail("no accessible object named %r" % name)
    return found[0]


def text_of(node):
    if "Text" not in node.get_interfaces():
        fail("%r offers no Text interface (only %s)" % (node.name, node.get_interfaces()))
    text = node.queryText()
    whole = text.getText(0, -1)
    if text.characterCount != len(whole):
        fail("%r: %d characters counted, %d read" % (node.name, text.characterCount, len(whole)))
    return whole


def xdotool(display, *args):
    return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display),
                          check=True, capture_output=True, text=True).stdout


def window_geometry(display, pid):
    ids = wait_for("the console's X window",
                   lambda: xdotool(display, "search", "--onlyvisible", "--pid", str(pid),
                                   "--name", "QRX5600").split())
    out = xdotool(display, "getwindowgeometry", "--shell", ids[0])
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return ids[0], {k: int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")}


def check_names(pyatspi, nodes):
    unnamed = []
    for n in nodes:
        role = n.getRole()
        if role not in CONTROL_ROLES:
            continue
        parent = n.parent
        # The edit field and the list inside a combo box are read through it.
        if parent is not None and parent.getRole() == pyatspi.ROLE_COMBO_BOX:
            continue
        if not n.name:
            unnamed.append("%s in %s" % (n.getRoleName(), parent.name if parent else "?"))
    if unnamed:
        fail("controls without an accessible name: %s" % ", ".join(unnamed))
    panels = [n for n in nodes if n.getRole() in (pyatspi.ROLE_PANEL, pyatspi.ROLE_GROUPING)
              and n.name == "通信参数"]
    if not panels:
        fail('the group "通信参数" is not read by its own name')


def case_reading(pyatspi, app, pid, display):
    nodes = list(walk(app))
    fields = (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)
    boxes = {name: by_name(nodes, name, fields) for name in
             ["实时测量 通道%d" % n for n in range(8)] + ["状态信息", "通讯次数", "出错次数",
                                                          "发送命令", "接收命令", "硬地址"]}
    run = by_name(nodes, "运行", (pyatspi.ROLE_PUSH_BUTTON,))
    # The line's setup is opened and saved by buttons a screen reader names.
    for name in ("打开线路设置", "保存线路设置"):
        by_name(nodes, name, (pyatspi.ROLE_PUSH_BUTTON,))
    # Nothing polled yet.
    if text_of(boxes["通讯次数"]) not in ("", "0"):
        fail("replies counted before Run: %r" % text_of(boxes["通讯次数"]))

    # What a screen reader hears: each new text of a box, as a text field's.
    heard = []

    def listener(event):
        try:
            heard.append((event.type, event.source.name, event.any_data))
        except Exception:
            pass
    pyatspi.Registry.registerEventListener(listener, "object:text-changed")
    time.sleep(0.5)
    pump_events()

    # The keyboard alone: Tab to "运 行", then Enter.
    window, _ = window_geometry(display, pid)
    xdotool(display, "windowfocus", "--sync", window)
    for _ in range(200):
        if run.getState().contains(pyatspi.STATE_FOCUSED):
            break
        xdotool(display, "key", "Tab")
        time.sleep(0.05)
    else:
        fail('Tab never reached "运 行"')
    xdotool(display, "key", "Return")

    count = wait_for('"通讯次数" counting', lambda: (text_of(boxes["通讯次数"]) or "0") != "0")
    first = int(count)
    readings = wait_for("the readings", lambda: all(
        re.fullmatch(r"-?\d+", text_of(boxes["实时测量 通道%d" % n])) for n in range(8)))
    del readings
    for n in range(8):
        print("实时测量 通道%d: %s" % (n, text_of(boxes["实时测量 通道%d" % n])))
    status = text_of(boxes["状态信息"])
    if not status:
        fail('"状态信息" reads empty')
    print("状态信息:", status)
    if not re.fullmatch(r"[0-9A-F]+", text_of(boxes["发送命令"]).replace(" ", "")):
        fail('"发送命令" reads %r' % text_of(boxes["发送命令"]))
    later = wait_for('"通讯次数" going on counting',
                     lambda: int(text_of(boxes["通讯次数"])) > first + 2 and text_of(boxes["通讯次数"]))
    print("通讯次数: %d, then %s" % (first, later))
    wait_for('"通讯次数" announcing its new counts', lambda: any(
        kind.startswith("object:text-changed:insert") and name == "通讯次数" and str(data) == later
        for kind, name, data in heard) or any(
        kind.startswith("object:text-changed:insert") and name == "通讯次数"
        and int(str(data) or 0) > first for kind, name, data in heard))
    wait_for('"实时测量 通道0" announcing its readings', lambda: any(
        kind.startswith("object:text-changed:insert") and name == "实时测量 通道0"
        for kind, name, data in heard))
    pyatspi.Registry.deregisterEventListener(listener, "object:text-changed")
    nodes = list(walk(app))
    check_names(pyatspi, nodes)
    # Labels whose text changes: read by their names, with their texts.
    clock = text_of(by_name(nodes, "日期时间"))
    if not re.fullmatch(r"\d{4}年\d{2}月\d{2}日\s+\d{2}:\d{2}:\d{2}", clock):
        fail('"日期时间" reads %r' % clock)
    counts = text_of(by_name(nodes, "报警计数"))
    if not re.fullmatch(r"报警 \d+  未确认 \d+", counts):
        fail('"报警计数" reads %r' % counts)
    print("日期时间:", clock, "报警计数:", counts)


def check_reachable(pyatspi, app, pid, display, width, height):
    _, geometry = window_geometry(display, pid)
    print("window", geometry, "on", width, "x", height)
    if geometry["X"] < 0 or geometry["Y"] < 0 or \
            geometry["X"] + geometry["WIDTH"] > width or geometry["Y"] + geometry["HEIGHT"] > height:
        fail("the window %r runs past the %dx%d screen" % (geometry, width, height))
    nodes = list(walk(app))
    run = by_name(nodes, "运行", (pyatspi.ROLE_PUSH_BUTTON,))
    # Every control lies on the scrolled page, and the scroll bars reach all of it.
    frame = app.getChildAtIndex(0)
    fx, fy, fw, fh = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    bars = [n for n in nodes if n.getRole() == pyatspi.ROLE_SCROLL_BAR
            and n.getState().contains(pyatspi.STATE_SHOWING)]
    reach = {"across": 0, "down": 0}
    for bar in bars:
        value = bar.queryValue()
        _, _, w, h = bar.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        way = "across" if w > h else "down"
        reach[way] = max(reach[way], int(value.maximumValue - value.minimumValue))
    far_right = far_down = 0
    farthest = {}
    for n in nodes:
        if n.getRole() not in CONTROL_ROLES or n.parent.getRole() == pyatspi.ROLE_COMBO_BOX:
            continue
        if not n.getState().contains(pyatspi.STATE_VISIBLE):
            continue  # hidden, as the scan's progress bar until a scan
        x, y, w, h = n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if w <= 0 or h <= 0:
            continue
        x, y = x - fx, y - fy
        if x + w > far_right:
            far_right, farthest["across"] = x + w, n.name
        if y + h > far_down:
            far_down, farthest["down"] = y + h, n.name
    print("farthest:", farthest)
    print("controls reach %d x %d in a %d x %d window; scroll bars %r" %
          (far_right, far_down, fw, fh, reach))
    if far_right > fw + reach["across"] + 2 or far_down > fh + reach["down"] + 2:
        fail("controls beyond what the window shows or scrolls to")
    del run


# The windows the console opens beside itself: the button's accessible name
# and the window's title.
SIDE_WINDOWS = [("趋势图", "趋势图"), ("通讯监视", "通讯监视"), ("总览", "总览"),
                ("报警记录", "报警记录")]


def visible_window(display, pid, title):
    """The program's shown X window whose title starts with `title` (compared
    here: xdotool's own match of a name does not take Chinese)."""
    env = dict(os.environ, DISPLAY=display)
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", ""],
                         env=env, capture_output=True, text=True).stdout.split()
    for window in ids:
        name = subprocess.run(["xdotool", "getwindowname", window], env=env,
                              capture_output=True, text=True).stdout.strip()
        if name.startswith(title):
            return window
    return None


def press(pyatspi, node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index("Press") if "Press" in names else 0)


def check_side_windows(pyatspi, app, pid, display, width, height):
    for button, title in SIDE_WINDOWS:
        press(pyatspi, by_name(list(walk(app)), button, (pyatspi.ROLE_PUSH_BUTTON,)))
        window = wait_for('the window "%s"' % title, lambda: visible_window(display, pid, title))
        out = xdotool(display, "getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        g = {k: int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")}
        print(title, g)
        if g["X"] < 0 or g["Y"] < 0 or g["X"] + g["WIDTH"] > width or \
                g["Y"] + g["HEIGHT"] > height:
            fail('"%s" %r runs past the %dx%d screen' % (title, g, width, height))
        nodes = list(walk(app))
        if title == "总览":
            message = text_of(by_name(nodes, "总览信息"))
            if "扫描" not in message:
                fail('"总览信息" reads %r' % message)
        if title == "报警记录":
            press(pyatspi, by_name(nodes, "确认所选", (pyatspi.ROLE_PUSH_BUTTON,)))
            wait_for('"报警记录信息" saying what to do', lambda: text_of(
                by_name(list(walk(app)), "报警记录信息")) == "请先选择要确认的报警")
        xdotool(display, "windowfocus", "--sync", window)
        time.sleep(0.3)
        xdotool(display, "key", "Escape")
        wait_for('"%s" closed by Esc' % title,
                 lambda: visible_window(display, pid, title) is None)


def inner(console, name):
    import pyatspi
    global CONTROL_ROLES
    CONTROL_ROLES = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
                     pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY,
                     pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_PROGRESS_BAR,
                     pyatspi.ROLE_TABLE, pyatspi.ROLE_LIST, pyatspi.ROLE_TREE,
                     pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_SLIDER}
    case = CASES[name]
    display = os.environ["DISPLAY"]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               QT_QPA_PLATFORM="xcb")
    env.pop("QT_SCALE_FACTOR", None)
    if case["scale"]:
        env["QT_SCALE_FACTOR"] = case["scale"]
    # The console's own leaks check does not belong here; it is stopped by a signal.
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    console_process = None
    try:
        time.sleep(1.0)
        with tempfile.TemporaryDirectory() as home:
            env["HOME"] = home
            env["XDG_CONFIG_HOME"] = home
            console_process = subprocess.Popen([console, "--port", "sim", "--address", "1"],
                                               env=env, cwd=home)
            app = wait_for("the console on the accessibility bus",
                           lambda: find_app(pyatspi, console_process.pid), timeout=60)
            wait_for("the console's window", lambda: app.childCount > 0 and
                     any(n.name == "运行" for n in walk(app)), timeout=60)
            width, height = (int(v) for v in case["screen"].split("x"))
            if name == "reading":
                case_reading(pyatspi, app, console_process.pid, display)
            else:
                check_reachable(pyatspi, app, console_process.pid, display, width, height)
                check_side_windows(pyatspi, app, console_process.pid, display, width, height)
            if console_process.poll() is not None:
                fail("the console ended by itself (%d)" % console_process.returncode)
    finally:
        if console_process is not None:
            stop(console_process)
        stop(bus)
    print("PASS", name)


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "--inner":
        inner(sys.argv[2], sys.argv[3])
        return 0
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    console = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or list(CASES)
    for tool in ("Xvfb", "dbus-run-session", "xdotool"):
        if shutil.which(tool) is None:
            print("missing: %s (scripts/deps.sh test installs it)" % tool, file=sys.stderr)
            return 1
    failed = []
    for name in names:
        xvfb, display = start_xvfb(CASES[name]["screen"])
        try:
            env = dict(os.environ, DISPLAY=display)
            for key in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY"):
                env.pop(key, None)
            result = subprocess.run(
                ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "--inner",
                 console, name], env=env, timeout=240)
            if result.returncode != 0:
                failed.append(name)
        except subprocess.TimeoutExpired:
            failed.append(name + " (timed out)")
        finally:
            stop(xvfb)
    if failed:
        print("FAIL:", ", ".join(failed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
