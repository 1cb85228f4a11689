#!/usr/bin/python3
"""Reads the mails our writer makes with Python's own MIME parser (the
standard email package) and checks that what went in comes out: subject,
sender name, recipients, body text (ISO-2022-JP decoded back to the
original Japanese), HTML part, inline images and attachment bytes.

Two sets: the hand-written golden mails in $PELVANE_FIXTURES/mail/ (their
inputs come from make_goldens.py there), and the mails that
$PELVANE_TOOLS/write_sample_messages builds (it lists their inputs in a
manifest). Texts with IBM extension characters, which Python's ISO-2022-JP
codec does not know, are read with nkf (CP50221). Last, pelvane-send writes
a Japanese mail on a system whose language is English."""

import base64
import email
import email.policy
import email.utils
import json
import os
import re
import subprocess
import sys
import tempfile
import unicodedata
import unittest

FIXTURES = os.environ.get("PELVANE_FIXTURES", "")
TOOLS = os.environ.get("PELVANE_TOOLS", "")
BUILD = os.environ.get("PELVANE_BUILD", "")
ENCODED_WORD = re.compile(rb"=\?([^?\s]+)\?([BbQq])\?([^?\s]*)\?=")
sys.dont_write_bytecode = True  # leave no cache in the fixtures folder
sys.path.insert(0, os.path.join(FIXTURES, "mail"))
import make_goldens  # noqa: E402  (the goldens' inputs)


def wide_kana(text):
    """Half-width katakana as the transport converter writes them: full-width,
    a voiced or semi-voiced mark folded into its letter where it can be."""
    def widen(m):
        s = unicodedata.normalize("NFKC", m.group(0))
        return s.replace("\u3099", "\u309b").replace("\u309a", "\u309c")
    return re.sub("[\uff61-\uff9f]+", widen, text)


def from_wire(data):
    """What an SMTP server stores: DATA lines with the added period removed.
    Checks the wire rules on the way."""
    lines = data.split(b"\r\n")
    assert lines[-1] == b"", "the message ends with CR LF"
    out = []
    for line in lines[:-1]:
        assert b"\r" not in line and b"\n" not in line, "bare line break: %r" % line[:60]
        assert line != b".", "a lone period would end the DATA"
        assert len(line) <= 998, "line of %d characters" % len(line)
        out.append(line[1:] if line.startswith(b".") else line)
    return b"\r\n".join(out) + b"\r\n"


def header_blocks(data):
    """The header blocks of a message and of all its parts, unfolded lines."""
    blocks = []
    for m in re.finditer(rb"(?:\A|\r\n--[^\r\n]*\r\n)((?:[^\r\n]+\r\n)+)\r\n", data):
        blocks.append(re.sub(rb"\r\n(?=[ \t])", b"", m.group(1)).split(b"\r\n")[:-1])
    return blocks


def nkf(jis):
    """ISO-2022-JP bytes as nkf reads them (CP50221: NEC row 13 and the
    NEC-selected IBM extensions included)."""
    r = subprocess.run(["nkf", "-m0", "--ic=CP50221", "--oc=UTF-8"], input=jis, capture_output=True,
                       check=True, timeout=60)
    return r.stdout.decode("utf-8")


def header_text(value):
    """A header value's text by nkf: encoded words decoded (the white space
    between two of them dropped), then the ISO-2022-JP bytes read."""
    value = re.sub(rb"\r\n(?=[ \t])", b"", value)
    out, pos, after_word = b"", 0, False
    for m in ENCODED_WORD.finditer(value):
        between = value[pos:m.start()]
        if not (after_word and between.strip(b" \t") == b""):
            out += between
        out += base64.b64decode(m.group(3))
        pos, after_word = m.end(), True
    return nkf(out + value[pos:])


def text_of(part):
    return part.get_content().replace("\r\n", "\n").rstrip("\n").split("\n")


def rewrite(page):
    for marker in ('<img src="', '<IMG SRC="', 'background="', 'BACKGROUND="'):
        page = re.sub(re.escape(marker) + r'(?!https?:)', lambda m: m.group(0) + "cid:", page)
    return page


