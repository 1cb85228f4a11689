"""Takes the README's picture of the address book editor: starts the real
application on a virtual X display with openbox, with a default address book
of Japanese customers (a CP932 file, as the application keeps them), opens
"Address Book > Edit Address Book..." from the keyboard, selects a few
records and saves the editor's window as a PNG.

    /usr/bin/python3 scripts/screenshot_addrbook.py [BUILD] [OUT.png]

BUILD defaults to build/, OUT to docs/addrbook-editor.png."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_session import desktop, quoted, wait_for, window_id

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
OUT = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "docs", "addrbook-editor.png")
APP = os.path.join(BUILD, "src", "pelvane")

HEADER = ["Mail Address", "Name", "フリガナ", "郵便番号", "都道府県", "住所", "電話", "会社", "メモ", "登録日"]
RECORDS = [
    ["yamada@example.co.jp", "山田 太郎", "ヤマダ タロウ", "100-0005", "東京都", "千代田区丸の内1-2-3",
     "03-1234-5678", "㈱ペルベーン", "いつもありがとうございます", "2026/04/01"],
    ["sato.hanako@example.ne.jp", "佐藤 花子", "サトウ ハナコ", "530-0001", "大阪府", "北区梅田3-4",
     "06-2345-6789", "有限会社さくら商店", "新商品のご案内希望", "2026/05/12"],
    ["takahashi@example.jp", "髙橋 一郎", "タカハシ イチロウ", "460-0008", "愛知県", "中区栄2-1",
     "052-345-6789", "株式会社髙島屋商事", "", "2026/06/30"],
    ["suzuki.misaki@example.com", "鈴木 美咲", "スズキ ミサキ", "810-0001", "福岡県", "中央区天神1-1",
     "092-456-7890", "", "展示会でご挨拶", "2026/07/07"],
    ["tanaka_kenta@example.co.jp", "田中 健太", "タナカ ケンタ", "060-0001", "北海道", "札幌市中央区北1条西",
     "011-567-8901", "合同会社①番館", "", "2026/08/15"],
    ["ito@example.org", "伊藤 由美", "イトウ ユミ", "600-8001", "京都府", "下京区四条通", "075-678-9012",
     "個人", "メルマガ登録済み", "2026/09/01"],
    ["watanabe.shota@example.jp", "渡辺 翔太", "ワタナベ ショウタ", "900-0001", "沖縄県", "那覇市港町",
     "098-789-0123", "", "", "2026/10/10"],
    ["nakamura@example.co.jp", "中村 さくら", "ナカムラ サクラ", "231-0001", "神奈川県", "横浜市中区新港",
     "045-890-1234", "ﾅｶﾑﾗ商会", "表計算ソフトから取り込み", "2026/11/03"],
]


def main():
    home = tempfile.mkdtemp(prefix="pelvane-shot-")
    data = os.path.join(home, "data", "PelvanePersonal")
    os.makedirs(os.path.join(data, "AddrBook"))
    text = "\r\n".join(quoted(r) for r in [HEADER] + RECORDS) + "\r\n"
    with open(os.path.join(data, "AddrBook", "顧客名簿.csv"), "wb") as f:
        f.write(text.encode("cp932"))
    with open(os.path.join(data, "pelvane.ini"), "wb") as f:
        widths = "".join(f"{i}={w}\r\n" for i, w in enumerate([190, 90, 120, 75, 70, 150, 105, 140, 160, 85]))
        f.write(("[SETUP]\r\nFirstRun=0\r\nStartShortcut=0\r\nDefaultAddrBook=顧客名簿.csv\r\n"
                 "[ADDRBOOKWIDTH]\r\n" + widths).encode("cp932"))
    with desktop(APP, home, "1280x800x24") as display:
        main_window = wait_for(lambda: window_id(display, "^Pelvane Personal"), 60)
        if not main_window:
            print("the main window did not appear", file=sys.stderr)
            return 1
        xenv = {"DISPLAY": display}
        subprocess.run(["xdotool", "windowactivate", "--sync", main_window], env=xenv, timeout=10)
        subprocess.run(["xdotool", "key", "--window", main_window, "alt+a", "e"], env=xenv, timeout=10)
        editor = wait_for(lambda: window_id(display, "^Address Book - "), 30)
        if not editor:
            print("the editor did not open", file=sys.stderr)
            return 1
        subprocess.run(["xdotool", "windowsize", "--sync", editor, "1100", "420"], env=xenv, timeout=10)
        subprocess.run(["xdotool", "windowmove", "--sync", editor, "40", "40"], env=xenv, timeout=10)
        # Select three records for sending (clicks on their "S" cells), then
        # make a name the current cell, which the text field below shows.
        row_y = [88 + 18 * r for r in range(len(RECORDS))]
        for x, y in ((38, row_y[0]), (38, row_y[1]), (38, row_y[3]), (38, row_y[5]), (250, row_y[2])):
            subprocess.run(["xdotool", "mousemove", "--window", editor, str(x), str(y), "click", "1"],
                           env=xenv, timeout=10)
        time.sleep(1.0)  # only so that the picture shows the painted window
        os.makedirs(os.path.dirname(OUT), exist_ok=True)
        xwd = os.path.join(home, "editor.xwd")
        subprocess.run(["xwd", "-id", editor, "-frame", "-silent", "-out", xwd], env=xenv, timeout=20, check=True)
        subprocess.run(["convert", xwd, OUT], timeout=60, check=True)
        print("saved", OUT)
        return 0


if __name__ == "__main__":
    sys.exit(main())
