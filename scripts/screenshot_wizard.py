"""Takes the README's pictures of the HTML template wizard: starts the real
application on a virtual X display with openbox, opens "Select HTML
Template..." with Ctrl+H, chooses the "Newsletter" template, goes on to its
greeting text, then back to the header picture and picks a photo for it,
which opens the clipping dialog. Each window is saved as a PNG.

    /usr/bin/python3 scripts/screenshot_wizard.py [BUILD] [DOCS]

BUILD defaults to build/, DOCS to docs/ (wizard-chooser.png,
wizard-editor.png, wizard-clipping.png)."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_session import desktop, quoted, wait_for, window_id

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
DOCS = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "docs")
APP = os.path.join(BUILD, "src", "pelvane")
PHOTO = os.path.join(BUILD, "src", "HTML TEMPLATE", "Seasonal", "Summer Greeting", "summer.jpg")

HEADER = ["Mail Address", "Name", "会社"]
RECORDS = [["yamada@example.co.jp", "山田 太郎", "㈱ペルベーン"], ["sato.hanako@example.ne.jp", "佐藤 花子", "さくら商店"]]


def main():
    home = tempfile.mkdtemp(prefix="pelvane-shot-")
    data = os.path.join(home, "data", "PelvanePersonal")
    os.makedirs(os.path.join(data, "AddrBook"))
    text = "\r\n".join(quoted(r) for r in [HEADER] + RECORDS) + "\r\n"
    with open(os.path.join(data, "AddrBook", "顧客名簿.csv"), "wb") as f:
        f.write(text.encode("cp932"))
    with open(os.path.join(data, "pelvane.ini"), "wb") as f:
        f.write("[SETUP]\r\nFirstRun=0\r\nStartShortcut=0\r\nDefaultAddrBook=顧客名簿.csv\r\n".encode("cp932"))
    # A short name to type into the file dialog.
    photo = os.path.join(home, "photo.jpg")
    shutil.copy(PHOTO, photo)
    with desktop(APP, home, "1280x900x24", settle=1.5) as display:
        xenv = {"DISPLAY": display}
        try:

            def xdo(*args):
                subprocess.run(["xdotool"] + list(args), env=xenv, timeout=20)

            def shoot(title, name):
                time.sleep(2.5)  # only so that the picture shows the painted window and its page
                # A window that starts its browser gets a new X window then: find it again.
                window = need(title)
                xwd = os.path.join(home, name + ".xwd")
                subprocess.run(["xwd", "-id", window, "-frame", "-silent", "-out", xwd], env=xenv, timeout=20,
                               check=True)
                out = os.path.join(DOCS, name + ".png")
                subprocess.run(["convert", xwd, out], timeout=60, check=True)
                print("saved", out)

            def need(name, seconds=30):
                found = wait_for(lambda: window_id(display, name, visible_only=True), seconds)
                if not found:
                    # What the screen showed instead, for whoever runs this.
                    xwd = os.path.join(home, "screen.xwd")
                    subprocess.run(["xwd", "-root", "-silent", "-out", xwd], env=xenv, timeout=20)
                    subprocess.run(["convert", xwd, os.path.join(tempfile.gettempdir(), "wizard-shot-failure.png")],
                                   timeout=60)
                    raise RuntimeError("no window %s (the screen is in %s)" % (
                        name, os.path.join(tempfile.gettempdir(), "wizard-shot-failure.png")))
                return found

            os.makedirs(DOCS, exist_ok=True)
            main_window = need("^Pelvane Personal", 60)
            xdo("windowactivate", "--sync", main_window)
            xdo("key", "--window", main_window, "ctrl+h")
            chooser = need("^Select HTML Template$")
            xdo("windowsize", "--sync", chooser, "900", "560")
            xdo("windowmove", "--sync", chooser, "200", "40")
            time.sleep(1.5)
            xdo("windowactivate", "--sync", need("^Select HTML Template$"))
            for key in ("Home", "Down", "Down"):  # the list, "Business", "Newsletter"
                xdo("key", key)
                time.sleep(0.3)
            shoot("^Select HTML Template$", "wizard-chooser")

            xdo("key", "Return")
            editor = need("^HTML Template Wizard$")
            xdo("windowsize", "--sync", editor, "760", "560")
            xdo("windowmove", "--sync", editor, "240", "40")
            time.sleep(1.5)
            xdo("windowactivate", "--sync", need("^HTML Template Wizard$"))
            xdo("key", "Return")  # the header picture; "Next>>" keeps the keyboard
            time.sleep(1.5)
            # "Select", under the picture box and its two-line label: a photo
            # for the header picture opens the clipping dialog.
            xdo("mousemove", "--window", need("^HTML Template Wizard$"), "75", "189")
            time.sleep(0.5)
            xdo("click", "1")
            time.sleep(2)
            # The dialog's completion list can swallow a key as it opens: type
            # the name again (after the "not found" box) until the dialog opens.
            clipping = None
            for _ in range(4):
                xdo("key", "ctrl+a")
                xdo("type", "--delay", "120", photo)
                time.sleep(0.5)
                xdo("key", "Return")
                clipping = wait_for(lambda: window_id(display, "^Graphic Edit$"), 5)
                if clipping:
                    break
                xdo("key", "Return")
                time.sleep(1.0)
            clipping = clipping or need("^Graphic Edit$")
            xdo("windowsize", "--sync", clipping, "820", "420")
            xdo("windowactivate", "--sync", clipping)
            for _ in range(6):
                xdo("key", "shift+Right")
            shoot("^Graphic Edit$", "wizard-clipping")
            xdo("key", "Escape")  # the clipping dialog
            time.sleep(1.0)
            xdo("windowactivate", "--sync", need("^HTML Template Wizard$"))
            xdo("key", "Escape")  # the wizard
            time.sleep(1.5)

            # Again, on to the greeting text.
            xdo("windowactivate", "--sync", need("^Pelvane Personal"))
            xdo("key", "ctrl+h")
            need("^Select HTML Template$")
            time.sleep(1.5)
            xdo("windowactivate", "--sync", need("^Select HTML Template$"))
            for key in ("Home", "Down", "Down", "Return"):
                xdo("key", key)
                time.sleep(0.4)
            need("^HTML Template Wizard$")
            time.sleep(1.5)
            xdo("windowactivate", "--sync", need("^HTML Template Wizard$"))
            for _ in range(2):
                xdo("key", "Return")
                time.sleep(1.0)
            shoot("^HTML Template Wizard$", "wizard-editor")
            return 0
        except RuntimeError as e:
            print(e, file=sys.stderr)
            return 1


if __name__ == "__main__":
    sys.exit(main())
