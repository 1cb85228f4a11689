"""Uses the real application on a virtual X display with a real window
manager (openbox), under a Japanese locale, as a user does: types into the
mail body, inserts a field from the "Fields" palette with the mouse and types
on; minimises the main window and brings it back from the taskbar and by a
second start, checking each time that the palette is mapped again and the
keyboard still reaches the body; then saves the mail through the Save dialog
and reads the body back from the file. A screenshot is left in the build
folder (desktop-palette.png) for a person to look at."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

BUILD = os.environ["PELVANE_BUILD"]
APP = os.path.join(BUILD, "src", "pelvane")
TIMEOUT = 30


def run(display, *args):
    return subprocess.run(list(args), env={"DISPLAY": display, "PATH": os.environ["PATH"]},
                          capture_output=True, text=True, timeout=TIMEOUT).stdout


def wait_for(what, predicate, seconds=TIMEOUT):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def windows(display):
    """{title: window id} of the windows the window manager manages."""
    found = {}
    for line in run(display, "wmctrl", "-l").splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4:
            found[parts[3]] = parts[0]
    return found


def mapped(display, window):
    return "IsViewable" in run(display, "xwininfo", "-id", window)


def iconic(display, window):
    return "Iconic" in run(display, "xprop", "-id", window, "WM_STATE")


def active_title(display):
    return run(display, "xdotool", "getactivewindow", "getwindowname").strip()


def geometry(display, window):
    """Left, top, width and height of a window's client area on the screen."""
    values = {}
    for line in run(display, "xwininfo", "-id", window).splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
            int(values["Height"]))


def main():
    for tool in ("Xvfb", "openbox", "wmctrl", "xdotool", "xwininfo", "xprop", "import"):
        if not shutil.which(tool):
            print(f"{tool} is missing: run scripts/setup", file=sys.stderr)
            return 1
    home = tempfile.mkdtemp(prefix="pelvane-palette-")
    settings = os.path.join(home, "data", "PelvanePersonal")
    os.makedirs(settings)
    # No first-run wizard and no Getting Started: the compose window at once.
    with open(os.path.join(settings, "pelvane.ini"), "w", newline="") as f:
        f.write("[SETUP]\r\nFirstRun=0\r\nStartShortcut=0\r\n")
    document = os.path.join(home, "mail.pvd")

    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp"], pass_fds=[write_fd])
    os.close(write_fd)
    children = [xvfb]
    try:
        display = ":" + os.read(read_fd, 32).decode().strip()
        base = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
        base.pop("XDG_RUNTIME_DIR", None)
        children.append(subprocess.Popen(["openbox", "--sm-disable"], env=base,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for("the window manager",
                 lambda: "window id" in run(display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"))

        app_env = dict(base, LANG="ja_JP.UTF-8", LC_ALL="", QT_QPA_PLATFORM="xcb",
                       XDG_DATA_HOME=os.path.join(home, "data"), TMPDIR=home, QTWEBENGINE_DISABLE_SANDBOX="1")
        app = subprocess.Popen([APP], env=app_env)
        children.append(app)
        wait_for("the main window and the palette",
                 lambda: {"Pelvane Personal", "Fields"} <= set(windows(display)))
        main_window = windows(display)["Pelvane Personal"]
        palette = windows(display)["Fields"]
        wait_for("the palette on the screen", lambda: mapped(display, palette))
        wait_for("the main window active", lambda: active_title(display) == "Pelvane Personal")

        # The body editor fills the middle of the window.
        left, top, width, height = geometry(display, main_window)
        run(display, "xdotool", "mousemove", str(left + width // 2), str(top + height // 2), "click", "1")
        run(display, "xdotool", "type", "--delay", "20", "Dear ")
        # The palette's second button, "Name" (buttons are 32 high from the top).
        p_left, p_top, p_width, _ = geometry(display, palette)
        run(display, "xdotool", "mousemove", str(p_left + p_width // 2), str(p_top + 32 + 16), "click", "1")
        run(display, "xdotool", "type", "--delay", "20", "x")
        if active_title(display) != "Pelvane Personal":
            print("after a click on the palette the active window is", active_title(display), file=sys.stderr)
            return 1

        # Minimised, and back from the taskbar (an activation request).
        run(display, "xdotool", "windowminimize", main_window)
        wait_for("the main window minimised", lambda: iconic(display, main_window))
        wait_for("the palette hidden with it", lambda: not mapped(display, palette))
        run(display, "wmctrl", "-i", "-a", main_window)
        wait_for("the main window restored", lambda: not iconic(display, main_window) and
                 mapped(display, main_window))
        wait_for("the palette back", lambda: mapped(display, palette))
        wait_for("the main window active", lambda: active_title(display) == "Pelvane Personal")
        run(display, "xdotool", "type", "--delay", "20", "y")

        # Minimised, and brought back by a second start.
        run(display, "xdotool", "windowminimize", main_window)
        wait_for("the main window minimised", lambda: iconic(display, main_window))
        second = subprocess.run([APP], env=app_env, timeout=TIMEOUT)
        if second.returncode != 1:
            print("the second start ended with", second.returncode, file=sys.stderr)
            return 1
        wait_for("the main window restored by the second start", lambda: not iconic(display, main_window) and
                 mapped(display, main_window))
        wait_for("the palette back", lambda: mapped(display, palette))
        wait_for("the main window active", lambda: active_title(display) == "Pelvane Personal")
        run(display, "xdotool", "type", "--delay", "20", "z")

        # A field inserted after the restore works as well.
        p_left, p_top, p_width, _ = geometry(display, palette)
        run(display, "xdotool", "mousemove", str(p_left + p_width // 2), str(p_top + 16), "click", "1")
        run(display, "xdotool", "type", "--delay", "20", "!")

        subprocess.run(["import", "-window", "root", os.path.join(BUILD, "desktop-palette.png")],
                       env={"DISPLAY": display, "PATH": os.environ["PATH"]}, timeout=TIMEOUT)

        # Save through the Save dialog; its file name field has the keyboard.
        run(display, "xdotool", "key", "ctrl+s")
        wait_for("the Save dialog", lambda: "Save" in windows(display))
        run(display, "xdotool", "type", "--delay", "20", document)
        run(display, "xdotool", "key", "Return")
        wait_for("the saved mail", lambda: os.path.exists(document) and os.path.getsize(document) > 0)
        wait_for("the Save dialog closed", lambda: "Save" not in windows(display))
        run(display, "wmctrl", "-i", "-c", main_window)
        app.wait(TIMEOUT)

        with open(document, "rb") as f:
            saved = f.read()
        expected = b"Dear [[Name]]xyz[[Mail Address]]!"
        if expected not in saved:
            start = saved.find(b"Dear")
            print("body as saved:", saved[start:start + 60] if start >= 0 else "(not found)", file=sys.stderr)
            return 1
        print("typing goes on after a palette click; the palette comes back after each restore")
        return 0
    finally:
        for child in reversed(children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    child.kill()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
