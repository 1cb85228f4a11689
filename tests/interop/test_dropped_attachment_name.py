#!/usr/bin/python3
"""A Japanese file name on its way from the disk to the recipient: a file
named 案内状.pdf (UTF-8 on disk, in a folder named 髙表ソ, whose CP932 text
has "\\" as second bytes) is dropped on the main window and the mail saved by
the window test FileNamesTest; the saved document holds the path in CP932;
pelvane-send sends it to aiosmtpd on a free loopback port; Python's email
package, reading what the server received, names the attachment 案内状.pdf."""

import email
import email.policy
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

from aiosmtpd.controller import Controller

sys.dont_write_bytecode = True
BUILD = os.environ.get("PELVANE_BUILD", "")
SENDER = os.path.join(BUILD, "tools", "pelvane-send")
UI_TESTS = os.path.join(BUILD, "tests", "pelvane_ui_tests")

CONTENT = b"%PDF-1.4\n% a price list\n"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Keeper:
    """Keeps every message the server takes."""

    def __init__(self):
        self.messages = []

    async def handle_DATA(self, server, session, envelope):
        self.messages.append(envelope.original_content or envelope.content)
        return "250 OK queued"


class DroppedAttachmentName(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelvane-dropname-")
        self.folder = os.path.join(self.root, "髙表ソ")
        os.makedirs(self.folder)
        self.file = os.path.join(self.folder, "案内状.pdf")
        with open(self.file, "wb") as f:
            f.write(CONTENT)
        self.document = os.path.join(self.folder, "ご案内.pvd")
        home = os.path.join(self.root, "home")
        os.makedirs(os.path.join(home, "data"))
        self.env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), TMPDIR=self.root,
                        LANG="ja_JP.UTF-8", QT_QPA_PLATFORM="offscreen", QTWEBENGINE_DISABLE_SANDBOX="1")
        for name in ("LC_ALL", "LC_MESSAGES", "XDG_RUNTIME_DIR"):
            self.env.pop(name, None)
        self.settings = os.path.join(self.root, "settings.ini")
        with open(self.settings, "wb") as f:
            f.write("[SETUP]\r\nFrom=sales@example.jp\r\nName=営業部\r\nEncode=0\r\n".encode("cp932"))

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def drop_and_save(self):
        env = dict(self.env, PELVANE_DROP_FILE=self.file, PELVANE_KEEP_DOCUMENT=self.document)
        r = subprocess.run([UI_TESTS, "FileNamesTest", "droppedJapaneseFileTravelsWithTheDocument"],
                           capture_output=True, stdin=subprocess.DEVNULL, env=env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout.decode("utf-8", "replace") + r.stderr.decode("utf-8", "replace"))

    def send(self):
        keeper = Keeper()
        port = free_port()
        smtp = Controller(keeper, hostname="127.0.0.1", port=port, ready_timeout=30)
        smtp.start()
        # The server goes away by itself should the send hang.
        guard = threading.Timer(120, smtp.stop)
        guard.start()
        try:
            r = subprocess.run([SENDER, "--settings", self.settings, "--smtp", "127.0.0.1:%d" % port,
                                "--log", os.path.join(self.root, "log.txt"), self.document],
                               capture_output=True, stdin=subprocess.DEVNULL, env=self.env, timeout=120)
        finally:
            guard.cancel()
            smtp.stop()
        out = r.stdout.decode("utf-8", "replace")
        self.assertEqual(r.returncode, 0, out + r.stderr.decode("utf-8", "replace"))
        self.assertEqual(out.splitlines()[-1], "sent 1, failed 0, not sent 0")
        self.assertEqual(len(keeper.messages), 1)
        return keeper.messages[0]

    def test_name_travels_from_the_disk_to_the_recipient(self):
        self.drop_and_save()

        # The document holds the path as CP932 text: "win", the count 1, and
        # the path in a 256-byte field, read here with Python's own codec.
        # 髙 is the IBM extension FB FC, as Windows writes it (Python's
        # encoder would choose the NEC-selected ED/EE row instead).
        with open(self.document, "rb") as f:
            document = f.read()
        at = document.find(b"win\0\0\0\x01")
        self.assertGreater(at, 0, "no attachment list with one entry")
        field = document[at + 7:at + 7 + 256]
        path = field.rstrip(b"\0")
        self.assertEqual(field, path.ljust(256, b"\0"))
        self.assertEqual(path.decode("cp932"), self.file)
        self.assertIn(b"/\xfb\xfc\x95\x5c\x83\x5c/", path)
        self.assertNotIn(self.file.encode("utf-8"), document)

        msg = email.message_from_bytes(self.send(), policy=email.policy.default)
        self.assertEqual(msg.defects, [])
        attached = [p for p in msg.walk() if not p.is_multipart() and p.get_filename()]
        self.assertEqual([p.get_filename() for p in attached], ["案内状.pdf"])
        self.assertEqual(attached[0].get_param("name"), "案内状.pdf")
        self.assertEqual(attached[0].get_payload(decode=True), CONTENT)


if __name__ == "__main__":
    unittest.main(verbosity=2)
