#!/usr/bin/python3
"""Delivery the way real providers take it, checked against real servers the
test starts and stops itself: a private Postfix instance (`postfix -c DIR
start-fg`, smtpd listeners on free loopback ports, no DNS) with Dovecot as
its SASL provider and as the POP3 server that reads the delivered Maildirs
back. The certificates are made here with `openssl`; pelvane-send trusts the
test's CA through SSL_CERT_FILE and nothing else.

What is checked from outside: pelvane-send's exit status, its last line and
standard error, the send log, Postfix's own log (the commands each client
session used, failed logins, deliveries) and the mails themselves, fetched
over POP3 and parsed with Python's email package."""

import email
import email.policy
import importlib.util
import os
import poplib
import pwd
import re
import shutil
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
module_spec = importlib.util.spec_from_file_location("servers", os.path.join(HERE, "test_smtp_servers.py"))
servers = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(servers)

BUILD = os.environ.get("PELVANE_BUILD", "")
TOOLS = os.environ.get("PELVANE_TOOLS", os.path.join(BUILD, "tests", "tools"))
SENDER = os.path.join(BUILD, "tools", "pelvane-send")
MAKER = os.path.join(TOOLS, "make_sample_document")
POSTFIX = "/usr/sbin/postfix"
POSTFIX_MASTER = "/usr/lib/postfix/sbin/master"
OPENSSL = "/usr/bin/openssl"
DOVECOT = servers.DOVECOT

USER = "pelvane"
PASSWORD = "s3cret-pass"
MAILBOX_PASSWORD = "mailbox-pass"
# The selected records of make_sample_document, in book order.
RECIPIENTS = ["hanako@example.jp", "alice@example.com", "carol@example.com"]
# The bulk job: the three sample recipients and make_sample_document's
# "--extra" records user1@example.com, user2@example.com, ...
BULK = 200
BULK_EXTRA = ["user%d@example.com" % i for i in range(1, BULK - len(RECIPIENTS) + 1)]
# How long any one wait of the test may take on a loaded machine.
PATIENCE = 90


def run(args, **kwargs):
    return subprocess.run(args, check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=120, **kwargs)


# ---- certificates ----

def make_ca(d, name, cn):
    run([OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
         "-keyout", os.path.join(d, name + ".key"), "-out", os.path.join(d, name + ".pem"),
         "-subj", "/CN=" + cn, "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"])


