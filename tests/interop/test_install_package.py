"""Makes the Debian package from the build folder's install rules (cpack),
installs it on this machine with dpkg as root, and checks the installed
application as a user meets it:

- /usr/bin/pelvane and /usr/bin/pelvane-send lead to the program's own folder;
- `pelvane-send --version` runs from the installed path;
- `pelvane --print-paths` finds the installed templates and manual;
- `pelvane` starts on a virtual X display from /usr/bin, and Help > Manual
  hands the installed manual to the desktop's program for HTML (a stand-in
  program here records what it was asked to open);
- the registration it writes at start for the user agrees with the
  installed desktop entry and document type;
- `xdg-mime query default` answers the installed desktop entry for .pvd files;
- the icon sizes are PNG pictures of their size;
- `dpkg --purge` leaves none of the package's files behind.

The package is removed at the end also when a check fails. A machine that
already has the package installed is left alone (the check fails and says
so)."""

import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse

BUILD = os.environ["PELVANE_BUILD"]
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PACKAGE = "pelvane-personal"
APPDIR = "/usr/lib/pelvane"
MANUAL = APPDIR + "/Pelvane Instructions.html"
MIME_TYPE = "application/x-pelvane-data"
DESKTOP_ID = "pelvane-personal.desktop"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, ok, what):
        print(("ok    " if ok else "FAIL  ") + what)
        if not ok:
            self.failures.append(what)
        return ok


def run(args, timeout=120, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kw)


def package_status():
    r = run(["dpkg-query", "-W", "-f=${Status}", PACKAGE])
    return r.stdout.strip() if r.returncode == 0 else ""


