"""What the screenshot scripts share: a virtual X display with openbox, the
real program started on it under a Japanese locale in a home folder of its
own, and the small xdotool look-ups they all use."""

import contextlib
import os
import shutil
import subprocess
import time


def window_id(display, name, visible_only=False):
    """The newest window whose name matches the pattern, or None."""
    args = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) + ["--name", name]
    out = subprocess.run(args, env={"DISPLAY": display}, capture_output=True, text=True, timeout=10).stdout.split()
    return out[-1] if out else None


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    return None


def quoted(values):
    """One CSV line with every value quoted."""
    return ",".join('"' + v.replace('"', '""') + '"' for v in values)


@contextlib.contextmanager
def desktop(app, home, screen="1280x800x24", settle=0.0):
    """Starts Xvfb, openbox and `app` with HOME and XDG_DATA_HOME in `home`;
    yields the display name. Everything ends, and `home` is removed, on the
    way out."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp"],
                            pass_fds=[write_fd])
    os.close(write_fd)
    wm = program = None
    try:
        display = ":" + os.read(read_fd, 32).decode().strip()
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", HOME=home, LANG="ja_JP.UTF-8",
                   XDG_DATA_HOME=os.path.join(home, "data"), TMPDIR=home, QTWEBENGINE_DISABLE_SANDBOX="1")
        env.pop("XDG_RUNTIME_DIR", None)
        wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(settle)
        program = subprocess.Popen([app], env=env)
        yield display
    finally:
        for p in (program, wm):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
        xvfb.terminate()
        xvfb.wait(10)
        shutil.rmtree(home, ignore_errors=True)
