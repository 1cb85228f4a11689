#!/usr/bin/python3
"""HTML mail made with the template wizard, from the window to the wire.

$PELVANE_TOOLS/make_wizard_mails drives the real main window and wizard
windows (offscreen, with scripted answers) once for every template we ship:
the template is chosen, one image item gets a JPEG fitted by the clipping
dialog, a string item is edited, and the mail is saved as a .pvd document.
pelvane-send then reads each document back and sends it to aiosmtpd on a
loopback port. Python's email package parses what arrived: every local
image of the page must travel inline, referred to by its Content-ID, and the
clipped picture must be a JPEG of exactly the width and height the template
gives that image."""

import asyncio
import email
import email.policy
import json
import logging
import os
import re
import shutil
import struct
import subprocess
import tempfile
import threading
import unittest

from aiosmtpd.smtp import SMTP

logging.getLogger("mail.log").setLevel(logging.ERROR)

BUILD = os.environ.get("PELVANE_BUILD", "")
TOOLS = os.environ.get("PELVANE_TOOLS", os.path.join(BUILD, "tests", "tools"))
FIXTURES = os.environ.get("PELVANE_FIXTURES", "")
SENDER = os.path.join(BUILD, "tools", "pelvane-send")
MAKER = os.path.join(TOOLS, "make_wizard_mails")
TEMPLATES = os.path.join(BUILD, "src", "HTML TEMPLATE")
PICTURE = os.path.join(FIXTURES, "picture", "quad-baseline.jpg")
REFERENCE = re.compile(r'(?i)\b(src|background)="([^"]*)"')


def picture_size(data):
    """(width, height) of a PNG, GIF or JPEG file, read from its header."""
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        return struct.unpack(">II", data[16:24])
    if data[:6] in (b"GIF87a", b"GIF89a"):
        return struct.unpack("<HH", data[6:10])
    if data[:2] == b"\xff\xd8":
        at = 2
        while at + 4 <= len(data):
            marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
            if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
                h, w = struct.unpack(">HH", data[at + 5:at + 9])
                return w, h
            at += 2 + length
    raise ValueError("no picture")


class SmtpServer:
    """aiosmtpd on 127.0.0.1 and a port the system chose; keeps what it received."""

    def __init__(self):
        self.messages = []
        self.loop = asyncio.new_event_loop()
        ready = threading.Event()

        def run():
            asyncio.set_event_loop(self.loop)
            self.server = self.loop.run_until_complete(
                self.loop.create_server(lambda: SMTP(self, hostname="pelvane-test"), "127.0.0.1", 0))
            self.port = self.server.sockets[0].getsockname()[1]
            ready.set()
            self.loop.run_forever()

        self.thread = threading.Thread(target=run, daemon=True)
        self.thread.start()
        if not ready.wait(30):
            raise RuntimeError("the SMTP server did not start")

    async def handle_DATA(self, server, session, envelope):
        self.messages.append((list(envelope.rcpt_tos), envelope.content))
        return "250 Message accepted"

    async def _shutdown(self):
        self.server.close()
        await self.server.wait_closed()
        tasks = [t for t in asyncio.all_tasks() if t is not asyncio.current_task()]
        for t in tasks:
            t.cancel()
        await asyncio.gather(*tasks, return_exceptions=True)

    def stop(self):
        asyncio.run_coroutine_threadsafe(self._shutdown(), self.loop).result(30)
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(30)
        self.loop.close()


class WizardMail(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelvane-wizard-mail-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.out = os.path.join(self.root, "out")
        os.makedirs(self.out)
        home = os.path.join(self.root, "home")
        runtime = os.path.join(self.root, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                        XDG_RUNTIME_DIR=runtime, TMPDIR=self.root, LANG="ja_JP.UTF-8",
                        QT_QPA_PLATFORM="offscreen", QTWEBENGINE_DISABLE_SANDBOX="1")
        for name in ("LC_ALL", "LC_MESSAGES", "PV_PASSWORD"):
            self.env.pop(name, None)
        self.settings = os.path.join(self.root, "settings.ini")
        with open(self.settings, "wb") as f:
            f.write("[SETUP]\r\nFrom=sales@example.jp\r\nName=ペルベーン営業部\r\nEncode=0\r\n".encode("cp932"))

    def test_every_shipped_template_through_the_wizard_to_the_wire(self):
        subprocess.run([MAKER, TEMPLATES, PICTURE, self.out], check=True, timeout=240, env=self.env)
        with open(os.path.join(self.out, "manifest.json"), encoding="utf-8") as f:
            made = json.load(f)
        self.assertGreaterEqual(len(made), 5)
        server = SmtpServer()
        self.addCleanup(server.stop)
        for m in made:
            with self.subTest(m["name"]):
                before = len(server.messages)
                r = subprocess.run([SENDER, "--settings", self.settings, "--smtp", "127.0.0.1:%d" % server.port,
                                    "--timeout", "60", os.path.join(self.out, m["pvd"])],
                                   capture_output=True, stdin=subprocess.DEVNULL, env=self.env, timeout=120)
                self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
                self.assertEqual(len(server.messages), before + 1)
                rcpts, content = server.messages[-1]
                self.assertEqual(rcpts, ["hanako@example.jp"])
                self.check_mail(m, content)

    def check_mail(self, m, content):
        msg = email.message_from_bytes(content, policy=email.policy.default)
        self.assertEqual(msg.defects, [])
        self.assertEqual(str(msg["Subject"]), "鈴木花子様へのご案内")
        self.assertEqual(msg.get_content_type(), "multipart/related")
        leaves = [p for p in msg.walk() if not p.is_multipart()]
        html = [p for p in leaves if p.get_content_type() == "text/html"]
        self.assertEqual(len(html), 1)
        page = html[0].get_content()
        # The edited string item, merged.
        self.assertIn("NEW ", page)
        self.assertNotIn("[[", page)

        inline = {}
        for p in leaves:
            if p.get_content_type().startswith("image/"):
                self.assertEqual(p.get_content_disposition(), "inline", p.get_filename())
                cid = dict(p.raw_items())["Content-ID"].strip()
                inline[cid[1:-1]] = p
        refs = [r.group(2) for r in REFERENCE.finditer(page) if r.group(2)]
        self.assertTrue(refs)
        for ref in refs:
            if ref.startswith("http"):
                continue
            self.assertTrue(ref.startswith("cid:"), ref)
            self.assertIn(ref[4:], inline, "the reference %s names an inline part" % ref)
        self.assertEqual(sorted({r[4:] for r in refs if r.startswith("cid:")}), sorted(inline),
                         "every inline part is used by the page")

        clipped = m["clipped"]
        self.assertRegex(clipped, r"^\d{14}\.jpg$")
        self.assertIn(clipped, inline)
        part = inline[clipped]
        self.assertEqual(part.get_content_type(), "image/jpeg")
        data = part.get_payload(decode=True)
        self.assertEqual(picture_size(data), (m["width"], m["height"]))
        self.assertGreater(m["width"], 0)
        self.assertIn('cid:%s" width="%d" height="%d"' % (clipped, m["width"], m["height"]),
                      re.sub(r'(?i)(width|height)=', lambda x: x.group(1).lower() + "=",
                             page.replace('SRC="', 'src="')))


if __name__ == "__main__":
    unittest.main()
