#!/usr/bin/python3
"""The HTML templates we ship, as a mail client sees them.

$PELVANE_TOOLS/make_template_mails builds one mail from every template in
the build's "HTML TEMPLATE" folder (beside the executable) with the mail
creator, as after the wizard; Python's email package parses each back. The
HTML part, turned back into CP932 by nkf, must be the template's page with
the merge fields filled and every local image referred to as "cid:" + its
name, and every file of the template must travel as an inline part with
that Content-ID and the file's bytes.

The templates themselves are checked against the rules of a page that mail
clients show well and that the wizard can edit: a table layout at most 640
pixels wide, inline styles only, every image with its true width and
height, one 128 x 128 JPEG preview picture per markup item, and, over all
templates, every item kind in both spellings and string items with font,
b, i, a and merge fields."""

import email
import email.policy
import json
import os
import re
import struct
import subprocess
import tempfile
import unittest

BUILD = os.environ.get("PELVANE_BUILD", "")
TOOLS = os.environ.get("PELVANE_TOOLS", "")
FIXTURES = os.environ.get("PELVANE_FIXTURES", "")
TEMPLATES = os.path.join(BUILD, "src", "HTML TEMPLATE")
SOURCE_TEMPLATES = os.path.join(FIXTURES, "..", "..", "src", "resources", "HTML TEMPLATE")
PREFIXES = ["<!image", "<!IMAGE", "<!string", "<!STRING", "<!back", "<!BACK", "<!bgcolor", "<!BGCOLOR"]
REFERENCE = re.compile(r'(<img src="|<IMG SRC="|background="|BACKGROUND=")([^"]*)"')



def from_wire(data):
    """The message a server stores from DATA lines: the added periods removed."""
    lines = data.split(b"\r\n")
    assert lines[-1] == b"", "the message ends with CR LF"
    return b"\r\n".join(l[1:] if l.startswith(b".") else l for l in lines[:-1]) + b"\r\n"


def template_folders(root):
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d != "preview")
        if "index.html" in files:
            found.append(folder)
    return found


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


def merged(page):
    return page.replace("[[Name]]".encode(), "鈴木花子".encode("cp932")).replace(
        b"[[Mail Address]]", b"hanako@example.jp")


class TemplateFiles(unittest.TestCase):
    def setUp(self):
        self.folders = template_folders(TEMPLATES)

    def test_build_tree_holds_the_shipped_templates(self):
        def listing(root):
            return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, files in os.walk(root) for f in files
                          if f != "make_html_templates.py")
        self.assertGreaterEqual(len(self.folders), 5)
        self.assertEqual(listing(TEMPLATES), listing(SOURCE_TEMPLATES))
        categories = {os.path.relpath(f, TEMPLATES).split(os.sep)[0] for f in self.folders}
        self.assertGreaterEqual(len(categories), 2)

    def test_pages_follow_the_mail_rules(self):
        kinds, string_tags = set(), set()
        for folder in self.folders:
            name = os.path.relpath(folder, TEMPLATES)
            with open(os.path.join(folder, "index.html"), "rb") as f:
                raw = f.read()
            with self.subTest(name):
                page = raw.decode("cp932")
                self.assertNotRegex(raw, rb"(?<!\r)\n", "every line ends with CR LF")
                self.assertTrue(raw.endswith(b"\r\n"))
                self.assertNotRegex(page, r"(?i)<(style|link|script)\b", "inline styles only")
                self.assertRegex(page, r"(?i)<table\b")
                for width in re.findall(r'(?i)\bwidth="(\d+)"', page):
                    self.assertLessEqual(int(width), 640)
                for tag in re.findall(r"(?i)<img\b[^>]*>", page):
                    src = re.search(r'(?i)\bsrc="([^"]*)"', tag).group(1)
                    with open(os.path.join(folder, src), "rb") as f:
                        w, h = picture_size(f.read())
                    self.assertIn('width="%d"' % w, tag.lower(), tag)
                    self.assertIn('height="%d"' % h, tag.lower(), tag)
                    self.assertRegex(tag, r'^(<img src="|<IMG SRC=")', "the spelling the mail writer rewrites")
                for ref in re.findall(r'(?i)background="([^"]*)"', page):
                    self.assertTrue(os.path.isfile(os.path.join(folder, ref)), ref)

                # Items in page order; one preview picture for each.
                items = re.findall(r'(<!(?:image|IMAGE|string|STRING|back|BACK|bgcolor|BGCOLOR))="([^"]*)">(.*?)\1-end>',
                                   page, re.S)
                openings = re.findall(r"<!(?:image|IMAGE|string|STRING|back|BACK|bgcolor|BGCOLOR)=", page)
                self.assertEqual(len(items), len(openings), "every item is closed")
                self.assertGreater(len(items), 0)
                previews = sorted(os.listdir(os.path.join(folder, "preview")))
                self.assertEqual(previews, ["%02d.jpg" % (n + 1) for n in range(len(items))])
                for p in previews:
                    with open(os.path.join(folder, "preview", p), "rb") as f:
                        data = f.read()
                    self.assertEqual(data[:2], b"\xff\xd8")
                    self.assertEqual(picture_size(data), (128, 128))
                for prefix, label, content in items:
                    kinds.add(prefix)
                    self.assertNotIn(">", label)
                    if prefix.lower() == "<!string":
                        self.assertNotIn("\n", content)
                        self.assertNotIn('"', re.sub(r"<[^>]*>", "", content))
                        for tag in re.findall(r"<\s*/?\s*([A-Za-z]+)", content):
                            self.assertIn(tag.lower(), ("font", "b", "i", "a", "br"), content)
                            string_tags.add(tag.lower())
                        if "[[" in content:
                            string_tags.add("[[merge]]")
        self.assertEqual(kinds, set(PREFIXES))
        self.assertTrue({"font", "b", "i", "a", "[[merge]]"} <= string_tags, string_tags)