class MailReader(unittest.TestCase):
    def check_mail(self, label, data, mode, sender, sender_name, to, subject, body, page, files, seven_bit=True):
        """`files`: list of (name, bytes) in order; `page`: the merged HTML page or ""."""
        if seven_bit:
            self.assertTrue(all(b < 0x80 for b in data), label + ": 8-bit byte on the wire")
        raw = from_wire(data)
        # Header texts are encoded words of at most 75 characters (RFC 2047);
        # a Content-ID is no header text.
        for block in header_blocks(raw):
            for line in block:
                if line.lower().startswith(b"content-id:"):
                    continue
                for word in ENCODED_WORD.finditer(line):
                    self.assertLessEqual(len(word.group(0)), 75, label + ": " + line[:80].decode())
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        self.assertEqual(msg.defects, [], label)
        self.assertEqual(str(msg["Subject"] or ""), wide_kana(subject), label)
        frm = msg["From"].addresses[0]
        self.assertEqual(frm.addr_spec, sender, label)
        self.assertEqual(frm.display_name, wide_kana(sender_name), label)
        self.assertEqual([a.addr_spec for a in msg["To"].addresses], to, label)
        self.assertIsNotNone(email.utils.parsedate_to_datetime(msg["Date"]), label)
        self.assertRegex(msg["Message-ID"], r"^<\d{18}\.[0-9A-F]{32}@[^>]+>$")
        charset = "iso-2022-jp" if mode == 0 else "us-ascii"

        def check_encoding(part, lines):
            # A text goes out in base64 only when one of its lines would pass
            # 998 octets as ISO-2022-JP; quoted-printable keeps its lines short.
            encoding = part["Content-Transfer-Encoding"]
            if mode == 1:
                self.assertEqual(encoding, "quoted-printable", label)
                return
            longest = max((len(wide_kana(l).encode("iso2022_jp")) for l in lines), default=0)
            self.assertEqual(encoding, "base64" if longest > 998 else "7bit", label)

        if not page and not files:
            self.assertEqual(msg.get_content_type(), "text/plain", label)
            self.assertEqual(msg.get_content_charset(), charset, label)
            self.assertEqual(text_of(msg), [wide_kana(l) for l in body], label)
            check_encoding(msg, body)
            return

        leaves = [p for p in msg.walk() if not p.is_multipart()]
        texts = [p for p in leaves if p.get_content_maintype() == "text" and p.get_filename() is None]
        attached = [p for p in leaves if p.get_filename() is not None]
        self.assertEqual(texts[0].get_content_type(), "text/plain", label)
        self.assertEqual(texts[0].get_content_charset(), charset, label)
        self.assertEqual(text_of(texts[0]), [wide_kana(l) for l in body], label)
        check_encoding(texts[0], body)
        self.assertEqual([p.get_filename() for p in attached], [n for n, _ in files], label)
        for part, (name, content) in zip(attached, files):
            self.assertEqual(part.get_payload(decode=True), content, label + " " + name)

        if not page:
            self.assertEqual(msg.get_content_type(), "multipart/mixed", label)
            self.assertEqual(len(texts), 1, label)
            for part in attached:
                self.assertEqual(part.get_content_disposition(), "attachment", label)
            return

        self.assertEqual(texts[1].get_content_type(), "text/html", label)
        check_encoding(texts[1], page.split("\r\n"))
        html = texts[1].get_content().replace("\r\n", "\n").rstrip("\n")
        # A "cid:" reference names a part by its Content-ID as it stands
        # (RFC 2392): the raw header value, not a decoded form of it.
        ids = {}
        for part in attached:
            self.assertEqual(part.get_content_disposition(), "inline", label)
            raw = dict(part.raw_items())["Content-ID"]
            ids[part.get_filename()] = raw.strip().strip("<>")
        # Each local image is referred to by the Content-ID of its part.
        expected = rewrite(wide_kana(page).replace("\r\n", "\n").rstrip("\n"))
        for name, cid in ids.items():
            expected = expected.replace('"cid:%s"' % name, '"cid:%s"' % cid)
        self.assertEqual(html, expected, label)
        for ref in re.findall(r'"cid:([^"]*)"', html):
            self.assertIn(ref, ids.values(), label + " unresolved cid:" + ref)
        self.assertEqual(msg.get_content_type(),
                         "multipart/related" if attached else "multipart/alternative", label)

    def test_goldens(self):
        g = make_goldens
        inputs = g.input_files()
        for kind, mode_name in g.GOLDENS:
            if kind == "twins":
                continue  # test_golden_twins reads it
            label = "%s-%s.eml" % (kind, mode_name)
            with open(os.path.join(FIXTURES, "mail", label), "rb") as f:
                data = f.read()
            address, name, subject, body, page, recipient, multi = g.texts(kind, mode_name)

            def merged(text):
                return g.merge(text.encode("cp932"), mode_name).decode("cp932")

            entries = merged(recipient).split(",")
            to = entries if multi == 0 else entries[:1]
            files = [(n, inputs[n]) for n, _, _ in g.FILES.get(g.LAYOUT[kind], [])]
            self.check_mail(label, data, 0 if mode_name == "ja" else 1, address, merged(name), to, merged(subject),
                            [merged(l) for l in body], merged(page), files)

    def test_golden_twins(self):
        """IBM extensions went out as their twins: nkf reads the characters
        that were written."""
        g = make_goldens
        with open(os.path.join(FIXTURES, "mail", "twins-ja.eml"), "rb") as f:
            raw = from_wire(f.read())
        self.assertTrue(all(b < 0x80 for b in raw))
        msg = email.message_from_bytes(raw, policy=email.policy.compat32)
        headers = dict((k, v.encode("ascii")) for k, v in msg.items())

        def merged(text):
            return g.merge(g.cp932(text, ibm=True), "ja").decode("cp932")

        self.assertEqual(header_text(headers["Subject"]), merged(g.TWINS_SUBJECT))
        name = headers["From"][:headers["From"].rindex(b" <")]
        self.assertEqual(header_text(name), merged(g.TWINS_SENDER_NAME))
        body = msg.get_payload(decode=True)
        self.assertEqual(nkf(body), "".join(merged(l) + "\r\n" for l in g.TWINS_BODY))
        self.assertIn("髙橋・山﨑 ⅰ∵㈱", nkf(body))

    def test_written_samples(self):
        tool = os.path.join(TOOLS, "write_sample_messages")
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([tool, folder], check=True)
            with open(os.path.join(folder, "manifest.json"), encoding="utf-8") as f:
                samples = json.load(f)
            self.assertGreaterEqual(len(samples), 8)
            for s in samples:
                with open(os.path.join(folder, s["name"] + ".eml"), "rb") as f:
                    data = f.read()
                files = []
                for name, path in zip(s["file_names"], s["file_paths"]):
                    with open(path, "rb") as f:  # the name on disk is UTF-8
                        files.append((name, f.read()))
                self.check_mail(s["name"], data, s["mode"], s["sender"], s["sender_name"], [s["to"]],
                                s["subject"], s["body"], s["html"], files)


    def test_japanese_mode_under_an_english_system(self):
        """A Japanese mail's header texts are ISO-2022-JP words whatever the
        system language: pelvane-send under LANG=en_US.UTF-8."""
        sender = os.path.join(BUILD, "tools", "pelvane-send")
        maker = os.path.join(TOOLS, "make_sample_document")
        with tempfile.TemporaryDirectory() as root:
            runtime = os.path.join(root, "run")
            os.makedirs(runtime, mode=0o700)
            env = dict(os.environ, HOME=root, XDG_DATA_HOME=os.path.join(root, "data"), XDG_RUNTIME_DIR=runtime,
                       TMPDIR=root, LANG="en_US.UTF-8")
            for name in ("LC_ALL", "LC_MESSAGES"):
                env.pop(name, None)
            settings = os.path.join(root, "settings.ini")
            with open(settings, "wb") as f:
                f.write("[SETUP]\r\nFrom=sales@example.jp\r\nName=ペルベーン営業部\r\nEncode=0\r\n".encode("cp932"))
            doc = os.path.join(root, "mail.pvd")
            subprocess.run([maker, "make", doc, os.path.join(root, "files")], check=True, timeout=60, env=env)
            outbox = os.path.join(root, "out")
            r = subprocess.run([sender, "--settings", settings, "--japanese", "--outbox", outbox, doc],
                               capture_output=True, stdin=subprocess.DEVNULL, env=env, timeout=120)
            self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
            with open(os.path.join(outbox, "0001.eml"), "rb") as f:
                data = f.read()
        # An outbox file is the message as a server stores it: no period added.
        self.assertTrue(all(b < 0x80 for b in data), "8-bit byte in a Japanese mail")
        raw = data
        headers = email.message_from_bytes(raw, policy=email.policy.compat32)
        self.assertRegex(headers["Subject"], r"^=\?ISO-2022-JP\?B\?")
        self.assertRegex(headers["From"], r"^=\?ISO-2022-JP\?B\?")
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        self.assertEqual(str(msg["Subject"]), "鈴木花子様へのご案内")
        self.assertEqual(msg["From"].addresses[0].display_name, "ペルベーン営業部")


if __name__ == "__main__":
    unittest.main()