def make_server_cert(d, name, ca, dns_names, days=2):
    key, csr, pem = (os.path.join(d, name + ext) for ext in (".key", ".csr", ".pem"))
    ext = os.path.join(d, name + ".ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                "subjectAltName=" + ",".join("DNS:" + n for n in dns_names) + "\n")
    run([OPENSSL, "req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-keyout", key, "-out", csr,
         "-subj", "/CN=" + dns_names[0]])
    run([OPENSSL, "x509", "-req", "-sha256", "-days", str(days), "-in", csr, "-CA", os.path.join(d, ca + ".pem"),
         "-CAkey", os.path.join(d, ca + ".key"), "-CAcreateserial", "-out", pem, "-extfile", ext])
    os.chmod(key, 0o644)  # Dovecot's and Postfix's unprivileged processes read them


# ---- a policy service that closes one session with 421 ----

class OnceThen421:
    """A Postfix policy service: the first request for `recipient` gets
    "421" (Postfix answers the RCPT with it and disconnects), every other
    request DUNNO."""

    def __init__(self, recipient):
        self.recipient = recipient
        self.closed_once = False
        self.lock = threading.Lock()
        outer = self

        class Handler(socketserver.StreamRequestHandler):
            def handle(self):
                attrs = {}
                for raw in self.rfile:
                    line = raw.decode("utf-8", "replace").rstrip("\n")
                    if line:
                        key, _, value = line.partition("=")
                        attrs[key] = value
                        continue
                    with outer.lock:
                        close = attrs.get("recipient") == outer.recipient and not outer.closed_once
                        outer.closed_once = outer.closed_once or close
                    action = "421 4.3.2 Service shutting down for a moment" if close else "DUNNO"
                    self.wfile.write(("action=%s\n\n" % action).encode())
                    self.wfile.flush()
                    attrs = {}

        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def arm(self):
        """The next request for the recipient gets the 421 again."""
        with self.lock:
            self.closed_once = False

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


# ---- the servers ----

class ProcessLog:
    """The output of a server process, line by line, with a wait for a line."""

    def __init__(self, proc):
        self.proc = proc
        self.lines = []
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for raw in self.proc.stdout:
            with self.changed:
                self.lines.append(raw.decode("utf-8", "replace"))
                self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def mark(self):
        with self.changed:
            return len(self.lines)

    def since(self, mark):
        with self.changed:
            return self.lines[mark:]

    def wait_for(self, predicate, limit=PATIENCE):
        """Waits until predicate(lines) holds; the lines then, or None."""
        deadline = time.monotonic() + limit
        with self.changed:
            while True:
                if predicate(self.lines):
                    return list(self.lines)
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    return None
                self.changed.wait(min(left, 1.0))


def stop_process(proc):
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class MailServers:
    """Postfix with one smtpd per kind of server, Dovecot for SASL and POP3."""

    LISTENERS = ("starttls", "tls", "wrong_host", "untrusted", "expired", "clear", "plain_only", "policy")

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="pelvane-postfix-")
        os.chmod(self.dir, 0o755)  # Postfix's and Dovecot's unprivileged processes reach their files
        self.ports = {name: servers.free_port() for name in self.LISTENERS}
        self.pop_port = servers.free_port()
        self.pop3s_port = servers.free_port()
        self.auth_port = servers.free_port()
        self.postfix = self.dovecot = self.policy = None
        self.certs = os.path.join(self.dir, "certs")

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__()
            raise
        return self

    def _start(self):
        if os.getuid() != 0:
            raise unittest.SkipTest("a private Postfix instance needs root")
        mail_user = pwd.getpwnam("dovecot")
        login_user = pwd.getpwnam("dovenull")
        uid, gid = mail_user.pw_uid, mail_user.pw_gid
        d = self.dir

        os.makedirs(self.certs)
        make_ca(self.certs, "ca", "Pelvane Test CA")
        make_ca(self.certs, "other-ca", "Someone Else's CA")
        make_server_cert(self.certs, "good", "ca", ["localhost"])
        make_server_cert(self.certs, "wrong", "ca", ["mail.wrong-host.example"])
        make_server_cert(self.certs, "untrusted", "other-ca", ["localhost"])
        make_server_cert(self.certs, "expired", "ca", ["localhost"], days=-1)  # ended a day ago

        mail = os.path.join(d, "mail")
        os.makedirs(mail)
        os.chown(mail, uid, gid)

        # Dovecot: SASL for Postfix on a loopback port, POP3 for reading back.
        dv = os.path.join(d, "dovecot")
        for sub in ("run", "state"):
            os.makedirs(os.path.join(dv, sub))
        with open(os.path.join(dv, "passwd"), "w") as f:
            f.write("%s:{PLAIN}%s:%d:%d::%s::\n" % (USER, PASSWORD, uid, gid, mail))
            for address in RECIPIENTS:
                f.write("%s:{PLAIN}%s:%d:%d::%s::\n" % (address, MAILBOX_PASSWORD, uid, gid, mail))
        with open(os.path.join(dv, "dovecot.conf"), "w") as f:
            f.write(f"""base_dir = {dv}/run
state_dir = {dv}/state
log_path = /dev/stderr
protocols = pop3
listen = 127.0.0.1
ssl = yes
ssl_cert = <{self.certs}/good.pem
ssl_key = <{self.certs}/good.key
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_verbose = yes
default_internal_user = {mail_user.pw_name}
default_internal_group = {mail_user.pw_name}
default_login_user = {login_user.pw_name}
first_valid_uid = 0
first_valid_gid = 0
mail_location = maildir:{mail}/%d/%n
pop3_uidl_format = %08Xu%08Xv
passdb {{
  driver = passwd-file
  args = scheme=PLAIN {dv}/passwd
}}
userdb {{
  driver = passwd-file
  args = {dv}/passwd
}}
service pop3-login {{
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {self.pop_port}
  }}
  inet_listener pop3s {{
    address = 127.0.0.1
    port = {self.pop3s_port}
    ssl = yes
  }}
}}
service imap-login {{
  inet_listener imap {{
    port = 0
  }}
}}
service auth {{
  inet_listener {{
    address = 127.0.0.1
    port = {self.auth_port}
  }}
}}
""")
        self.dovecot = subprocess.Popen(
            ["/usr/bin/timeout", "280", DOVECOT, "-F", "-c", os.path.join(dv, "dovecot.conf")],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            preexec_fn=servers.die_with_parent)
        self.dovecot_log = ProcessLog(self.dovecot)
        if self.dovecot_log.wait_for(lambda lines: any("starting up" in l for l in lines)) is None:
            raise AssertionError("Dovecot did not start:\n" + "".join(self.dovecot_log.lines))

        self.policy = OnceThen421("alice@example.com")

        # Postfix: a private instance in the temporary folder.
        pf = os.path.join(d, "postfix")
        etc = os.path.join(pf, "etc")
        os.makedirs(etc)
        os.makedirs(os.path.join(pf, "queue"))
        os.makedirs(os.path.join(pf, "data"))
        os.chown(os.path.join(pf, "data"), pwd.getpwnam("postfix").pw_uid, pwd.getpwnam("postfix").pw_gid)
        with open(os.path.join(etc, "vmailbox"), "w") as f:
            for address in RECIPIENTS + BULK_EXTRA:
                local, domain = address.split("@")
                f.write("%s %s/%s/\n" % (address, domain, local))
        certs = self.certs
        with open(os.path.join(etc, "main.cf"), "w") as f:
            f.write(f"""compatibility_level = 3.6
queue_directory = {pf}/queue
data_directory = {pf}/data
command_directory = /usr/sbin
daemon_directory = /usr/lib/postfix/sbin
shlib_directory = /usr/lib/postfix
meta_directory = /etc/postfix
mail_owner = postfix
setgid_group = postdrop
maillog_file = /dev/stdout
myhostname = mail.pelvane-test.example
mydomain = pelvane-test.example
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
smtp_dns_support_level = disabled
alias_maps =
alias_database =
smtputf8_enable = no
biff = no
smtpd_error_sleep_time = 0
virtual_mailbox_domains = example.jp example.com
virtual_mailbox_base = {mail}
virtual_mailbox_maps = texthash:{etc}/vmailbox
virtual_uid_maps = static:{uid}
virtual_gid_maps = static:{gid}
virtual_minimum_uid = 1
smtpd_sasl_type = dovecot
smtpd_sasl_path = inet:127.0.0.1:{self.auth_port}
smtpd_sasl_auth_enable = no
smtpd_tls_cert_file = {certs}/good.pem
smtpd_tls_key_file = {certs}/good.key
smtpd_tls_security_level = none
smtpd_tls_loglevel = 1
smtpd_tls_received_header = yes
smtpd_recipient_restrictions = permit_mynetworks, permit_sasl_authenticated, reject_unauth_destination
""")
        tls = "-o smtpd_tls_security_level=encrypt"
        wrap = "-o smtpd_tls_wrappermode=yes -o smtpd_tls_security_level=encrypt"
        sasl = "-o smtpd_sasl_auth_enable=yes"
        p = self.ports
        with open(os.path.join(etc, "master.cf"), "w") as f:
            f.write(f"""127.0.0.1:{p['starttls']} inet n - n - - smtpd {tls} {sasl}
127.0.0.1:{p['tls']} inet n - n - - smtpd {wrap} {sasl}
127.0.0.1:{p['wrong_host']} inet n - n - - smtpd {tls} {sasl} -o smtpd_tls_cert_file={certs}/wrong.pem -o smtpd_tls_key_file={certs}/wrong.key
127.0.0.1:{p['untrusted']} inet n - n - - smtpd {wrap} {sasl} -o smtpd_tls_cert_file={certs}/untrusted.pem -o smtpd_tls_key_file={certs}/untrusted.key
127.0.0.1:{p['expired']} inet n - n - - smtpd {wrap} {sasl} -o smtpd_tls_cert_file={certs}/expired.pem -o smtpd_tls_key_file={certs}/expired.key
127.0.0.1:{p['clear']} inet n - n - - smtpd -o smtpd_tls_security_level=none {sasl}
127.0.0.1:{p['plain_only']} inet n - n - - smtpd {tls} {sasl} -o smtpd_sasl_mechanism_filter=plain
127.0.0.1:{p['policy']} inet n - n - - smtpd -o smtpd_tls_security_level=none
  -o {{ smtpd_recipient_restrictions = check_policy_service inet:127.0.0.1:{self.policy.port}, permit_mynetworks, reject }}
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
local     unix  -       n       n       -       -       local
virtual   unix  -       n       n       -       -       virtual
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
""")
        self.etc = etc
        # "postfix check" makes the queue's folders with their owners; the
        # master then runs as our child, logging to its standard output, and
        # ends by itself (-e) should this process be killed before it stops it.
        run([POSTFIX, "-c", etc, "check"])
        self.postfix = subprocess.Popen(
            [POSTFIX_MASTER, "-c", etc, "-s", "-e", "280"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            preexec_fn=servers.die_with_parent)
        self.log = ProcessLog(self.postfix)
        if self.log.wait_for(lambda lines: any("daemon started" in l for l in lines)) is None:
            raise AssertionError("Postfix did not start:\n" + "".join(self.log.lines))

    def __exit__(self, *exc):
        # The master stops its children when it gets SIGTERM.
        stop_process(self.postfix)
        stop_process(self.dovecot)
        if self.policy is not None:
            self.policy.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def address(self, listener):
        return "localhost:%d" % self.ports[listener]

    def fetch_all(self):
        """Every mail in the recipients' mailboxes, read over POP3 and deleted
        there: {address: [message bytes]}."""
        found = {}
        for address in RECIPIENTS:
            pop = poplib.POP3("127.0.0.1", self.pop_port, timeout=30)
            try:
                pop.user(address)
                pop.pass_(MAILBOX_PASSWORD)
                count, _ = pop.stat()
                found[address] = []
                for i in range(1, count + 1):
                    found[address].append(b"\r\n".join(pop.retr(i)[1]) + b"\r\n")
                    pop.dele(i)
            finally:
                pop.quit()
        return found


# ---- the tests ----

@unittest.skipUnless(os.access(POSTFIX, os.X_OK) and os.access(DOVECOT, os.X_OK),
                     "postfix or dovecot-core is not installed (scripts/setup installs them)")
class DeliveryToRealProviders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servers = MailServers().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.servers.__exit__()

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelvane-tls-")
        home = os.path.join(self.root, "home")
        os.makedirs(os.path.join(home, "data"))
        self.env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), TMPDIR=self.root,
                        PV_PASSWORD=PASSWORD, SSL_CERT_FILE=os.path.join(self.servers.certs, "ca.pem"))
        self.env.pop("XDG_RUNTIME_DIR", None)
        self.env.pop("SSL_CERT_DIR", None)
        self.settings = os.path.join(self.root, "settings.ini")
        with open(self.settings, "wb") as f:
            f.write(b"[SETUP]\r\nFrom=sales@example.jp\r\nName=Sales\r\nEncode=0\r\nSendContinue=2\r\n")
        self.doc = os.path.join(self.root, "mail.pvd")
        run([MAKER, "make", self.doc, os.path.join(self.root, "files")])
        self.sendlog = os.path.join(self.root, "log.txt")
        self.mark = self.servers.log.mark()

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def send(self, listener, security, user=USER, password_env="PV_PASSWORD", pop=(), doc=None):
        args = [SENDER, "--settings", self.settings, "--smtp", self.servers.address(listener),
                "--security", security, "--timeout", "60", "--log", self.sendlog] + list(pop)
        if user is not None:
            args += ["--user", user, "--password-env", password_env]
        result = subprocess.run(args + [doc or self.doc], capture_output=True, stdin=subprocess.DEVNULL, env=self.env,
                                timeout=240)
        out = result.stdout.decode("utf-8", "replace")
        err = result.stderr.decode("utf-8", "replace")
        return result.returncode, out.splitlines()[-1] if out else "", err

    def postfix_lines(self):
        return self.servers.log.since(self.mark)

    def wait_sessions_ended(self, count):
        """Postfix's "disconnect from" lines of this test's client sessions."""
        lines = self.servers.log.wait_for(
            lambda lines: sum("disconnect from" in l for l in lines[self.mark:]) >= count)
        self.assertIsNotNone(lines, "".join(self.postfix_lines()))
        return [l for l in lines[self.mark:] if "disconnect from" in l]

    def wait_delivered(self, count):
        lines = self.servers.log.wait_for(
            lambda lines: sum("status=sent" in l for l in lines[self.mark:]) >= count)
        self.assertIsNotNone(lines, "".join(self.postfix_lines()))
        return self.servers.fetch_all()

    def send_log(self):
        with open(self.sendlog, "rb") as f:
            return [l.split(" / ", 1)[-1] for l in f.read().decode("cp932").splitlines()]

    def check_delivered(self, mails, tls):
        """One mail per recipient, each a well-formed message for its address."""
        self.assertEqual(sorted(mails), sorted(RECIPIENTS))
        for address, messages in mails.items():
            self.assertEqual(len(messages), 1, address)
            msg = email.message_from_bytes(messages[0], policy=email.policy.default)
            self.assertEqual(msg["To"].addresses[0].addr_spec, address)
            self.assertEqual(msg["From"].addresses[0].addr_spec, "sales@example.jp")
            self.assertTrue(str(msg["Subject"]))
            self.assertEqual(msg.defects, [])
            self.assertTrue(msg.get("Message-ID", "").startswith("<"))
            received = str(msg["Received"])
            if tls:
                self.assertRegex(received, r"using TLSv1\.[23]", "delivered over TLS")
            else:
                self.assertNotIn("using TLS", received)
            parts = [p for p in msg.walk() if not p.is_multipart()]
            self.assertTrue(parts)
            for part in parts:
                part.get_content()  # every part decodes

    # -- delivered --

    def test_starttls_on_a_submission_port(self):
        status, last, err = self.send("starttls", "starttls")
        self.assertEqual(status, 0, err)
        self.assertEqual(last, "sent 3, failed 0, not sent 0")
        self.check_delivered(self.wait_delivered(3), tls=True)
        sessions = self.wait_sessions_ended(1)
        self.assertRegex(sessions[0], r"ehlo=2 starttls=1 auth=1 .*mail=3 rcpt=3 data=3")
        self.assertIn("sasl_method=LOGIN", "".join(self.postfix_lines()))

    def test_200_mails_over_one_pipelining_connection(self):
        # Postfix offers PIPELINING: each mail's envelope and DATA go out as
        # one group, and every mail is still delivered, once, over one session.
        doc = os.path.join(self.root, "bulk.pvd")
        run([MAKER, "make", doc, os.path.join(self.root, "bulk-files"), "--extra", str(len(BULK_EXTRA))])
        status, last, err = self.send("starttls", "starttls", doc=doc)
        self.assertEqual(status, 0, err)
        self.assertEqual(last, "sent %d, failed 0, not sent 0" % BULK)
        sessions = self.wait_sessions_ended(1)
        self.assertEqual(len(sessions), 1)
        self.assertRegex(sessions[0], r"ehlo=2 starttls=1 auth=1 .*mail=%d rcpt=%d data=%d" % (BULK, BULK, BULK))
        lines = self.servers.log.wait_for(
            lambda lines: sum("status=sent" in l for l in lines[self.mark:]) >= BULK)
        self.assertIsNotNone(lines, "".join(self.postfix_lines()))
        delivered = sorted(re.search(r"to=<([^>]+)>", l).group(1) for l in lines[self.mark:] if "status=sent" in l)
        self.assertEqual(delivered, sorted(RECIPIENTS + BULK_EXTRA))
        self.assertNotIn("pipelining", "".join(self.postfix_lines()).lower())
        self.check_delivered(self.servers.fetch_all(), tls=True)

    def test_implicit_tls(self):
        status, last, err = self.send("tls", "tls")
        self.assertEqual(status, 0, err)
        self.assertEqual(last, "sent 3, failed 0, not sent 0")
        self.check_delivered(self.wait_delivered(3), tls=True)
        self.assertRegex(self.wait_sessions_ended(1)[0], r"ehlo=1 auth=1 .*data=3")

    def test_auth_plain_when_login_is_not_offered(self):
        status, last, err = self.send("plain_only", "starttls")
        self.assertEqual(status, 0, err)
        self.assertEqual(last, "sent 3, failed 0, not sent 0")
        self.check_delivered(self.wait_delivered(3), tls=True)
        self.assertIn("sasl_method=PLAIN, sasl_username=%s" % USER, "".join(self.postfix_lines()))
        self.assertNotIn("sasl_method=LOGIN", "".join(self.postfix_lines()))

    def test_no_user_means_no_auth(self):
        with open(self.settings, "ab") as f:
            f.write(b"UserID=\r\n")
        status, last, err = self.send("starttls", "starttls", user=None)
        self.assertEqual(status, 0, err)
        self.check_delivered(self.wait_delivered(3), tls=True)
        session = self.wait_sessions_ended(1)[0]
        self.assertIn("starttls=1", session)
        self.assertNotIn("auth=", session)

    def test_421_without_a_pop3_server_reconnects(self):
        status, last, err = self.send("policy", "none", user=None)
        self.assertEqual(status, 0, err)
        self.assertEqual(last, "sent 3, failed 0, not sent 0")
        self.assertTrue(self.servers.policy.closed_once)
        self.check_delivered(self.wait_delivered(3), tls=False)
        sessions = self.wait_sessions_ended(2)
        # The first session took hanako's mail; the 421 to alice's RCPT closed it.
        self.assertRegex(sessions[0], r"mail=2 rcpt=1/2 data=1 ")
        log = self.send_log()
        self.assertTrue(any("( 421 )" in l for l in log), log)
        self.assertIn("Reconnected to SMTP server.", log)
        self.assertNotIn("POP Server verification unsuccessful.", log)

    def test_pop_before_smtp_over_stls_and_pop3s(self):
        for pop_security, port in (("stls", self.servers.pop_port), ("tls", self.servers.pop3s_port)):
            with self.subTest(pop_security):
                self.servers.policy.arm()
                self.mark = self.servers.log.mark()
                pop_mark = self.servers.dovecot_log.mark()
                status, last, err = self.send(
                    "policy", "none", pop=["--pop", "localhost:%d" % port, "--pop-security", pop_security])
                self.assertEqual(status, 0, err)
                self.assertEqual(last, "sent 3, failed 0, not sent 0")
                self.check_delivered(self.wait_delivered(3), tls=False)
                self.assertIn("POP Server verification completed.", self.send_log())
                logins = self.servers.dovecot_log.wait_for(
                    lambda lines: any("Login: user=<%s>" % USER in l for l in lines[pop_mark:]))
                self.assertIsNotNone(logins, "".join(self.servers.dovecot_log.since(pop_mark)))
                login = [l for l in logins[pop_mark:] if "Login: user=<%s>" % USER in l][0]
                self.assertRegex(login, r"\bTLS\b", "the POP3 login went over TLS")

    # -- refused --

    def check_nothing_sent(self, status, err, reason, session_pattern):
        self.assertEqual(status, 2, err)
        self.assertIn(reason, err)
        session = self.wait_sessions_ended(1)[0]
        self.assertRegex(session, session_pattern)
        lines = "".join(self.postfix_lines())
        self.assertNotIn("auth=", session)
        self.assertNotIn("mail=", session)
        self.assertNotIn("status=sent", lines)
        self.assertNotIn("sasl_", lines)
        self.assertIn(reason, "\n".join(self.send_log()))

    def test_refused_certificate_for_the_wrong_host(self):
        status, last, err = self.send("wrong_host", "starttls")
        self.assertEqual(last, "sent 0, failed 0, not sent 3")
        self.check_nothing_sent(status, err, "wrong host", r"ehlo=1 starttls=0/1 commands=1/2\s*$")

    def test_refused_certificate_from_an_untrusted_ca(self):
        status, last, err = self.send("untrusted", "tls")
        self.assertEqual(last, "sent 0, failed 0, not sent 3")
        self.check_nothing_sent(status, err, "unknown issuer", r"disconnect from \S+( commands=0/0)?\s*$")

    def test_refused_expired_certificate(self):
        status, last, err = self.send("expired", "tls")
        self.assertEqual(last, "sent 0, failed 0, not sent 3")
        self.check_nothing_sent(status, err, "has expired", r"disconnect from \S+( commands=0/0)?\s*$")

    def test_refused_server_without_starttls(self):
        status, last, err = self.send("clear", "starttls")
        self.assertEqual(last, "sent 0, failed 0, not sent 3")
        self.check_nothing_sent(status, err, "does not offer STARTTLS", r"ehlo=1 commands=1\s*$")

    def test_wrong_password_stops_after_the_retry(self):
        self.env["PV_PASSWORD"] = "not-the-password"
        status, last, err = self.send("starttls", "starttls")
        self.assertEqual(status, 2, err)
        self.assertEqual(last, "sent 0, failed 1, not sent 2")
        self.assertEqual(err.count("Authentication failed."), 1, err)
        self.assertRegex(err, r"last server reply: Authentication failed\. 535 ")
        self.wait_sessions_ended(2)
        failed = [l for l in self.postfix_lines() if "authentication failed" in l]
        self.assertEqual(len(failed), 2, "".join(self.postfix_lines()))
        self.assertNotIn("status=sent", "".join(self.postfix_lines()))
        self.assertIn("Authentication failed.", self.send_log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