class TemplateMail(unittest.TestCase):
    def test_every_template_makes_a_mail_with_its_images_inline(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([os.path.join(TOOLS, "make_template_mails"), TEMPLATES, out], check=True, timeout=120)
            with open(os.path.join(out, "manifest.json"), encoding="utf-8") as f:
                mails = json.load(f)
            self.assertEqual(len(mails), len(template_folders(TEMPLATES)))
            for m in mails:
                with self.subTest(m["name"]):
                    self.check_mail(m, out)

    def check_mail(self, m, out):
        folder = m["folder"]
        self.assertEqual(os.path.basename(folder.rstrip("/")), m["name"])
        self.assertEqual(m["found"], folder, "FindTemplateFolder finds the template by its name")
        on_disk = sorted(f for f in os.listdir(folder) if os.path.isfile(os.path.join(folder, f)))
        self.assertEqual(sorted(m["files"]), on_disk, "the HTML file list holds the template's files")

        with open(os.path.join(out, m["eml"]), "rb") as f:
            data = f.read()
        self.assertTrue(all(b < 0x80 for b in data), "8-bit byte in a Japanese mail")
        msg = email.message_from_bytes(from_wire(data), policy=email.policy.default)
        self.assertEqual(msg.defects, [])
        self.assertEqual(msg.get_content_type(), "multipart/related")
        self.assertEqual(str(msg["Subject"]), "鈴木花子様へのご案内")
        self.assertEqual([a.addr_spec for a in msg["To"].addresses], ["hanako@example.jp"])
        leaves = [p for p in msg.walk() if not p.is_multipart()]
        for p in leaves:
            self.assertEqual(p.defects, [])
        html = [p for p in leaves if p.get_content_type() == "text/html"]
        plain = [p for p in leaves if p.get_content_type() == "text/plain"]
        inline = [p for p in leaves if p.get_content_disposition() == "inline"]
        self.assertEqual((len(html), len(plain)), (1, 1))
        self.assertEqual(html[0].get_content_charset(), "iso-2022-jp")
        self.assertIn("鈴木花子様", plain[0].get_content())

        # The page as sent, back in CP932: the template page, merged, with
        # every local reference turned into "cid:" + its name.
        jis = html[0].get_payload(decode=True)
        sent = subprocess.run(["nkf", "-m0", "-x", "--ic=CP50221", "--oc=CP932"], input=jis, capture_output=True,
                              check=True, timeout=60).stdout
        with open(os.path.join(folder, "index.html"), "rb") as f:
            page = merged(f.read()).decode("cp932")
        expected = REFERENCE.sub(lambda r: r.group(1) + ("" if r.group(2).startswith("http") else "cid:") +
                                 r.group(2) + '"', page)
        self.assertEqual(sent.decode("cp932").replace("\r\n", "\n").rstrip("\n"),
                         expected.replace("\r\n", "\n").rstrip("\n"))
        self.assertNotIn("[[", expected)

        # Every file but the page travels inline, named by its Content-ID.
        parts = {}
        for p in inline:
            cid = dict(p.raw_items())["Content-ID"].strip()
            self.assertRegex(cid, r"^<[^<>]+>$")
            parts[cid[1:-1]] = p
        images = [f for f in m["files"] if f != "index.html"]
        self.assertEqual(sorted(parts), sorted(images))
        types = {".jpg": "image/jpeg", ".png": "image/png", ".gif": "image/gif"}
        for name, p in parts.items():
            self.assertEqual(p.get_filename(), name)
            self.assertEqual(p.get_content_type(), types[os.path.splitext(name)[1]])
            with open(os.path.join(folder, name), "rb") as f:
                self.assertEqual(p.get_payload(decode=True), f.read(), name)
        references = [r.group(2) for r in REFERENCE.finditer(sent.decode("cp932"))]
        self.assertTrue(references)
        for ref in references:
            self.assertTrue(ref.startswith("cid:"), ref)
            self.assertIn(ref[4:], parts, "the reference %s names an inline part" % ref)


if __name__ == "__main__":
    unittest.main()
