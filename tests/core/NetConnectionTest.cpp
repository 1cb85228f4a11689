/*
 * Tests the module's SMTP and POP3 client against a scripted fake server on loopback. Each test
 * builds a Script of server replies and expected client lines, starts the server, and drives the
 * module through ConnectSmtp, SendMessage, PopLogin and the disconnects. It then checks result
 * codes, error texts, connection state, and the transcript and bodies the server recorded. The
 * helpers below build the usual greeting, login, envelope, data and quit steps, so each case
 * spells out only where it differs. The global gPipelining, set by the parameterized fixtures,
 * makes Greet offer PIPELINING and the server check command order, so each send and cancel test
 * runs both ways.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "delivery/Mailmessage.h"
#include "delivery/Net.h"
#include "support/FakeMailServer.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;
using Script = FakeMailServer::Script;

namespace {

// Short enough that a wrong wait fails the test quickly, long enough for a loaded machine.
constexpr auto kTestTimeout = 10s;
// For cancel tests: a cancel that did not work would run into this instead.
constexpr auto kLongTimeout = 120s;

// Gives every test module the same agent, SMTP credentials and one timeout for all three slots.
// The EHLO, HELO and AUTH lines the scripts expect are written for exactly these values, so
// changing any of them breaks most scripts.
void SetUpModule(TNetModule& net, const std::string& server,
                 std::chrono::milliseconds timeout = kTestTimeout) {
    net.SetAgent("PelvanePersonal", "1.0");
    net.SetSmtpServer(server, "user", "secret");
    // The cancel tests pass kLongTimeout here, so a cancel that did nothing would leave the worker
    // blocked far beyond the 60 s that WaitWatch allows.
    net.SetTimeouts(timeout, timeout, timeout);
}

// An English plain mail with one address in each list.
void FillMessage(TNetModule& net, std::vector<std::string> body = {"Hello,", ".", "bye"}) {
    net.SetMode(1);
    // ResetMessage comes before the fill, so a second FillMessage on the same module, as in the
    // two-mail tests, starts from a fresh message.
    net.ResetMessage();
    net.SetSender("sender@example.com", "Sender");
    net.SetSubject("Greetings");
    net.AddRecipient(TRecipientKind::To, "to@example.com");
    net.AddRecipient(TRecipientKind::Cc, "cc@example.com");
    // The Bcc address must still get its own RCPT TO in ExpectEnvelope, while the send test checks
    // that it never appears in the written message text.
    net.AddRecipient(TRecipientKind::Bcc, "bcc@example.com");
    // The default body holds a lone "." line, which the send test expects on the wire as ".."
    // inside DATA.
    net.SetPlainBody(std::move(body));
}

// What the writer makes of the module's message now (with its X-Mailer).
std::string WrittenMessage(const TNetModule& net) {
    TStringSink sink;
    // Writing into a string sink must report kMessageWritten. The tests compare the result byte
    // for byte with what the server recorded between DATA and the final period.
    EXPECT_EQ(net.WriteMessage(sink), kMessageWritten);
    return sink.data;
}

// The send and cancel tests run twice: against a server without PIPELINING
// and against one that offers it (RFC 2920) and checks that the client
// waits wherever it must. The results are the same on both.
bool gPipelining = false;

// SetUp copies the parameter into gPipelining before the test body builds its scripts, so Greet
// and SetPipeliningCheck(gPipelining) see it. TearDown puts it back to false, so the plain TEST
// cases that call Greet never offer PIPELINING.
class PipeliningParam : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { gPipelining = GetParam(); }
    void TearDown() override { gPipelining = false; }
};

std::string PipeliningName(const ::testing::TestParamInfo<bool>& info) {
    // Gives the two instances readable suffixes, false as OneByOne and true as Pipelined, in place
    // of 0 and 1.
    return info.param ? "Pipelined" : "OneByOne";
}

// Sends a greeting, expects EHLO and answers with the given lines. With pipelining on, PIPELINING
// is added without breaking the multi-line form. A single line such as "250 fake" has its fourth
// character turned into '-', and "250 PIPELINING" becomes the last line. With several lines,
// "250-PIPELINING" goes in after the first, so the last line keeps its space. The first line must
// be at least four characters long.
Script& Greet(Script& s, std::vector<std::string> ehloLines = {"250-fake.example", "250-AUTH PLAIN LOGIN",
                                                               "250 8BITMIME"}) {
    s.Reply("220 fake.example ESMTP ready").Expect("EHLO PelvanePersonal");
    if (gPipelining) {
        if (ehloLines.size() == 1) {
            ehloLines[0][3] = '-';
            ehloLines.push_back("250 PIPELINING");
        } else {
            ehloLines.insert(ehloLines.begin() + 1, "250-PIPELINING");
        }
    }
    for (const std::string& line : ehloLines) s.Reply(line);
    return s;
}

// The AUTH LOGIN exchange: two 334 challenges, each answered by one client line, then 235. Under
// the pipelining check the client must wait for each 334 before it writes the next line.
Script& ExpectAuth(Script& s) {
    return s.Expect("AUTH LOGIN")
        .Reply("334 VXNlcm5hbWU6")
        .Expect("dXNlcg==")
        .Reply("334 UGFzc3dvcmQ6")
        .Expect("c2VjcmV0")
        .Reply("235 2.7.0 Authentication successful");
}

// Expects MAIL and the three RCPT lines in To, Cc, Bcc order, as FillMessage adds them. The Cc is
// answered 251, so these scripts also check that the client counts 251 as an accepted recipient.
Script& ExpectEnvelope(Script& s) {
    return s.Expect("MAIL FROM:<sender@example.com>")
        .Reply("250 OK")
        .Expect("RCPT TO:<to@example.com>")
        .Reply("250 OK")
        .Expect("RCPT TO:<cc@example.com>")
        .Reply("251 will forward")
        .Expect("RCPT TO:<bcc@example.com>")
        .Reply("250 OK");
}

Script& ExpectData(Script& s) {
    // ReadData takes the message text up to the final period. The server keeps it as one of the
    // Bodies that tests later compare with WrittenMessage.
    return s.Expect("DATA").Reply("354 go ahead").ReadData().Reply("250 queued");
}

Script& ExpectQuit(Script& s) { return s.Expect("QUIT").Reply("221 bye"); }

void ExpectNoMismatch(const FakeMailServer& server) {
    // Each divergence from the script is reported as its own failure, so one run shows every wrong
    // or missing line, not only the first.
    for (const std::string& m : server.Mismatches()) ADD_FAILURE() << m;
}

// Records which waits the module entered, so a test can act while it blocks.
class WaitWatch {
public:
    // The returned callback captures this, so the WaitWatch must outlive every call of it.
    // CancelWhenBlocked clears the hook after the worker is joined and before the watch goes out
    // of scope.
    std::function<void(TNetWait)> Hook() {
        return [this](TNetWait w) {
            std::lock_guard lock(mutex_);
            seen_.insert(w);
            changed_.notify_all();
        };
    }
    bool WaitFor(TNetWait w) {
        std::unique_lock lock(mutex_);
        // Because seen_ only grows, a wait the module entered before WaitFor was called still
        // counts. The call returns false only after 60 s without that wait kind.
        return changed_.wait_for(lock, 60s, [&] { return seen_.count(w) > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Every wait kind seen so far, guarded by mutex_. The condition variable wakes WaitFor each
    // time a kind is added.
    std::set<TNetWait> seen_;
};

// A loopback port nobody listens on.
int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

// ---- server texts ----

TEST(NetConnectionAddress, ParsesHostAndPort) {
    // Each case gives the text, whether it must parse, and the host and port expected on success.
    // Host and port are compared only when ok is true.
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"mail.example.com", true, "mail.example.com", 25},
        {"mail.example.com:587", true, "mail.example.com", 587},
        {" 127.0.0.1:2525 ", true, "127.0.0.1", 2525},
        {"[::1]:2525", true, "::1", 2525},
        {"[::1]", true, "::1", 25},
        {"::1", true, "::1", 25},
        {"fe80::1:2", true, "fe80::1:2", 25},
        {"", false, "", 0},
        {":25", false, "", 0},
        {"[]:25", false, "", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:25x", false, "", 0},
        {"host:999999999999", false, "", 0},
        {"[::1", false, "", 0},
        {"[::1]x25", false, "", 0},
    };
    // The default port is 25, so "[::1]" and "mail.example.com" give 25. The table expects
    // unbracketed text with several colons, such as "fe80::1:2", to be kept whole as a host, and
    // surrounding spaces to be trimmed. Port 0, 65536, a trailing letter and an overflowing number
    // are all rejected.
    for (const Case& c : cases) {
        std::string host, problem;
        int port = 0;
        bool ok = ParseServerAddress(c.text, 25, host, port, problem);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            // On failure the only check is that the problem text is not empty, so the wording of
            // each reason can change freely.
            EXPECT_FALSE(problem.empty()) << c.text;
        }
    }
}

// ---- ConnectSmtp ----

TEST(NetConnectionSmtp, AuthenticationKindFollowsTheEhloReply) {
    // LOGIN wins whenever it is offered, whatever its place in the list, and PLAIN is used only
    // without LOGIN. "AUTH=" and a lower-case keyword are accepted, but mechanism names must match
    // exactly. Lists from several AUTH lines are joined in order, and words that only contain
    // AUTH, such as "AUTHLOGIN" or "XAUTH", are not read as the keyword.
    struct Case {
        std::vector<std::string> ehlo;
        int kind;
        std::vector<std::string> mechanisms;
    } cases[] = {
        {{"250-fake", "250-AUTH PLAIN LOGIN", "250 8BITMIME"}, kAuthSmtpLogin, {"PLAIN", "LOGIN"}},
        {{"250-fake", "250 AUTH=LOGIN"}, kAuthSmtpLogin, {"LOGIN"}},
        {{"250-fake", "250-auth=CRAM-MD5 LOGIN", "250-AUTH LOGIN PLAIN", "250 SIZE"},
         kAuthSmtpLogin,
         {"CRAM-MD5", "LOGIN", "PLAIN"}},
        {{"250-fake", "250 AUTH PLAIN CRAM-MD5"}, kAuthSmtpPlain, {"PLAIN", "CRAM-MD5"}},
        {{"250-fake", "250 AUTH CRAM-MD5"}, kAuthNone, {"CRAM-MD5"}},
        {{"250-fake", "250 AUTH login"}, kAuthNone, {"login"}},  // the name must be exactly LOGIN
        {{"250-fake", "250-AUTHLOGIN", "250 XAUTH LOGIN"}, kAuthNone, {}},
        {{"250 fake"}, kAuthNone, {}},
    };
    for (const Case& c : cases) {
        FakeMailServer server;
        Script s;
        ExpectQuit(Greet(s, c.ehlo));
        server.AddSession(s);
        ASSERT_TRUE(server.Start()) << server.Error();
        TNetModule net;
        SetUpModule(net, server.Address());
        // Before any connection the module reports kAuthPopBeforeSmtp. ConnectSmtp replaces that
        // from the EHLO reply.
        EXPECT_EQ(net.AuthKind(), kAuthPopBeforeSmtp);
        ASSERT_TRUE(net.ConnectSmtp()) << net.LastErrorText();
        EXPECT_EQ(net.AuthKind(), c.kind) << c.ehlo.back();
        EXPECT_EQ(net.ServerMechanisms(), c.mechanisms) << c.ehlo.back();
        EXPECT_TRUE(net.IsSmtpConnected());
        net.DisconnectSmtp();
        EXPECT_FALSE(net.IsSmtpConnected());
        // WaitForSessions returns once the session has ended, so the transcript and mismatches are
        // complete before they are checked.
        ASSERT_TRUE(server.WaitForSessions(1));
        ExpectNoMismatch(server);
    }
}

// The default Greet offers AUTH PLAIN LOGIN, yet with an empty user name AuthKind must be
// kAuthNone. The script holds no AUTH step, so any login attempt would show up as a mismatch.
TEST(NetConnectionSmtp, NoUserIdMeansNoLogin) {
    // An empty user name is refused by every server that offers AUTH, so
    // the mail goes without one.
    FakeMailServer server;
    Script s;
    // RSET comes first in each send, before MAIL, here without a login step in between.
    Greet(s).Expect("RSET").Reply("250 reset");
    ExpectData(ExpectEnvelope(s));
    ExpectQuit(s);
    server.AddSession(s);
    ASSERT_TRUE(server.Start());
    TNetModule net;
    SetUpModule(net, server.Address());
    net.SetSmtpServer(server.Address(), "", "secret");
    ASSERT_TRUE(net.ConnectSmtp()) << net.LastErrorText();
    EXPECT_EQ(net.AuthKind(), kAuthNone);
    FillMessage(net);
    EXPECT_TRUE(net.SendMessage()) << net.FailureDetail();
    EXPECT_FALSE(net.IsAuthenticated());
    net.DisconnectSmtp();
    ASSERT_TRUE(server.WaitForSessions(1));
    ExpectNoMismatch(server);
}

// STARTTLS is asked for, but the server (or something in between) does not
// offer it: the connection ends right after EHLO, with nothing else sent.
TEST(NetConnectionSmtp, StartTlsThatIsNotOfferedEndsTheConnection) {
    // Covers three ways STARTTLS can be missing: not listed at all, present only inside another
    // word, or EHLO itself refused.
    struct Case {
        const char* name;
        std::vector<std::string> ehlo;
    } cases[] = {
        {"not in the EHLO reply", {"250-fake.example", "250-AUTH PLAIN LOGIN", "250 8BITMIME"}},
        {"only as part of another word", {"250-fake.example", "250 XSTARTTLS"}},
        {"EHLO refused", {"502 5.5.1 EHLO not implemented"}},
    };
    for (const Case& c : cases) {
        FakeMailServer server;
        Script s;
        // The script ends right after the EHLO reply, with no STARTTLS or QUIT step, since the
        // client is expected to close without writing more.
        server.AddSession(Greet(s, c.ehlo));
        ASSERT_TRUE(server.Start());
        TNetModule net;
        SetUpModule(net, server.Address());
        net.SetSmtpSecurity(kSecurityStartTls);
        EXPECT_FALSE(net.ConnectSmtp()) << c.name;
        EXPECT_NE(net.LastErrorText().find("does not offer STARTTLS"), std::string::npos)
            << c.name << ": " << net.LastErrorText();
        EXPECT_FALSE(net.IsSmtpConnected());
        ASSERT_TRUE(server.WaitForSessions(1));
        // The transcript holds only the EHLO line. There is no STARTTLS, no QUIT, and in the
        // refused-EHLO case no HELO fallback either, since the connection needs TLS.
        EXPECT_EQ(server.SessionAt(0).transcript, "EHLO PelvanePersonal\r\n") << c.name;
    }
}

// A server that answers in clear where TLS must start: the handshake fails
// with a reason and the client sends no command in clear after it.
TEST(NetConnectionSmtp, PlainServerWhereTlsIsExpectedFailsTheHandshake) {
    // Each case pairs a security mode with a server that stays in clear text, plus the bytes the
    // client may send in clear before it starts its handshake.
    struct Case {
        const char* name;
        int security;
        Script script;
        std::string clearPart;  // what the client writes in clear before TLS
    };
    std::vector<Case> cases;
    // The server then reads what the client sends until it closes.
    cases.push_back({"implicit TLS", kSecurityTls, Script().Reply("220 fake.example ESMTP"), ""});
    {
        Script s;
        // The server offers STARTTLS and accepts it with 220, then carries on in clear text
        // instead of starting TLS.
        Greet(s, {"250-fake.example", "250-STARTTLS", "250 AUTH LOGIN"})
            .Expect("STARTTLS")
            .Reply("220 go ahead")
            .Drop();
        // The clear part is EHLO and STARTTLS. Everything the client writes after them must be
        // handshake data.
        cases.push_back({"STARTTLS", kSecurityStartTls, s, "EHLO PelvanePersonal\r\nSTARTTLS\r\n"});
    }
    for (Case& c : cases) {
        FakeMailServer server;
        server.AddSession(c.script);
        ASSERT_TRUE(server.Start());
        TNetModule net;
        SetUpModule(net, server.Address());
        net.SetSmtpSecurity(c.security);
        EXPECT_FALSE(net.ConnectSmtp()) << c.name;
        EXPECT_NE(net.LastErrorText().find("TLS handshake"), std::string::npos)
            << c.name << ": " << net.LastErrorText();
        EXPECT_FALSE(net.IsSmtpConnected());
        ASSERT_TRUE(server.WaitForSessions(1));
        const std::string transcript = server.SessionAt(0).transcript;
        // The client's bytes after the clear part are TLS records (content
        // type 22, handshake), never a command.
        EXPECT_EQ(transcript.substr(0, c.clearPart.size()), c.clearPart) << c.name;
        // The guard covers a client that failed before writing any handshake bytes, where there is
        // no next character to check.
        if (transcript.size() > c.clearPart.size())
            EXPECT_EQ(transcript[c.clearPart.size()], '\x16') << c.name;
        EXPECT_EQ(transcript.find("EHLO", c.clearPart.size()), std::string::npos) << c.name;
        // AUTH must appear nowhere, so credentials never go out in clear text on a failed upgrade.
        EXPECT_EQ(transcript.find("AUTH"), std::string::npos) << c.name;
    }
}

TEST(NetConnectionSmtp, RefusedEhloFallsBackToHelo) {
    FakeMailServer server;
    Script s;
    s.Reply("220-fake.example first line")
        .Reply("220 second line")
        .Expect("EHLO PelvanePersonal")
        .Reply("502 5.5.1 command not implemented")
        .Expect("HELO PelvanePersonal")
        .Reply("250 fake.example");
    ExpectQuit(s);
    server.AddSession(s);
    ASSERT_TRUE(server.Start());
    TNetModule net;
    SetUpModule(net, server.Address());
    ASSERT_TRUE(net.ConnectSmtp()) << net.LastErrorText();
    EXPECT_EQ(net.AuthKind(), kAuthNone);
    EXPECT_TRUE(net.ServerMechanisms().empty());
    net.DisconnectSmtp();
    ASSERT_TRUE(server.WaitForSessions(1));
    ExpectNoMismatch(server);
}

// Each case gives a server behaviour and a piece of text that LastErrorText must contain. For
// refusals that is the reply text after the code.
TEST(NetConnectionSmtp, FailedConnectionsReturnFalseWithAReason) {
    struct Case {
        const char* name;
        Script script;
        const char* errorPart;
    };
    std::vector<Case> cases;
    {
        Script s;
        s.Reply("554 5.3.2 no service for you");
        cases.push_back({"greeting refused", s, "5.3.2 no service for you"});
    }
    {
        Script s;
        // EHLO is refused with 500 and the fallback HELO with 501. The error must quote the HELO
        // reply, the last one received.
        s.Reply("220 fake")
            .Expect("EHLO PelvanePersonal")
            .Reply("500 no")
            .Expect("HELO PelvanePersonal")
            .Reply("501 5.5.4 bad name");
        cases.push_back({"HELO refused", s, "5.5.4 bad name"});
    }
    {
        Script s;
        // A greeting that is not an SMTP reply at all must give "no valid reply", not a hang or a
        // crash.
        s.Send("SSH-2.0-OpenSSH_9.2\r\n");
        cases.push_back({"garbage greeting", s, "no valid reply"});
    }
    {
        Script s;
        // One complete continuation line, then a line with no end, then a close. The error must
        // say the connection was closed, not that the reply was malformed.
        s.Reply("220-fake").Send("220").Drop();  // no line end, then closed
        cases.push_back({"closed inside the greeting", s, "closed"});
    }
    {
        Script s;
        s.Drop();
        cases.push_back({"closed before the greeting", s, "closed"});
    }
    {
        Script s;
        // A greeting line of 10 MB with no line end. The client must give up with a "longer than"
        // text rather than keep buffering.
        s.Send("220 ").SendFlood(10 * 1024 * 1024);
        cases.push_back({"10 MB greeting line", s, "longer than"});
    }
    {
        Script s;
        // Reset ends the session with a connection reset right after EHLO arrives. The error must
        // name the reset.
        s.Reply("220 fake").Expect("EHLO PelvanePersonal").Reset();
        cases.push_back({"reset after EHLO", s, "reset"});
    }
    for (Case& c : cases) {
        FakeMailServer server;
        server.AddSession(c.script);
        ASSERT_TRUE(server.Start());
        TNetModule net;
        SetUpModule(net, server.Address());
        EXPECT_FALSE(net.ConnectSmtp()) << c.name;
        EXPECT_NE(net.LastErrorText().find(c.errorPart), std::string::npos)
            << c.name << ": " << net.LastErrorText();
        EXPECT_FALSE(net.IsSmtpConnected()) << c.name;
        // A failed connect leaves AuthKind at its initial kAuthPopBeforeSmtp, so no half-read EHLO
        // reply changes it.
        EXPECT_EQ(net.AuthKind(), kAuthPopBeforeSmtp) << c.name;
    }
}

// Only the greeting timeout is cut to 200 ms. The server never says anything, so the failure must
// come from that slot, not from the 10 s ones.
TEST(NetConnectionSmtp, SilentServerTimesOutInTheGreeting) {
    FakeMailServer server;
    server.AddSession(Script().Hang());
    ASSERT_TRUE(server.Start());
    TNetModule net;
    SetUpModule(net, server.Address());
    TNetTimeouts t = net.Timeouts();
    t.greeting = 200ms;
    net.SetTimeouts(t);
    EXPECT_FALSE(net.ConnectSmtp());
    EXPECT_NE(net.LastErrorText().find("timed out"), std::string::npos) << net.LastErrorText();
}

// An empty server fails quietly. A name in the reserved .invalid domain fails at lookup, a closed
// port is refused, and 99999 is rejected as a port before any connect.
TEST(NetConnectionSmtp, UnreachableServersFailWithAClearText) {
    struct Case {
        std::string server;
        const char* errorPart;
    } cases[] = {
        {"", ""},
        {"no-such-host.invalid", "Cannot resolve the server name \"no-such-host.invalid\""},
        {"127.0.0.1:" + std::to_string(ClosedPort()), "Connection refused"},
        {"127.0.0.1:99999", "Invalid port"},
    };
    for (const Case& c : cases) {
        TNetModule net;
        SetUpModule(net, c.server);
        EXPECT_FALSE(net.ConnectSmtp()) << c.server;
        EXPECT_NE(net.LastErrorText().find(c.errorPart), std::string::npos)
            << c.server << ": " << net.LastErrorText();
        if (c.server.empty()) {
            // For the empty server the error text is expected to stay empty, not merely to contain
            // the empty errorPart.
            EXPECT_TRUE(net.LastErrorText().empty());
        }
    }
}

// The IPv6 block is skipped when the machine has no IPv6 loopback. Its address text must be
// bracketed so the port can be split off.
TEST(NetConnectionSmtp, ConnectsOverIpv6AndByName) {
    {
        FakeMailServer server(FakeMailServer::Family::IPv6);
        if (!server.Start()) GTEST_SKIP() << "no IPv6 loopback: " << server.Error();
        Script s;
        server.AddSession(ExpectQuit(Greet(s)));
        TNetModule net;
        SetUpModule(net, server.Address());
        EXPECT_EQ(server.Address().front(), '[');
        ASSERT_TRUE(net.ConnectSmtp()) << net.LastErrorText();
        net.DisconnectSmtp();
        ASSERT_TRUE(server.WaitForSessions(1));
        ExpectNoMismatch(server);
    }
    {
        // "localhost" goes through the name lookup and may give ::1 first,
        // where nobody listens: the next address is tried.
        FakeMailServer server;
        Script s;
        server.AddSession(ExpectQuit(Greet(s)));
        ASSERT_TRUE(server.Start());
        TNetModule net;
        // Going through "localhost" exercises name lookup and trying the next address when the
        // first one does not answer.
        SetUpModule(net, "localhost:" + std::to_string(server.Port()));
        ASSERT_TRUE(net.ConnectSmtp()) << net.LastErrorText();
        net.DisconnectSmtp();
        ASSERT_TRUE(server.WaitForSessions(1));
        ExpectNoMismatch(server);
    }
}

// ---- SendMessage ----

class NetConnectionSend : public PipeliningParam {};
// The cancel fixture shares the pipelining parameter, so each cancel also runs against a server
// that checks command order.
class NetConnectionCancel : public PipeliningParam {};

// One connection carries two mails. The login happens once, after the first RSET, and the second
// mail starts with RSET alone. The full transcript at the end pins the exact order of every line.
TEST_P(NetConnectionSend, TwoMailsOverOneConnectionAuthenticateOnce) {
    FakeMailServer server;
    server.SetPipeliningCheck(gPipelining);
    Script s;
    Greet(s);
    s.Expect("RSET").Reply("250 reset");
    ExpectAuth(s);
    ExpectData(ExpectEnvelope(s));
    s.Expect("RSET").Reply("250 reset");
    ExpectData(ExpectEnvelope(s));
    ExpectQuit(s);
    server.AddSession(s);
    ASSERT_TRUE(server.Start());

    TNetModule net;
    SetUpModule(net, server.Address());
    ASSERT_TRUE(net.ConnectSmtp()) << net.LastErrorText();
    FillMessage(net);
    int code = -1;
    // SendMessage also reports its result through the pointer. On success that is kSendOk.
    ASSERT_TRUE(net.SendMessage(&code)) << net.LastResultCode() << " " << net.FailureDetail();
    EXPECT_EQ(code, kSendOk);
    EXPECT_TRUE(net.IsAuthenticated());
    // The written text is taken before the next FillMessage replaces the message, so it matches
    // what the first DATA carried.
    const std::string first = WrittenMessage(net);
    FillMessage(net, {"Second mail"});
    ASSERT_TRUE(net.SendMessage()) << net.LastResultCode() << " " << net.FailureDetail();
    const std::string second = WrittenMessage(net);
    net.DisconnectSmtp();
    EXPECT_FALSE(net.IsAuthenticated());
    ASSERT_TRUE(server.WaitForSessions(1));
    ExpectNoMismatch(server);

    const std::vector<std::string> bodies = server.Bodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0], first);
    EXPECT_EQ(bodies[1], second);
    // The X-Mailer header comes from the agent name and version given in SetUpModule.
    EXPECT_NE(bodies[0].find("\r\nX-Mailer: PelvanePersonal 1.0\r\n"), std::string::npos);
    EXPECT_NE(bodies[0].find("\r\n..\r\n"), std::string::npos);  // the "." body line, stuffed
    EXPECT_EQ(bodies[0].find("bcc@example.com"), std::string::npos);
    // Each body is followed by ".\r\n" with no extra line end. The written message must therefore
    // end in CRLF itself, and the client adds only the final period line.
    EXPECT_EQ(server.SessionAt(0).transcript,
              "EHLO PelvanePersonal\r\nRSET\r\nAUTH LOGIN\r\ndXNlcg==\r\nc2VjcmV0\r\n"
              "MAIL FROM:<sender@example.com>\r\nRCPT TO:<to@example.com>\r\nRCPT TO:<cc@example.com>\r\n"
              "RCPT TO:<bcc@example.com>\r\nDATA\r\n" +
                  first +
                  ".\r\nRSET\r\nMAIL FROM:<sender@example.com>\r\nRCPT TO:<to@example.com>\r\n"
                  "RCPT TO:<cc@example.com>\r\nRCPT TO:<bcc@example.com>\r\nDATA\r\n" +
                  second + ".\r\nQUIT\r\n");
}

// The server lists CRAM-MD5 and PLAIN, so the client uses PLAIN, with its whole response on the
// AUTH line and no 334 step.
TEST_P(NetConnectionSend, PlainIsUsedWhenLoginIsNotOffered) {
    FakeMailServer server;
    server.SetPipeliningCheck(gPipelining);
    Script s;
    Greet(s, {"250-fake", "250 AUTH CRAM-MD5 PLAIN"}).Expect("RSET").Reply("250 reset");
    s.Expect("AUTH PLAIN AHVzZXIAc2VjcmV0").Reply("235 2.7.0 Authentication successful");
    ExpectData(ExpectEnvelope(s));
    s.Expect("RSET").Reply("250 reset");
    ExpectData(ExpectEnvelope(s));
    ExpectQuit(s);
    server.AddSession(s);
    ASSERT_TRUE(server.Start());
    TNetModule net;
    SetUpModule(net, server.Address());
    ASSERT_TRUE(net.ConnectSmtp());
    EXPECT_EQ(net.AuthKind(), kAuthSmtpPlain);
    FillMessage(net);
    EXPECT_TRUE(net.SendMessage()) << net.FailureDetail();
    EXPECT_TRUE(net.IsAuthenticated());
    EXPECT_TRUE(net.SendMessage()) << net.FailureDetail();  // logged in once per connection
    net.DisconnectSmtp();
    ASSERT_TRUE(server.WaitForSessions(1));
    ExpectNoMismatch(server);
}

// A refusal of the login, whether permanent or temporary, is flagged as an authentication failure.
// A refusal of MAIL after a successful login is not, although its code is returned the same way.
TEST_P(NetConnectionSend, RefusedCredentialsAreMarkedAsAnAuthenticationFailure) {
    struct Case {
        const char* name;
        std::vector<std::string> ehlo;
        std::function<void(Script&)> auth;
        int code;
        bool authFailure;
    };
    const std::vector<Case> cases = {
        {"535 to AUTH PLAIN",
         {"250-fake", "250 AUTH PLAIN"},
         [](Script& s) { s.Expect("AUTH PLAIN AHVzZXIAc2VjcmV0").Reply("535 5.7.8 bad credentials"); },
         535,
         true},
        {"454 to AUTH LOGIN",
         {"250-fake", "250 AUTH LOGIN"},
         [](Script& s) { s.Expect("AUTH LOGIN").Reply("454 4.7.0 temporary failure"); },
         454,
         true},
        {"550 to MAIL after the login",
         {"250-fake", "250 AUTH PLAIN"},
         [](Script& s) {
             s.Expect("AUTH PLAIN AHVzZXIAc2VjcmV0")
                 .Reply("235 ok")
                 .Expect("MAIL FROM:<sender@example.com>")
                 .Reply("550 5.7.1 no");
             // A pipelining client sent its RCPTs with the MAIL; they are refused in turn.
             if (gPipelining) {
                 // In this case the client did not wait for MAIL's reply before its RCPTs. The
                 // server must still read and answer all three for the session to match.
                 for (const char* to : {"to", "cc", "bcc"})
                     s.Expect(std::string("RCPT TO:<") + to + "@example.com>").Reply("503 5.5.1 need MAIL");
             }
         },
         550,
         false},
    };
    for (const Case& c : cases) {
        FakeMailServer server;
        server.SetPipeliningCheck(gPipelining);
        Script s;
        Greet(s, c.ehlo).Expect("RSET").Reply("250 reset");
        c.auth(s);
        server.AddSession(ExpectQuit(s));
        ASSERT_TRUE(server.Start());
        TNetModule net;
        SetUpModule(net, server.Address());
        ASSERT_TRUE(net.ConnectSmtp());
        FillMessage(net);
        int code = 0;
        EXPECT_FALSE(net.SendMessage(&code)) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(net.LastFailureWasAuthentication(), c.authFailure) << c.name;
        net.DisconnectSmtp();
        ASSERT_TRUE(server.WaitForSessions(1));
        ExpectNoMismatch(server);
    }
}

// Only CRAM-MD5 is offered, which the module does not use, so no AUTH goes out. An empty display
// name is allowed, and an empty recipient is sent as "RCPT TO:<>" without being checked.
TEST_P(NetConnectionSend, NoLoginOfferedMeansNoAuthAndEmptyRecipientsAreSentAsIs) {
    FakeMailServer server;
    server.SetPipeliningCheck(gPipelining);
    Script s;
    Greet(s, {"250-fake", "250 AUTH CRAM-MD5"});
    s.Expect("RSET")
        .Reply("250 reset")
        .Expect("MAIL FROM:<sender@example.com>")
        .Reply("250 OK")
        .Expect("RCPT TO:<>")
        .Reply("250 OK");
    ExpectData(s);
    ExpectQuit(s);
    server.AddSession(s);
    ASSERT_TRUE(server.Start());
    TNetModule net;
    SetUpModule(net, server.Address());
    ASSERT_TRUE(net.ConnectSmtp());
    net.SetMode(1);
    net.ResetMessage();
    net.SetSender("sender@example.com", "");
    net.AddRecipient(TRecipientKind::To, "");
    net.SetPlainBody({"x"});
    EXPECT_TRUE(net.SendMessage()) << net.FailureDetail();
    EXPECT_FALSE(net.IsAuthenticated());
    net.DisconnectSmtp();
    ASSERT_TRUE(server.WaitForSessions(1));
    ExpectNoMismatch(server);
}

// Every class of failure of a send: the result code, the last error text
// and whether the connection is still usable afterwards.
TEST_P(NetConnectionSend, FailuresGiveTheResultCodeOfTheirClass) {
    // Each case gives the script after the greeting, the expected result code, the exact
    // LastErrorText, and whether the module still counts as connected.
    struct Case {
        const char* name;
        std::function<void(Script&)> after;  // the script after the greeting (LOGIN offered)
        int code;
        std::string errorText;
        bool connected;
    };
    auto rset = [](Script& s) -> Script& { return s.Expect("RSET").Reply("250 reset"); };
    // Covers RSET, the full LOGIN exchange and the MAIL line, leaving the reply to MAIL to each
    // case.
    auto authMail = [&](Script& s) -> Script& {
        return ExpectAuth(rset(s)).Expect("MAIL FROM:<sender@example.com>");
    };
    std::string manyLines;
    // 20000 lines of "250-", 60 bytes and CRLF are 66 bytes each, 1,320,000 bytes in all. Each
    // line is short, but the total passes 1 MB and no final line ever comes.
    for (int i = 0; i < 20000; ++i) manyLines += "250-" + std::string(60, 'y') + "\r\n";
    // Refusals return their SMTP code and reply text, multi-line texts joined with CRLF, and keep
    // the connection open. Garbage, an out-of-range code and oversized replies give
    // kSendSocketError. A close or reset gives kSendServerClosed and silence gives kSendTimedOut.
    // All of these drop the connection and leave the error text empty.
    const std::vector<Case> cases = {
        {"550 to RCPT",
         [&](Script& s) {
             authMail(s)
                 .Reply("250 OK")
                 .Expect("RCPT TO:<to@example.com>")
                 .Reply("550 5.1.1 <to@example.com>: User unknown");
         },
         550, "5.1.1 <to@example.com>: User unknown", true},
        {"multi-line 553 to MAIL",
         [&](Script& s) { authMail(s).Reply("553-5.7.1 sender rejected").Reply("553 5.7.1 see the policy"); },
         553, "5.7.1 sender rejected\r\n5.7.1 see the policy", true},
        {"503 to MAIL", [&](Script& s) { authMail(s).Reply("503 5.5.1 bad sequence"); }, 503,
         "5.5.1 bad sequence", true},
        {"521 to DATA",
         [&](Script& s) {
             ExpectEnvelope(ExpectAuth(rset(s))).Expect("DATA").Reply("521 5.3.2 no mail accepted");
         },
         521, "5.3.2 no mail accepted", true},
        {"535 to the password",
         [&](Script& s) {
             rset(s)
                 .Expect("AUTH LOGIN")
                 .Reply("334 VXNlcm5hbWU6")
                 .Expect("dXNlcg==")
                 .Reply("334 UGFzc3dvcmQ6")
                 .Expect("c2VjcmV0")
                 .Reply("535 5.7.8 bad credentials");
         },
         535, "5.7.8 bad credentials", true},
        {"554 to the final period",
         [&](Script& s) {
             ExpectEnvelope(ExpectAuth(rset(s)))
                 .Expect("DATA")
                 .Reply("354 go")
                 .ReadData()
                 .Reply("554 5.6.0 message rejected");
         },
         554, "5.6.0 message rejected", true},
        {"garbage reply",
         [&](Script& s) {
             rset(s);
             ExpectAuth(s).Expect("MAIL FROM:<sender@example.com>").Reply("hello there");
         },
         kSendSocketError, "", false},
        {"reply code out of range", [&](Script& s) { authMail(s).Reply("999 nine nine nine"); },
         kSendSocketError, "", false},
        {"10 MB reply line", [&](Script& s) { authMail(s).Send("250 ").SendFlood(10 * 1024 * 1024); },
         kSendSocketError, "", false},
        {"reply of more than 1 MB", [&](Script& s) { authMail(s).Send(manyLines); }, kSendSocketError, "",
         false},
        {"closed before the reply to MAIL", [&](Script& s) { authMail(s).Drop(); }, kSendServerClosed, "",
         false},
        {"closed before the reply to RSET", [&](Script& s) { s.Expect("RSET").Drop(); }, kSendServerClosed,
         "", false},
        {"reset in RCPT",
         [&](Script& s) { authMail(s).Reply("250 OK").Expect("RCPT TO:<to@example.com>").Reset(); },
         kSendServerClosed, "", false},
        {"closed after 354",
         [&](Script& s) { ExpectEnvelope(ExpectAuth(rset(s))).Expect("DATA").Reply("354 go").Drop(); },
         kSendServerClosed, "", false},
        {"no reply to the final period",
         [&](Script& s) {
             ExpectEnvelope(ExpectAuth(rset(s))).Expect("DATA").Reply("354 go").ReadData().Hang();
         },
         kSendTimedOut, "", false},
        {"no reply to RCPT",
         [&](Script& s) { authMail(s).Reply("250 OK").Expect("RCPT TO:<to@example.com>").Hang(); },
         kSendTimedOut, "", false},
    };
    for (const Case& c : cases) {
        FakeMailServer server;
        server.SetPipeliningCheck(gPipelining);
        Script s;
        Greet(s);
        c.after(s);
        server.AddSession(s);
        ASSERT_TRUE(server.Start());
        TNetModule net;
        SetUpModule(net, server.Address());
        TNetTimeouts t = net.Timeouts();
        // Only the two silent cases shorten the waits. The final-period case runs into dataEnd and
        // the RCPT case into command, so each fails in 300 ms.
        if (c.code == kSendTimedOut) t.command = t.dataEnd = 300ms;
        net.SetTimeouts(t);
        ASSERT_TRUE(net.ConnectSmtp()) << c.name;
        FillMessage(net);
        int code = 0;
        EXPECT_FALSE(net.SendMessage(&code)) << c.name;
        EXPECT_EQ(code, c.code) << c.name << ": " << net.FailureDetail();
        EXPECT_EQ(net.LastResultCode(), c.code) << c.name;
        EXPECT_EQ(net.LastErrorText(), c.errorText) << c.name;
        // Even when LastErrorText is empty, FailureDetail must say something for each case.
        EXPECT_FALSE(net.FailureDetail().empty()) << c.name;
        EXPECT_EQ(net.IsSmtpConnected(), c.connected) << c.name;
        net.SetTimeouts(300ms, 300ms, 300ms);  // the QUIT of a connected module goes unanswered here
        net.DisconnectSmtp();
        EXPECT_FALSE(net.IsSmtpConnected()) << c.name;
    }
}

// ConnectSmtp is never called, so port 1 is never contacted. The send fails at once with
// kSendNotConnected and no error text.
TEST_P(NetConnectionSend, NotConnectedGives999) {
    TNetModule net;
    SetUpModule(net, "127.0.0.1:1");
    FillMessage(net);
    int code = 0;
    EXPECT_FALSE(net.SendMessage(&code));
    EXPECT_EQ(code, kSendNotConnected);
    EXPECT_TRUE(net.LastErrorText().empty());
}

// The attachment is checked before anything is written, so the transcript holds only EHLO. The
// RSET, login and envelope in the script are used by the second send.
TEST_P(NetConnectionSend, MissingAttachmentIsFoundBeforeAnythingIsSent) {
    TempDir dir;
    FakeMailServer server;
    server.SetPipeliningCheck(gPipelining);
    Script s;
    Greet(s);
    s.Expect("RSET").Reply("250 reset");
    ExpectAuth(s);
    ExpectData(ExpectEnvelope(s));
    ExpectQuit(s);
    server.AddSession(s);
    ASSERT_TRUE(server.Start());
    TNetModule net;
    SetUpModule(net, server.Address());
    ASSERT_TRUE(net.ConnectSmtp());
    FillMessage(net);
    // The file name points into a fresh temporary directory where nothing has been created.
    net.AddAttachments({dir.file("missing.pdf")});
    int code = 0;
    EXPECT_FALSE(net.SendMessage(&code));
    EXPECT_EQ(code, kSendFileUnreadable);
    EXPECT_TRUE(net.LastErrorText().empty());
    EXPECT_NE(net.FailureDetail().find("missing.pdf"), std::string::npos);
    EXPECT_TRUE(net.IsSmtpConnected());
    EXPECT_EQ(server.SessionAt(0).transcript, "EHLO PelvanePersonal\r\n");
    // The connection is still good for the next mail.
    FillMessage(net);
    EXPECT_TRUE(net.SendMessage()) << net.FailureDetail();
    net.DisconnectSmtp();
    ASSERT_TRUE(server.WaitForSessions(1));
    ExpectNoMismatch(server);
}

// Each of the two server sessions expects its own login and a QUIT. The second ConnectSmtp, called
// without a disconnect, must therefore end the first session with QUIT and log in afresh.
TEST_P(NetConnectionSend, ReconnectingStartsANewAuthentication) {
    FakeMailServer server;
    server.SetPipeliningCheck(gPipelining);
    for (int i = 0; i < 2; ++i) {
        Script s;
        Greet(s);
        s.Expect("RSET").Reply("250 reset");
        ExpectAuth(s);
        ExpectData(ExpectEnvelope(s));
        ExpectQuit(s);
        server.AddSession(s);
    }
    ASSERT_TRUE(server.Start());
    TNetModule net;
    SetUpModule(net, server.Address());
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(net.ConnectSmtp());
        FillMessage(net);
        EXPECT_TRUE(net.SendMessage()) << net.FailureDetail();
        EXPECT_TRUE(net.IsAuthenticated());
    }
    net.DisconnectSmtp();
    ASSERT_TRUE(server.WaitForSessions(2));
    ExpectNoMismatch(server);
}

// The server reads QUIT and closes without a reply. DisconnectSmtp must still return and leave the
// module unconnected, and a second call on an unconnected module does nothing.
TEST_P(NetConnectionSend, DisconnectNeverFails) {
    FakeMailServer server;
    server.SetPipeliningCheck(gPipelining);
    Script s;
    Greet(s).Expect("QUIT").Drop();
    server.AddSession(s);
    ASSERT_TRUE(server.Start());
    TNetModule net;
    SetUpModule(net, server.Address());
    ASSERT_TRUE(net.ConnectSmtp());
    net.DisconnectSmtp();
    EXPECT_FALSE(net.IsSmtpConnected());
    net.DisconnectSmtp();  // not connected: nothing happens
    ASSERT_TRUE(server.WaitForSessions(1));
    ExpectNoMismatch(server);
}

// Runs every NetConnectionSend test first without and then with pipelining.
INSTANTIATE_TEST_SUITE_P(Pipelining, NetConnectionSend, ::testing::Bool(), PipeliningName);

// ---- pipelining (RFC 2920) ----

namespace {

// A mail to one recipient: its envelope and DATA go out as one group.
void FillSingleRecipient(TNetModule& net, std::vector<std::string> body = {"Hello"}) {
    // With a single recipient the envelope and DATA can go out together. The pipelining tests use
    // this to check a full four-command group.
    net.SetMode(1);
    net.ResetMessage();
    net.SetSender("sender@example.com", "");
    net.AddRecipient(TRecipientKind::To, "to@example.com");
    net.SetPlainBody(std::move(body));
}

// Always offers PIPELINING, whatever gPipelining holds, and no AUTH, so no login comes between
// RSET and MAIL.
Script& GreetPipelining(Script& s) {
    return s.Reply("220 fake.example ESMTP ready")
        .Expect("EHLO PelvanePersonal")
        .Reply("250-fake.example")
        .Reply("250-PIPELINING")
        .Reply("250 8BITMIME");
}

// The server reads the whole group before it answers anything: a client
// that waited for the reply to RSET would never get it.
Script& ReadGroup(Script& s) {
    // Four Expect steps with no Reply between them: the server reads the whole group before
    // answering anything.
    return s.Expect("RSET")
        .Expect("MAIL FROM:<sender@example.com>")
        .Expect("RCPT TO:<to@example.com>")
        .Expect("DATA");
}

// Connects raw to `port` and writes each chunk at once; before every chunk
// but the first it reads one reply line. Then reads until the server closes.
void WriteRaw(int port, const std::vector<std::string>& chunks) {
    // Test-side raw client used to check the server's pipelining detector with exact byte chunks.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    char c = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (i > 0) {
            // Reading one byte at a time takes exactly one reply line, so the next chunk goes out
            // only after the server has answered once and no later reply is consumed.
            while (::recv(fd, &c, 1, 0) == 1 && c != '\n') {
            }
        }
        ASSERT_EQ(::send(fd, chunks[i].data(), chunks[i].size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(chunks[i].size()));
    }
    char buffer[4096];
    // Draining until close or error keeps the socket open until the server's script has finished.
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(fd);
}

}  // namespace

// Each mail's RSET, MAIL, RCPT and DATA must arrive as one group before any reply. The server
// answers all four at once, then reads the text and queues it. This holds for both mails on one
// connection.
TEST(NetConnectionPipelining, EnvelopeAndDataGoOutAsOneGroup) {
    FakeMailServer server;
    server.SetPipeliningCheck(true);
    Script s;
    GreetPipelining(s);
    for (int i = 0; i < 2; ++i) {
        ReadGroup(s).Reply("250 reset").Reply("250 sender ok").Reply("250 rcpt ok").Reply("354 go");
        s.ReadData().Reply("250 queued");
    }
    server.AddSession(ExpectQuit(s));
    ASSERT_TRUE(server.Start());
    TNetModule net;
    SetUpModule(net, server.Address());
    ASSERT_TRUE(net.ConnectSmtp());
    EXPECT_TRUE(net.ServerPipelines());
    for (int i = 0; i < 2; ++i) {
        FillSingleRecipient(net, {"mail " + std::to_string(i)});
        int code = -1;
        EXPECT_TRUE(net.SendMessage(&code)) << code << " " << net.FailureDetail();
    }
    net.DisconnectSmtp();
    ASSERT_TRUE(server.WaitForSessions(1));
    ExpectNoMismatch(server);
    ASSERT_EQ(server.Bodies().size(), 2u);
    EXPECT_NE(server.Bodies()[1].find("mail 1"), std::string::npos);
}

// Failures inside a group give what the same failure gives without
// pipelining: the first unexpected reply with its text, or the class of the
// connection's failure; and a connection left open is in step for the next mail.
TEST(NetConnectionPipelining, FailuresInsideAGroupGiveTheResultOfTheFirst) {
    // Each case gives the replies sent after one group has been read, the expected code and text,
    // whether the connection stays, and how many bodies the server recorded.
    struct Case {
        const char* name;
        std::function<void(Script&)> replies;  // after the group was read
        int code;
        std::string errorText;
        bool connected;
        std::size_t bodies;  // what the server recorded as message texts
    };
    // The first unexpected reply wins. 550 to RCPT is reported, not the 554 that follows, and a
    // 553 to MAIL is reported, not the 503s after it. A 421 keeps the module connected but ends
    // the session.
    const std::vector<Case> cases = {
        {"550 to RCPT, 554 to DATA",
         [](Script& s) {
             s.Reply("250 reset")
                 .Reply("250 ok")
                 .Reply("550 5.1.1 unknown user")
                 .Reply("554 no valid recipients");
         },
         550, "5.1.1 unknown user", true, 0},
        {"553 to MAIL, 503 after it",
         [](Script& s) {
             s.Reply("250 reset")
                 .Reply("553 5.7.1 sender refused")
                 .Reply("503 need MAIL")
                 .Reply("503 need RCPT");
         },
         553, "5.7.1 sender refused", true, 0},
        // A server that answers DATA with 354 although it refused the only
        // recipient gets an empty message, which it has nobody to deliver to.
        {"354 after the only recipient was refused",
         [](Script& s) {
             s.Reply("250 reset").Reply("250 ok").Reply("550 no such user").Reply("354 go");
             s.ReadData().Reply("554 no recipients");
         },
         550, "no such user", true, 1},
        {"421 to MAIL, then closed",
         [](Script& s) { s.Reply("250 reset").Reply("421 4.3.2 shutting down").Drop(); }, 421,
         "4.3.2 shutting down", true, 0},
        {"closed before any reply", [](Script& s) { s.Drop(); }, kSendServerClosed, "", false, 0},
        {"closed after the final period, before its reply",
         [](Script& s) {
             s.Reply("250 reset").Reply("250 ok").Reply("250 ok").Reply("354 go").ReadData().Drop();
         },
         kSendServerClosed, "", false, 1},
        {"refusal, then no reply to DATA",
         [](Script& s) { s.Reply("250 reset").Reply("250 ok").Reply("550 no such user").Hang(); }, 550,
         "no such user", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMailServer server;
        server.SetPipeliningCheck(true);
        Script s;
        ReadGroup(GreetPipelining(s));
        c.replies(s);
        // Cases that leave a usable connection get a second mail's script. The 421 case is left
        // out because the server drops right after it.
        if (c.connected && c.code != 421) {
            // The next mail on the same connection gets its own replies.
            ReadGroup(s).Reply("250 reset").Reply("250 ok").Reply("250 ok").Reply("354 go");
            ExpectQuit(s.ReadData().Reply("250 queued"));
        }
        server.AddSession(s);
        ASSERT_TRUE(server.Start());
        TNetModule net;
        SetUpModule(net, server.Address());
        TNetTimeouts t = net.Timeouts();
        // Only the last case depends on this. After the 550 to RCPT the client waits for DATA's
        // reply, times out in 300 ms, still reports the 550, and drops the connection.
        t.dataStart = 300ms;
        net.SetTimeouts(t);
        ASSERT_TRUE(net.ConnectSmtp());
        FillSingleRecipient(net);
        int code = 0;
        EXPECT_FALSE(net.SendMessage(&code));
        EXPECT_EQ(code, c.code) << net.FailureDetail();
        EXPECT_EQ(net.LastErrorText(), c.errorText);
        EXPECT_EQ(net.IsSmtpConnected(), c.connected);
        if (c.connected && c.code != 421) {
            FillSingleRecipient(net);
            EXPECT_TRUE(net.SendMessage(&code)) << code << " " << net.FailureDetail();
        }
        net.SetTimeouts(300ms, 300ms, 300ms);
        net.DisconnectSmtp();
        ASSERT_TRUE(server.WaitForSessions(1));
        ExpectNoMismatch(server);
        // The server's count is the failed mail's bodies plus one for the second mail where it was
        // sent. For example, the 354-after-refusal case gives 1 + 1 = 2.
        EXPECT_EQ(server.Bodies().size(), c.bodies + (c.connected && c.code != 421 ? 1 : 0));
        if (c.bodies == 1 && c.connected) {
            EXPECT_EQ(server.Bodies()[0], "");
        }
    }
}

// With several recipients DATA waits until every RCPT was accepted: one
// refused in the middle must not let the others get the mail.
TEST(NetConnectionPipelining, RecipientRefusedInTheMiddleStopsTheMailBeforeData) {
    // With three recipients the group stops after the RCPTs. Because the Cc is refused, DATA is
    // never sent. The second mail's group is read next, and its DATA comes on its own after all
    // RCPTs were accepted.
    FakeMailServer server;
    server.SetPipeliningCheck(true);
    Script s;
    GreetPipelining(s)
        .Expect("RSET")
        .Expect("MAIL FROM:<sender@example.com>")
        .Expect("RCPT TO:<to@example.com>")
        .Expect("RCPT TO:<cc@example.com>")
        .Expect("RCPT TO:<bcc@example.com>")
        .Reply("250 reset")
        .Reply("250 ok")
        .Reply("250 ok")
        .Reply("550 5.1.1 <cc@example.com> unknown")
        .Reply("250 ok");
    // Next on the wire is the second mail's RSET, never a DATA.
    s.Expect("RSET")
        .Expect("MAIL FROM:<sender@example.com>")
        .Expect("RCPT TO:<to@example.com>")
        .Expect("RCPT TO:<cc@example.com>")
        .Expect("RCPT TO:<bcc@example.com>")
        .Reply("250 reset")
        .Reply("250 ok")
        .Reply("250 ok")
        .Reply("251 forwarded")
        .Reply("250 ok");
    ExpectQuit(ExpectData(s));
    server.AddSession(s);
    ASSERT_TRUE(server.Start());
    TNetModule net;
    SetUpModule(net, server.Address());
    ASSERT_TRUE(net.ConnectSmtp());
    FillMessage(net);
    int code = 0;
    EXPECT_FALSE(net.SendMessage(&code));
    EXPECT_EQ(code, 550);
    EXPECT_EQ(net.LastErrorText(), "5.1.1 <cc@example.com> unknown");
    EXPECT_TRUE(net.IsSmtpConnected());
    FillMessage(net);
    EXPECT_TRUE(net.SendMessage(&code)) << code << " " << net.FailureDetail();
    net.DisconnectSmtp();
    ASSERT_TRUE(server.WaitForSessions(1));
    ExpectNoMismatch(server);
    // Only the second mail reaches the server; the first never got past its recipients.
    EXPECT_EQ(server.Bodies().size(), 1u);
}

// A next mail named to SendMessage has its group right after the final
// "."; the send of that mail reads the replies and goes on. A group with
// several recipients holds no DATA. A mail with another envelope finds the
// connection closed: the server may be in DATA, so nothing more is written.
TEST(NetConnectionPipelining, GroupSentAheadIsUsedOnlyByItsOwnMail) {
    // The first send names the next envelope, three recipients, so that group follows the final
    // period before "250 queued" is read. It holds no DATA because there are several recipients.
    // The second mail matches it, sends DATA alone, and names a one-recipient envelope whose group
    // includes DATA. The third mail's sender differs, so it finds the connection closed.
    FakeMailServer server;
    server.SetPipeliningCheck(true);
    Script s;
    ReadGroup(GreetPipelining(s))
        .Reply("250 reset")
        .Reply("250 ok")
        .Reply("250 ok")
        .Reply("354 go")
        .ReadData();
    s.Expect("RSET")
        .Expect("MAIL FROM:<sender@example.com>")
        .Expect("RCPT TO:<to@example.com>")
        .Expect("RCPT TO:<cc@example.com>")
        .Expect("RCPT TO:<bcc@example.com>")
        .Reply("250 queued")
        .Reply("250 reset")
        .Reply("250 ok")
        .Reply("250 ok")
        .Reply("251 will forward")
        .Reply("250 ok");
    s.Expect("DATA").Reply("354 go").ReadData();
    ReadGroup(s).Reply("250 queued").Reply("250 reset").Reply("250 ok").Reply("250 ok").Reply("354 go");
    server.AddSession(s);
    ASSERT_TRUE(server.Start());
    TNetModule net;
    SetUpModule(net, server.Address());
    ASSERT_TRUE(net.ConnectSmtp());

    const TMailEnvelope three{"sender@example.com", {"to@example.com", "cc@example.com", "bcc@example.com"}};
    const TMailEnvelope one{"sender@example.com", {"to@example.com"}};
    int code = -1;
    FillSingleRecipient(net, {"mail 1"});
    EXPECT_TRUE(net.SendMessage(&code, &three)) << code << " " << net.FailureDetail();
    EXPECT_TRUE(net.HasGroupAhead());
    FillMessage(net, {"mail 2"});
    // Confirms the second message's envelope really equals the one named ahead, so the group
    // already sent is the one this send may use.
    ASSERT_EQ(EnvelopeOf(net.Message()), three);
    EXPECT_TRUE(net.SendMessage(&code, &one)) << code << " " << net.FailureDetail();
    EXPECT_TRUE(net.HasGroupAhead());

    net.ResetMessage();
    net.SetSender("other@example.com", "");
    net.AddRecipient(TRecipientKind::To, "to@example.com");
    net.SetPlainBody({"mail 3"});
    // The server may already be reading message text after the 354 it sent, so the module writes
    // nothing more, not even QUIT.
    EXPECT_FALSE(net.SendMessage(&code));
    EXPECT_EQ(code, kSendNotConnected);
    EXPECT_FALSE(net.IsSmtpConnected());
    EXPECT_FALSE(net.HasGroupAhead());
    net.DisconnectSmtp();

    ASSERT_TRUE(server.WaitForSessions(1));
    ExpectNoMismatch(server);
    ASSERT_EQ(server.Bodies().size(), 2u);
    EXPECT_NE(server.Bodies()[1].find("mail 2"), std::string::npos);
    const FakeMailServer::Session session = server.SessionAt(0);
    // The session ends with the client closing, and the transcript holds no QUIT.
    EXPECT_TRUE(session.clientClosed);
    EXPECT_EQ(session.transcript.find("QUIT"), std::string::npos);
}

// The check itself: a client that writes on after a command it must wait on
// is caught; a legal group is not.
TEST(NetConnectionPipelining, ServerCatchesCommandsSentBeforeTheirTurn) {
    // Each case gives raw chunks and the script they are played against. caught says whether the
    // server must record a mismatch for commands written before their turn.
    struct Case {
        const char* name;
        std::vector<std::string> written;
        std::function<void(Script&)> script;
        bool caught;
    };
    const std::vector<Case> cases = {
        {"legal group",
         {"RSET\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\n"},
         [](Script& s) {
             s.Expect("RSET").Expect("MAIL FROM:<a@b>").Expect("RCPT TO:<c@d>").Expect("DATA");
             s.Reply("250 a").Reply("250 b").Reply("250 c").Reply("354 d").Drop();
         },
         false},
        {"message, its end and the next group",
         {"DATA\r\n",
          "Subject: hi\r\n\r\nhello\r\n.\r\nRSET\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\n"},
         [](Script& s) {
             s.Expect("DATA").Reply("354 go").ReadData().Reply("250 queued");
             s.Expect("RSET").Expect("MAIL FROM:<a@b>").Expect("RCPT TO:<c@d>").Expect("DATA");
             s.Reply("250 a").Reply("250 b").Reply("250 c").Reply("354 d").Drop();
         },
         false},
        {"next message before its 354",
         {"DATA\r\n", "hello\r\n.\r\nRSET\r\nDATA\r\nhello again\r\n"},
         [](Script& s) {
             s.Expect("DATA").Reply("354 go").ReadData().Reply("250 queued");
             s.Expect("RSET").Expect("DATA").Reply("250 a").Reply("354 b").ReadLine().Drop();
         },
         true},
        {"MAIL after EHLO",
         {"EHLO x\r\nMAIL FROM:<a@b>\r\n"},
         [](Script& s) { s.Expect("EHLO x").Reply("250 ok").Expect("MAIL FROM:<a@b>").Drop(); },
         true},
        {"message text before 354",
         {"DATA\r\nSubject: hi\r\n"},
         [](Script& s) { s.Expect("DATA").Reply("354 go").ReadLine().Drop(); },
         true},
        {"user name before 334",
         {"AUTH LOGIN\r\ndXNlcg==\r\n"},
         [](Script& s) { s.Expect("AUTH LOGIN").Reply("334 VXNlcm5hbWU6").ReadLine().Drop(); },
         true},
        {"password before 334",
         {"AUTH LOGIN\r\n", "dXNlcg==\r\nc2VjcmV0\r\n"},
         [](Script& s) {
             s.Expect("AUTH LOGIN")
                 .Reply("334 VXNlcm5hbWU6")
                 .ReadLine()
                 .Reply("334 UGFzc3dvcmQ6")
                 .ReadLine()
                 .Drop();
         },
         true},
        {"AUTH exchange one line at a time",
         {"AUTH LOGIN\r\n", "dXNlcg==\r\n", "c2VjcmV0\r\n", "MAIL FROM:<a@b>\r\n"},
         [](Script& s) {
             s.Expect("AUTH LOGIN").Reply("334 VXNlcm5hbWU6").ReadLine().Reply("334 UGFzc3dvcmQ6").ReadLine();
             s.Reply("235 ok").Expect("MAIL FROM:<a@b>").Drop();
         },
         false},
        {"command after STARTTLS",
         {"STARTTLS\r\nEHLO x\r\n"},
         [](Script& s) { s.Expect("STARTTLS").Reply("220 go").ReadLine().Drop(); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMailServer server;
        server.SetPipeliningCheck(true);
        Script s;
        c.script(s);
        server.AddSession(s);
        ASSERT_TRUE(server.Start());
        WriteRaw(server.Port(), c.written);
        ASSERT_TRUE(server.WaitForSessions(1));
        // A case counts as caught exactly when the server recorded at least one mismatch.
        EXPECT_EQ(!server.Mismatches().empty(), c.caught);
    }
}

// ---- cancel ----

namespace {

// Runs `work` on a worker thread, waits until the module blocks in `wait`,
// cancels from this thread and returns when the worker is done.
void CancelWhenBlocked(TNetModule& net, TNetWait wait, const std::function<void()>& work) {
    // The hook is set before the worker starts, so the first wait is seen. It is cleared after
    // join, since watch lives on this stack frame.
    WaitWatch watch;
    net.SetWaitHook(watch.Hook());
    std::thread worker(work);
    // Cancel is called even if the wait never showed up in 60 s, so the worker still ends and the
    // test fails without hanging.
    EXPECT_TRUE(watch.WaitFor(wait));
    net.Cancel();
    worker.join();
    net.SetWaitHook({});
}

}  // namespace

TEST_P(NetConnectionCancel, EndsABlockedConnect) {
    // The test expects a connect to this port to block rather than be accepted or refused.
    FullBacklogPort port;
    ASSERT_TRUE(port.Ok());
    TNetModule net;
    SetUpModule(net, "127.0.0.1:" + std::to_string(port.Port()), kLongTimeout);
    bool connected = true;
    // A connect cancelled while blocked must report the cancel text, not a timeout or a refusal.
    CancelWhenBlocked(net, TNetWait::Connect, [&] { connected = net.ConnectSmtp(); });
    EXPECT_FALSE(connected);
    EXPECT_EQ(net.LastErrorText(), "The connection was cancelled.");
    EXPECT_FALSE(net.IsSmtpConnected());
}

TEST_P(NetConnectionCancel, EndsAWaitForTheGreeting) {
    FakeMailServer server;
    server.SetPipeliningCheck(gPipelining);
    server.AddSession(Script().Hang());
    ASSERT_TRUE(server.Start());
    TNetModule net;
    SetUpModule(net, server.Address(), kLongTimeout);
    bool connected = true;
    // The server accepts and never greets, so the module waits for a reply, and cancelling there
    // gives the same text as a cancelled connect.
    CancelWhenBlocked(net, TNetWait::Reply, [&] { connected = net.ConnectSmtp(); });
    EXPECT_FALSE(connected);
    EXPECT_EQ(net.LastErrorText(), "The connection was cancelled.");
}

TEST_P(NetConnectionCancel, EndsAWaitForAReply) {
    FakeMailServer server;
    server.SetPipeliningCheck(gPipelining);
    Script s;
    Greet(s).Expect("RSET").Reply("250 reset");
    // The server signals once it has read MAIL FROM and then stays silent, so the client is known
    // to be waiting for that reply when Cancel is called.
    ExpectAuth(s).Expect("MAIL FROM:<sender@example.com>").Signal("mail").Hang();
    server.AddSession(s);
    ASSERT_TRUE(server.Start());
    TNetModule net;
    SetUpModule(net, server.Address(), kLongTimeout);
    ASSERT_TRUE(net.ConnectSmtp());
    FillMessage(net);
    int code = 0;
    std::thread worker([&] { net.SendMessage(&code); });
    // The server holds the MAIL FROM, so the client waits for its reply.
    EXPECT_TRUE(server.WaitForSignal("mail"));
    net.Cancel();
    worker.join();
    // A cancelled send reports kSendOtherFailure with an empty error text and drops the
    // connection.
    EXPECT_EQ(code, kSendOtherFailure);
    EXPECT_TRUE(net.LastErrorText().empty());
    EXPECT_FALSE(net.IsSmtpConnected());
}

TEST_P(NetConnectionCancel, EndsABlockedWriteInsideData) {
    FakeMailServer server;
    server.SetPipeliningCheck(gPipelining);
    // The server's small receive buffer, 4096 bytes, and a body of 300,000 lines of 100 bytes,
    // about 30 MB, make the client's write block after the 354.
    server.SetReceiveBuffer(4096);
    Script s;
    Greet(s).Expect("RSET").Reply("250 reset");
    ExpectEnvelope(ExpectAuth(s)).Expect("DATA").Reply("354 go").Hang();
    server.AddSession(s);
    ASSERT_TRUE(server.Start());
    TNetModule net;
    SetUpModule(net, server.Address(), kLongTimeout);
    ASSERT_TRUE(net.ConnectSmtp());
    // Far more than the socket buffers of both sides hold.
    FillMessage(net, std::vector<std::string>(300'000, std::string(100, 'z')));
    int code = 0;
    CancelWhenBlocked(net, TNetWait::Write, [&] { net.SendMessage(&code); });
    EXPECT_EQ(code, kSendOtherFailure);
    EXPECT_FALSE(net.IsSmtpConnected());
}

TEST_P(NetConnectionCancel, EndsABlockedTlsHandshake) {
    // The server takes the connection and never answers the client's hello.
    FakeMailServer server;
    server.SetPipeliningCheck(gPipelining);
    server.AddSession(Script().Hang());
    ASSERT_TRUE(server.Start());
    TNetModule net;
    SetUpModule(net, server.Address(), kLongTimeout);
    net.SetSmtpSecurity(kSecurityTls);
    bool connected = true;
    // With implicit TLS the handshake starts right after connect. The test expects a blocked
    // handshake to be seen as a Reply wait and to end with the cancel text.
    CancelWhenBlocked(net, TNetWait::Reply, [&] { connected = net.ConnectSmtp(); });
    EXPECT_FALSE(connected);
    EXPECT_EQ(net.LastErrorText(), "The connection was cancelled.");
    EXPECT_FALSE(net.IsSmtpConnected());
}

TEST_P(NetConnectionCancel, StaysInForceUntilReset) {
    FakeMailServer server;
    server.SetPipeliningCheck(gPipelining);
    Script s;
    Greet(s).Expect("RSET").Reply("250 reset");
    ExpectData(ExpectEnvelope(ExpectAuth(s)));
    ExpectQuit(s);
    server.AddSession(s);
    ASSERT_TRUE(server.Start());
    TNetModule net;
    SetUpModule(net, server.Address());
    // A cancel made while idle stays set, so ConnectSmtp fails at once with the cancel text until
    // ResetCancel clears it.
    net.Cancel();
    EXPECT_TRUE(net.IsCancelled());
    EXPECT_FALSE(net.ConnectSmtp());
    EXPECT_EQ(net.LastErrorText(), "The connection was cancelled.");
    net.ResetCancel();
    ASSERT_TRUE(net.ConnectSmtp()) << net.LastErrorText();
    FillMessage(net);
    // Cancelling after a successful connect makes the next send fail before it writes anything and
    // drops the connection.
    net.Cancel();
    int code = 0;
    EXPECT_FALSE(net.SendMessage(&code));
    EXPECT_EQ(code, kSendOtherFailure);
    EXPECT_FALSE(net.IsSmtpConnected());
    // The server saw the EHLO only: the cancelled send wrote nothing.
    EXPECT_EQ(server.SessionAt(0).transcript, "EHLO PelvanePersonal\r\n");
}

INSTANTIATE_TEST_SUITE_P(Pipelining, NetConnectionCancel, ::testing::Bool(), PipeliningName);

// ---- POP3 ----

TEST(NetConnectionPop, LogsInAndQuits) {
    FakeMailServer server;
    // A POP3 login is USER, PASS, then QUIT on PopDisconnect, each answered "+OK". No STLS is sent
    // without a security setting.
    server.AddSession(Script()
                          .Reply("+OK POP3 ready")
                          .Expect("USER user")
                          .Reply("+OK")
                          .Expect("PASS secret")
                          .Reply("+OK logged in")
                          .Expect("QUIT")
                          .Reply("+OK bye"));
    ASSERT_TRUE(server.Start());
    TNetModule net;
    // The SMTP server text is never used here. Only the POP3 server is contacted.
    SetUpModule(net, "unused");
    net.SetPopServer(server.Address(), "user", "secret");
    ASSERT_TRUE(net.PopLogin()) << net.LastErrorText();
    EXPECT_TRUE(net.IsPopConnected());
    EXPECT_TRUE(net.LastErrorText().empty());
    net.PopDisconnect();
    EXPECT_FALSE(net.IsPopConnected());
    ASSERT_TRUE(server.WaitForSessions(1));
    ExpectNoMismatch(server);
    EXPECT_EQ(server.SessionAt(0).transcript, "USER user\r\nPASS secret\r\nQUIT\r\n");
}

TEST(NetConnectionPop, FailedLoginsReturnFalseWithAReason) {
    // Each case gives a script, the password to use, a piece of the expected error and the exact
    // transcript.
    struct Case {
        const char* name;
        Script script;
        std::string password;
        const char* errorPart;
        const char* transcript;
    };
    std::vector<Case> cases;
    cases.push_back({"refused password",
                     Script()
                         .Reply("+OK ready")
                         .Expect("USER user")
                         .Reply("+OK")
                         .Expect("PASS secret")
                         .Reply("-ERR [AUTH] Authentication failed."),
                     "secret", "-ERR [AUTH] Authentication failed.", "USER user\r\nPASS secret\r\n"});
    cases.push_back({"refused greeting", Script().Reply("-ERR busy"), "secret", "-ERR busy", ""});
    cases.push_back(
        {"garbage greeting", Script().Reply("220 this is SMTP"), "secret", "no valid POP3 reply", ""});
    cases.push_back({"closed after USER", Script().Reply("+OK ready").Expect("USER user").Drop(), "secret",
                     "closed", "USER user\r\n"});
    // A password holding CRLF is refused before PASS is written, so no extra command can slip onto
    // the wire. The transcript ends after USER.
    cases.push_back({"password with a line break",
                     Script().Reply("+OK ready").Expect("USER user").Reply("+OK"), "se\r\nDELE 1",
                     "line break", "USER user\r\n"});
    for (Case& c : cases) {
        FakeMailServer server;
        server.AddSession(c.script);
        ASSERT_TRUE(server.Start());
        TNetModule net;
        // SetUpModule is not used, so only the timeouts are set, so that a failed case cannot hang
        // for long.
        net.SetTimeouts(kTestTimeout, kTestTimeout, kTestTimeout);
        net.SetPopServer(server.Address(), "user", c.password);
        EXPECT_FALSE(net.PopLogin()) << c.name;
        EXPECT_NE(net.LastErrorText().find(c.errorPart), std::string::npos)
            << c.name << ": " << net.LastErrorText();
        EXPECT_FALSE(net.IsPopConnected()) << c.name;
        ASSERT_TRUE(server.WaitForSessions(1)) << c.name;
        EXPECT_EQ(server.SessionAt(0).transcript, c.transcript) << c.name;
    }
}

// With STARTTLS security the client sends STLS right after the greeting. A -ERR answer ends the
// login with no USER or PASS written.
TEST(NetConnectionPop, StlsThatIsRefusedSendsNoCredentials) {
    FakeMailServer server;
    server.AddSession(Script().Reply("+OK POP3 ready").Expect("STLS").Reply("-ERR unknown command"));
    ASSERT_TRUE(server.Start());
    TNetModule net;
    SetUpModule(net, "unused");
    net.SetPopServer(server.Address(), "user", "secret");
    net.SetPopSecurity(kSecurityStartTls);
    EXPECT_FALSE(net.PopLogin());
    EXPECT_NE(net.LastErrorText().find("does not offer STLS"), std::string::npos) << net.LastErrorText();
    EXPECT_FALSE(net.IsPopConnected());
    ASSERT_TRUE(server.WaitForSessions(1));
    EXPECT_EQ(server.SessionAt(0).transcript, "STLS\r\n");
}

// An empty POP3 host fails without any network traffic and leaves the error text empty.
TEST(NetConnectionPop, EmptyHostFailsAtOnce) {
    TNetModule net;
    net.SetPopServer("", "user", "secret");
    EXPECT_FALSE(net.PopLogin());
    EXPECT_TRUE(net.LastErrorText().empty());
}

// POP3 login and logout come first on one server. The SMTP server then offers no AUTH, so AuthKind
// is kAuthNone and the mail goes out without a login.
TEST(NetConnectionPop, PopBeforeSmtpUsesTwoConnections) {
    FakeMailServer pop;
    pop.AddSession(Script()
                       .Reply("+OK")
                       .Expect("USER user")
                       .Reply("+OK")
                       .Expect("PASS secret")
                       .Reply("+OK")
                       .Expect("QUIT")
                       .Reply("+OK"));
    ASSERT_TRUE(pop.Start());
    FakeMailServer smtp;
    Script s;
    Greet(s, {"250 fake"}).Expect("RSET").Reply("250 reset");
    ExpectData(ExpectEnvelope(s));
    ExpectQuit(s);
    smtp.AddSession(s);
    ASSERT_TRUE(smtp.Start());

    TNetModule net;
    SetUpModule(net, smtp.Address());
    net.SetPopServer(pop.Address(), "user", "secret");
    ASSERT_TRUE(net.PopLogin()) << net.LastErrorText();
    net.PopDisconnect();
    ASSERT_TRUE(net.ConnectSmtp()) << net.LastErrorText();
    EXPECT_EQ(net.AuthKind(), kAuthNone);
    FillMessage(net);
    EXPECT_TRUE(net.SendMessage()) << net.FailureDetail();
    net.DisconnectSmtp();
    ASSERT_TRUE(pop.WaitForSessions(1));
    ASSERT_TRUE(smtp.WaitForSessions(1));
    ExpectNoMismatch(pop);
    ExpectNoMismatch(smtp);
}