def clean_env(home, **extra):
    """An environment of a user who has nothing of ours yet."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("XDG_") and k not in ("DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                                       "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "BROWSER")}
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               TMPDIR=home, PATH="/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
               QTWEBENGINE_DISABLE_SANDBOX="1")
    env.update(extra)
    return env


def desktop_keys(path):
    keys = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("["):
                k, v = line.rstrip("\n").split("=", 1)
                keys[k] = v
    return keys


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def linked_packages(programs):
    """The Debian packages holding the shared libraries the programs name."""
    packages = set()
    for program in programs:
        # Where the loader finds each library: a name alone can also match
        # another architecture's copy (/lib32/libm.so.6 of libc6-i386).
        resolved = {}
        for line in run(["ldd", program]).stdout.splitlines():
            parts = line.split()
            if len(parts) >= 3 and parts[1] == "=>" and parts[2].startswith("/"):
                resolved[parts[0]] = parts[2]
        for line in run(["readelf", "-d", program]).stdout.splitlines():
            if "(NEEDED)" not in line:
                continue
            soname = line.split("[", 1)[1].rstrip("]")
            path = resolved.get(soname, "")
            # dpkg knows a library under the path its package names, with or
            # without the /usr of a merged file system.
            candidates = [path, path[len("/usr"):] if path.startswith("/usr/") else "/usr" + path] if path else []
            owner = None
            for candidate in candidates:
                out = run(["dpkg", "-S", candidate]).stdout.splitlines()
                if out:
                    owner = out[0].split(":", 1)[0]
                    break
            packages.add(owner or "(no package holds " + soname + ")")
    return packages


def shipped_templates():
    """Template folders of the source tree: folders with an index.html."""
    root = os.path.join(SOURCE, "src", "resources", "HTML TEMPLATE")
    found = []
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if "preview" in rel.split(os.sep):
            continue
        if "index.html" in files:
            found.append(rel.replace(os.sep, "/"))
    return sorted(found)


def window_id(display, name):
    out = run(["xdotool", "search", "--name", name], timeout=10, env={"DISPLAY": display}).stdout.split()
    return out[-1] if out else None


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    return None


def check_installed(c, home):
    for program in ("pelvane", "pelvane-send"):
        link = "/usr/bin/" + program
        c.expect(os.path.islink(link) and os.path.realpath(link) == f"{APPDIR}/{program}",
                 f"{link} leads to {APPDIR}/{program}")

    r = run(["/usr/bin/pelvane-send", "--version"], env=clean_env(home))
    c.expect(r.returncode == 0 and "1.0" in r.stdout, f"pelvane-send --version: {r.stdout.strip()!r}")

    r = run(["/usr/bin/pelvane", "--print-paths"], env=clean_env(home))
    lines = r.stdout.splitlines()
    print(r.stdout, end="")
    c.expect(f"installation folder: {APPDIR}/" in lines, "the installed program knows its folder")
    templates = shipped_templates()
    c.expect(len(templates) > 0, "the source tree has HTML templates")
    c.expect(f"HTML templates: {APPDIR}/HTML TEMPLATE/ ({len(templates)})" in lines and
             all("  " + t in lines for t in templates),
             f"the installed program finds the shipped templates {templates}")
    c.expect(f"manual: {MANUAL} (present)" in lines, "the installed program finds its manual")


def check_desktop_start(c, home):
    """Starts the installed program on a virtual display and opens the manual
    from the Help menu; a stand-in for the desktop's HTML program records the
    file it is given."""
    data = os.path.join(home, "data")
    config = os.path.join(home, "config")
    os.makedirs(os.path.join(data, "PelvanePersonal"), exist_ok=True)
    os.makedirs(os.path.join(data, "applications"), exist_ok=True)
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(data, "PelvanePersonal", "pelvane.ini"), "wb") as f:
        f.write(b"[SETUP]\r\nFirstRun=0\r\nStartShortcut=0\r\n")
    record = os.path.join(home, "opened.txt")
    recorder = os.path.join(home, "record-open")
    with open(recorder, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{record}'\n")
    os.chmod(recorder, 0o755)
    with open(os.path.join(data, "applications", "manual-recorder.desktop"), "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName=Recorder\nExec={recorder} %f\nMimeType=text/html;\n")
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\ntext/html=manual-recorder.desktop\n")

    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=[write_fd])
    os.close(write_fd)
    wm = app = None
    try:
        display = ":" + os.read(read_fd, 32).decode().strip()
        env = clean_env(home, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        app = subprocess.Popen(["/usr/bin/pelvane"], env=env)
        main_window = wait_for(lambda: window_id(display, "^Pelvane Personal"), 60)
        if not c.expect(bool(main_window), "the installed program shows its main window"):
            return
        xenv = {"DISPLAY": display}
        opened = None
        for _ in range(3):
            # The window manager may still be settling the new window: ask
            # it to activate without waiting for an answer that can be lost.
            # Keys are typed as a user types them (XTEST), into the window
            # once it has the focus; keys sent to a window directly can be
            # lost while a loaded machine is still mapping it.
            try:
                run(["wmctrl", "-i", "-a", main_window], timeout=10, env=xenv)
                active = wait_for(lambda: int(run(["xdotool", "getactivewindow"], timeout=10, env=xenv).stdout.strip()
                                              or 0) == int(main_window), 15)
                if not active:
                    continue
                time.sleep(0.5)
                run(["xdotool", "key", "alt+h"], timeout=10, env=xenv)
                time.sleep(0.5)
                run(["xdotool", "key", "m"], timeout=10, env=xenv)
            except subprocess.TimeoutExpired:
                continue
            opened = wait_for(lambda: os.path.exists(record) and open(record).read().strip(), 15)
            if opened:
                break
        opened = opened.splitlines()[0] if opened else ""
        if opened.startswith("file:"):
            opened = urllib.parse.unquote(urllib.parse.urlparse(opened).path)
        c.expect(opened == MANUAL, f"Help > Manual asks the desktop to open {opened!r}")
        if os.path.isfile(MANUAL):
            text = open(MANUAL, encoding="utf-8").read()
            c.expect('lang="ja"' in text and 'lang="en"' in text and "STARTTLS" in text,
                     "the manual holds the Japanese and the English part")
        c.expect(app.poll() is None, "the program still runs")

        # What the program registered for this user at start agrees with
        # what the package installed.
        user_mime = os.path.join(data, "mime", "packages", "pelvane-personal.xml")
        c.expect(os.path.isfile(user_mime) and
                 open(user_mime, "rb").read() == open("/usr/share/mime/packages/pelvane-personal.xml", "rb").read(),
                 "the user's document type is the installed one")
        user_entry = os.path.join(data, "applications", DESKTOP_ID)
        if c.expect(os.path.isfile(user_entry), "the program registered its desktop entry for the user"):
            mine = desktop_keys(user_entry)
            installed = desktop_keys("/usr/share/applications/" + DESKTOP_ID)
            c.expect(mine.get("Exec") == f"{APPDIR}/pelvane %f", f"the user's entry starts {mine.get('Exec')!r}")
            same = ("Name", "Comment", "Comment[ja]", "Icon", "MimeType", "Categories", "Type", "Terminal")
            c.expect(all(mine.get(k) == installed.get(k) for k in same),
                     "the user's entry says what the installed one says")
    finally:
        for p in (app, wm):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
        xvfb.terminate()
        xvfb.wait(10)


def check_desktop_files(c, home):
    entry = "/usr/share/applications/" + DESKTOP_ID
    if c.expect(os.path.isfile(entry), f"{entry} is installed"):
        r = run(["desktop-file-validate", entry])
        c.expect(r.returncode == 0 and not r.stdout.strip(), f"desktop-file-validate: {r.stdout.strip()!r}")
        keys = desktop_keys(entry)
        c.expect(keys.get("Exec") == "/usr/bin/pelvane %f" and MIME_TYPE + ";" in keys.get("MimeType", ""),
                 f"the installed entry starts {keys.get('Exec')!r} for {keys.get('MimeType')!r}")
    r = run(["xdg-mime", "query", "default", MIME_TYPE], env=clean_env(home))
    c.expect(r.stdout.strip() == DESKTOP_ID, f"xdg-mime query default {MIME_TYPE}: {r.stdout.strip()!r}")
    c.expect(os.path.isfile(f"/usr/share/mime/{MIME_TYPE}.xml"), "the shared MIME database knows .pvd")
    c.expect(os.path.isfile("/usr/share/icons/hicolor/scalable/apps/pelvane-personal.svg"), "the SVG icon is installed")
    for size in ICON_SIZES:
        png = f"/usr/share/icons/hicolor/{size}x{size}/apps/pelvane-personal.png"
        c.expect(os.path.isfile(png) and png_size(png) == (size, size), f"{png} is a {size}x{size} PNG")


def main():
    if os.geteuid() != 0:
        print("installing a package needs root (dpkg -i)", file=sys.stderr)
        return 1
    for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps", "readelf", "Xvfb", "openbox", "xdotool", "xdg-mime",
                 "desktop-file-validate", "update-mime-database"):
        if not shutil.which(tool):
            print(f"{tool} is missing: run scripts/setup", file=sys.stderr)
            return 1
    if package_status():
        print(f"{PACKAGE} is already on this machine ({package_status()}); this check installs and removes it, "
              f"so it leaves an installation it did not make alone. Remove it with: dpkg --purge {PACKAGE}",
              file=sys.stderr)
        return 1

    c = Checks()
    work = tempfile.mkdtemp(prefix="pelvane-package-")
    home = tempfile.mkdtemp(prefix="pelvane-installed-")
    try:
        r = run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", work],
                timeout=600, cwd=work)
        debs = glob.glob(os.path.join(work, "*.deb"))
        if not c.expect(r.returncode == 0 and len(debs) == 1, "cpack makes one Debian package"):
            print(r.stdout[-3000:], r.stderr[-3000:], file=sys.stderr)
            return 1
        deb = debs[0]
        depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout
        print("Depends:", depends.strip())
        declared = {d.strip().split()[0] for d in depends.replace("|", ",").split(",") if d.strip()}
        needed = linked_packages([os.path.join(BUILD, "src", "pelvane"), os.path.join(BUILD, "tools", "pelvane-send")])
        c.expect(needed and needed <= declared,
                 f"the package depends on every package whose library the programs link: missing {needed - declared}")
        if "libQt6WebEngineCore.so.6" in run(["readelf", "-d", os.path.join(BUILD, "src", "pelvane")]).stdout:
            c.expect("libqt6webenginecore6-bin" in declared, "the package depends on Qt WebEngine's helper program")
        listing = run(["dpkg-deb", "-c", deb]).stdout.splitlines()
        # "drwxr-xr-x root/root 0 2026-... ./usr/lib/pelvane/" and "... ./usr/bin/pelvane -> ../lib/..."
        entries = []
        for line in listing:
            path = line.split(" ./", 1)[1].split(" -> ")[0] if " ./" in line else ""
            if path and not line.startswith("d"):
                entries.append("/" + path)
        c.expect(f"{APPDIR}/pelvane" in entries and f"{APPDIR}/pelvane-send" in entries and MANUAL in entries,
                 "the package holds the programs and the manual in their folder")

        try:
            r = run(["dpkg", "-i", deb], timeout=300, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
            if not c.expect(r.returncode == 0, "dpkg -i installs the package"):
                print(r.stdout[-3000:], r.stderr[-3000:], file=sys.stderr)
            else:
                check_installed(c, home)
                check_desktop_files(c, home)
                check_desktop_start(c, home)
        finally:
            if package_status():
                r = run(["dpkg", "--purge", PACKAGE], timeout=300)
                c.expect(r.returncode == 0, "dpkg --purge removes the package")
        c.expect(not package_status(), "the package is gone from dpkg's list")
        left = [p for p in entries if os.path.lexists(p)]
        c.expect(not left, f"nothing of the package is left: {left[:5]}")
        c.expect(not os.path.lexists(APPDIR), f"{APPDIR} is gone")
        c.expect(not os.path.exists(f"/usr/share/mime/{MIME_TYPE}.xml"), "the shared MIME database forgot .pvd")
        # A user who never started the program (the one above keeps the
        # entry the program wrote for them).
        fresh = os.path.join(home, "fresh")
        os.makedirs(fresh)
        r = run(["xdg-mime", "query", "default", MIME_TYPE], env=clean_env(fresh))
        c.expect(r.stdout.strip() == "", "no program is the default for .pvd any more")
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)
    if c.failures:
        print(f"{len(c.failures)} check(s) failed", file=sys.stderr)
        return 1
    print("the package installs, works from its installed place and removes cleanly")
    return 0


if __name__ == "__main__":
    sys.exit(main())
