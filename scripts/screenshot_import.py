"""Takes the README's pictures of the import preview and of the dialog that
asks how to fill a new address book: starts the real application on a
virtual X display with openbox, imports a customer list with Ctrl+I (the
file typed into the file dialog, the header box and "Select All" pressed
from the keyboard), saves the preview, then opens "Address Book > New
Address Book..." and saves the choice dialog.

    /usr/bin/python3 scripts/screenshot_import.py [BUILD] [OUTDIR]

BUILD defaults to build/, OUTDIR to docs/."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_session import desktop, quoted, wait_for, window_id

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
OUTDIR = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "docs")
APP = os.path.join(BUILD, "src", "pelvane")

ROWS = [
    ["メールアドレス", "氏名", "フリガナ", "郵便番号", "住所", "電話"],
    ["yamada@example.co.jp", "山田 太郎", "ヤマダ タロウ", "100-0005", "東京都千代田区丸の内1-2-3", "03-1234-5678"],
    ["sato.hanako@example.ne.jp", "佐藤 花子", "サトウ ハナコ", "530-0001", "大阪府大阪市北区梅田3-4", "06-2345-6789"],
    ["takahashi@example.jp", "髙橋 一郎", "タカハシ イチロウ", "460-0008", "愛知県名古屋市中区栄2-1", "052-345-6789"],
    ["suzuki.misaki@example.com", "鈴木 美咲", "スズキ ミサキ", "810-0001", "福岡県福岡市中央区天神1-1", "092-456-7890"],
    ["ito@example.org", "伊藤 由美", "イトウ ユミ", "600-8001", "京都府京都市下京区四条通", "075-678-9012"],
]


def main():
    home = tempfile.mkdtemp(prefix="pelvane-shot-")
    data = os.path.join(home, "data", "PelvanePersonal")
    os.makedirs(os.path.join(data, "AddrBook"))
    source = os.path.join(home, "customers.csv")
    with open(source, "wb") as f:
        f.write(("\r\n".join(",".join(r) for r in ROWS) + "\r\n").encode("cp932"))
    with open(os.path.join(data, "pelvane.ini"), "wb") as f:
        f.write(b"[SETUP]\r\nFirstRun=0\r\nStartShortcut=0\r\n")
    with desktop(APP, home, "1280x800x24") as display:
        xenv = {"DISPLAY": display}

        def key(*keys):
            subprocess.run(["xdotool", "key", "--delay", "120"] + list(keys), env=xenv, timeout=20)

        def shoot(window, name):
            time.sleep(1.0)  # only so that the picture shows the painted window
            xwd = os.path.join(home, name + ".xwd")
            subprocess.run(["xwd", "-id", window, "-frame", "-silent", "-out", xwd], env=xenv, timeout=20,
                           check=True)
            out = os.path.join(OUTDIR, name + ".png")
            subprocess.run(["convert", xwd, out], timeout=60, check=True)
            print("saved", out)

        main_window = wait_for(lambda: window_id(display, "^Pelvane Personal"), 60)
        if not main_window:
            print("the main window did not appear", file=sys.stderr)
            return 1
        os.makedirs(OUTDIR, exist_ok=True)
        subprocess.run(["xdotool", "windowactivate", "--sync", main_window], env=xenv, timeout=10)
        key("ctrl+i")
        if not wait_for(lambda: window_id(display, "^Open"), 30):
            print("the file dialog did not open", file=sys.stderr)
            return 1
        time.sleep(0.5)
        subprocess.run(["xdotool", "type", "--delay", "20", source], env=xenv, timeout=30)
        key("Return")
        if not wait_for(lambda: window_id(display, "^Select Data to Import$"), 30):
            print("the column choice did not open", file=sys.stderr)
            return 1
        time.sleep(0.5)
        # Header box, "Select All", then OK.
        key("Tab", "space", "Tab", "space", "Tab", "Tab", "space")
        preview = wait_for(lambda: window_id(display, "^Database Contents$"), 30)
        if not preview:
            print("the preview did not open", file=sys.stderr)
            return 1
        subprocess.run(["xdotool", "windowsize", "--sync", preview, "900", "320"], env=xenv, timeout=10)
        shoot(preview, "import-preview")
        key("Escape")
        time.sleep(0.5)
        subprocess.run(["xdotool", "windowactivate", "--sync", main_window], env=xenv, timeout=10)
        key("alt+a", "n")
        if not wait_for(lambda: window_id(display, "^Address Book Title$"), 30):
            print("the title dialog did not open", file=sys.stderr)
            return 1
        time.sleep(0.5)
        subprocess.run(["xdotool", "type", "--delay", "20", "Customers"], env=xenv, timeout=30)
        key("Return")
        question = wait_for(lambda: window_id(display, "^Default Address Book Setting$"), 30)
        if not question:
            print("the default-book question did not come", file=sys.stderr)
            return 1
        subprocess.run(["xdotool", "windowactivate", "--sync", question], env=xenv, timeout=10)
        key("Return")  # its default, No
        chooser = wait_for(lambda: window_id(display, "^New Address Book$"), 30)
        if not chooser:
            print("the new-book dialog did not open", file=sys.stderr)
            return 1
        shoot(chooser, "new-address-book")
        key("Escape")
        return 0


if __name__ == "__main__":
    sys.exit(main())
