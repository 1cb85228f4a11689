/*
 * Tests the mail writer end to end, from merge inputs to the exact bytes it writes. The golden
 * cases build a merged mail from a two-record address book with BuildMergedMail, write it to a
 * string sink, and compare it byte for byte with a stored .eml fixture. The other tests drive
 * TNetModule directly: SetUpModule, then ResetMessage, then sender, recipients, body and parts,
 * then WriteMessage. They check dates, Message-ID, extra headers, dot stuffing, header injection,
 * boundaries, line limits, missing files and sink failures. MailPaths swaps the global application
 * paths and clock for each golden case and restores them afterwards, so every mail carries the
 * same time and a fresh preview folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "addressbook/Database.h"
#include "delivery/Clock.h"
#include "delivery/Mailcreate.h"
#include "delivery/Mailmessage.h"
#include "delivery/Net.h"
#include "shell/Codec.h"
#include "shell/Commonfunc.h"
#include "support/TempDir.h"

namespace {

// The fixture root is the PELVANE_FIXTURES preprocessor definition; goldens sit directly in mail/
// and their inputs in mail/input/.
const std::string kMailFixtures = std::string(PELVANE_FIXTURES) + "/mail/";

// The core handles text in CP932, so every Japanese literal goes through this conversion before it
// reaches the module or the address book.
std::string Sjis(const char* utf8) { return Utf8ToCp932(utf8); }

// 2026-12-09 (a Wednesday) 10:37:26.045 in a zone 9 hours east of UTC.
TClockTime FixedTime() {
    // Both offsets are equal here, so no daylight saving applies; DateHeaderAndPreviewDate sets
    // them apart. The millisecond 45 shows up as the four digits 0045 in the Message-ID stem.
    TClockTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 9;
    t.hour = 10;
    t.minute = 37;
    t.second = 26;
    t.millisecond = 45;
    t.weekday = 3;
    t.utcOffsetMinutes = 540;
    t.standardOffsetMinutes = 540;
    return t;
}

// A delivery module as the send job sets it up, on a Japanese system.
void SetUpModule(TNetModule& net, int mode) {
    net.SetAgent("PelvanePersonal", "1.0");
    net.SetSmtpServer("mail.example.jp:587", "pelvane-user", "secret");
    // The golden cases pass 0 for Japanese and 1 for English; BodyLinesStayLinesOnTheWire shows
    // that mode 0 drops a NUL byte while mode 1 writes it as =00.
    net.SetMode(mode);
    // The header charset follows the platform language; HeaderLinesStayWithinTheLineLimit
    // overrides it with both languages.
    net.SetHeaderCharset(HeaderCharsetFor(TPlatformLanguage::Japanese));
}

// Application paths in a temporary folder, with the main preview folder made.
class MailPaths {
public:
    // saved_ captures the current paths before the temporary ones are installed, so the destructor
    // can put them back.
    MailPaths() : saved_(Paths()) {
        AppPaths p = dir_.makeAppPaths();
        SetAppPaths(p);
        CreateFolder(p.mainPreviewFolder);
        // Every clock read during the case returns FixedTime, which keeps the Date and Message-ID
        // headers of the goldens stable.
        SetClock([] { return FixedTime(); });
    }
    ~MailPaths() {
        // An empty function clears the fixed clock before the previous paths return.
        SetClock({});
        SetAppPaths(saved_);
    }
    const TempDir& dir() const { return dir_; }
    // Appends name to the preview folder string with nothing in between; BuildGolden writes the
    // HTML page and its pictures here.
    std::string preview(const std::string& name) const { return Paths().mainPreviewFolder + name; }

private:
    TempDir dir_;
    AppPaths saved_;
};

// The golden mails: the same inputs as tests/fixtures/mail/make_goldens.py.
struct GoldenCase {
    const char* kind;  // plain, mixed, alternative, related; long (alternative), twins (plain)
    const char* mode;  // ja, en
};

// Twenty field names: the first three are the merge tags the goldens use, and field4 to field20
// fill the rest (i runs 4..20, 17 more).
std::vector<std::string> Names() {
    std::vector<std::string> names = {"Mail Address", "Name", "Company"};
    for (int i = 4; i <= 20; ++i) names.push_back("field" + std::to_string(i));
    return names;
}

// Two records, one Japanese and one English, so each golden merges both languages into its
// recipients.
TPVDatabase GoldenBook() {
    TPVDatabase book;
    book.FieldNames = Names();
    book.Records[0].Values = {"hanako@example.jp", Sjis("鈴木花子"), Sjis("ペルベーン商事")};
    book.Records[1].Values = {"alice@example.com", "Alice", "Example Inc."};
    // Pads each record to 20 values, one per field name, with the 17 unused ones empty.
    for (int i = 0; i < 2; ++i) book.Records[i].Values.resize(20);
    // Count tells the merge how many records are in use.
    book.Count = 2;
    return book;
}

std::string ReadFile(const std::string& path) { return TempDir::read(path); }

// Returns the full written message, headers and body, for comparison with the golden file of the
// same kind and mode.
std::string BuildGolden(const GoldenCase& c, const MailPaths& paths) {
    const bool ja = std::string(c.mode) == "ja";
    const std::string kind = c.kind;
    TMailHeaderTexts h;
    // Stays 0 unless the English recipient line holds extra addresses: 2 for mixed, 1 for related.
    int multi = 0;
    if (ja) {
        // The subject and recipient carry merge tags that the merge replaces from each record.
        h = {"info@example.jp", Sjis("山田 太郎"), Sjis("[[Name]]様へ Pelvane のお知らせ"),
             "[[Mail Address]]"};
    } else {
        h = {"shop@example.com", "Example Shop", "Hello [[Name]]", "[[Mail Address]]"};
        if (kind == "mixed") {
            h.recipient = "[[Mail Address]],audit@example.com";
            multi = 2;
        } else if (kind == "related") {
            h.recipient = "[[Mail Address]],boss@example.com";
            multi = 1;
        } else if (kind == "alternative") {
            // Leaves the English alternative mail with no display name, so From carries the bare
            // address.
            h.senderName = "";
        }
    }
    std::vector<std::string> body =
        ja ? std::vector<std::string>{Sjis("[[Name]]様"),
                                      Sjis("いつもありがとうございます。ｶﾞｲﾄﾞをお送りします。"), ".",
                                      "[[Company]] / Pelvane Personal"}
           : std::vector<std::string>{"Dear [[Name]],", "Total = 100 yen ", "."};
    // English bodies gain a 1200-digit line (120 × 10), longer than any allowed line, and their
    // "Total = 100 yen " line ends in a blank and holds an equals sign.
    if (!ja) {
        std::string digits;
        for (int i = 0; i < 120; ++i) digits += "0123456789";
        body.push_back(digits);
    }
    if (kind == "long") {
        // A 300-character subject word, a 600-character paragraph; lines of
        // 991 encoded characters and a long page line in English.
        std::string word, paragraph;
        for (int i = 0; i < 43; ++i) word += Sjis("大切なお知らせ");
        // Ten characters repeated 60 times give the 600-character paragraph.
        for (int i = 0; i < 60; ++i) paragraph += Sjis("長い段落の本文です。");
        // The English long subject is 1200 x's after the tag, one unbroken word.
        h.subject = ja ? Sjis("[[Name]]様へ Pelvane ") + word : "Hello [[Name]] " + std::string(1200, 'x');
        body = ja ? std::vector<std::string>{Sjis("[[Name]]様"), paragraph, "."}
                  : std::vector<std::string>{"Dear [[Name]],", std::string(991, 'x'),
                                             std::string(988, 'y') + " ", "."};
    }
    if (kind == "twins") {
        // 髙, 﨑, ⅰ, ∵, ㈱, ￢, ￤, ＇ and ＂ written with their IBM extension codes.
        const std::string names = "\xfb\xfc" + Sjis("橋・山") + "\xfa\xb1 \xfa\x40\xfa\x5b\xfa\x58";
        // The same raw byte pairs appear in the sender name, the subject and the body, so all
        // three encoding paths are checked against one golden.
        h.senderName = "\xfb\xfc" + Sjis("橋 ") + "\xfa\x40";
        h.subject = Sjis("[[Name]]様へ ") + names;
        body = {Sjis("[[Name]]様"), names + " \xfa\x54\xfa\x55\xfa\x56\xfa\x57", "[[Company]]"};
    }
    std::string templ;
    std::vector<std::string> htmlFiles, attachments;
    const std::string input = kMailFixtures + "input/";
    // Only mixed mails attach files from the fixture inputs; related adds one below.
    if (kind == "mixed") attachments = {input + "data.bin", input + "readme.txt"};
    // The HTML page is copied into the preview folder because htmlFiles names it relative to that
    // folder.
    if (kind == "alternative" || kind == "related" || kind == "long") {
        templ = "Golden";
        TempDir::writeAt(paths.preview("index.html"),
                         ReadFile(input + "index-" + kind + "-" + c.mode + ".html"));
        htmlFiles = {"index.html"};
    }
    if (kind == "related") {
        TempDir::writeAt(paths.preview("logo.gif"), ReadFile(input + "logo.gif"));
        TempDir::writeAt(paths.preview("bg.gif"), ReadFile(input + "bg.gif"));
        // The related page lists two local pictures beside one remote reference, and the mail also
        // carries an attachment.
        htmlFiles = {"index.html", "logo.gif", "bg.gif", "http://example.com/banner.gif"};
        attachments = {input + "data.bin"};
    }
    TNetModule net;
    // The same mode goes to the module and to BuildMergedMail.
    SetUpModule(net, ja ? 0 : 1);
    EXPECT_EQ(
        BuildMergedMail(net, ja ? 0 : 1, h, true, templ, htmlFiles, attachments, body, GoldenBook(), multi),
        kMailReady);
    net.AddExtraHeader("X-Mailer", net.MailerName());  // as the SMTP layer does at send time
    TStringSink sink;
    // Default arguments write with dot transparency, as for the DATA phase.
    EXPECT_EQ(net.WriteMessage(sink), kMessageWritten);
    return sink.data;
}

// The first line where two texts differ, for a readable failure.
std::string FirstDifference(const std::string& a, const std::string& b) {
    // i ends at the first differing byte, or at the shorter length when one text is a prefix of
    // the other.
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    // Searching from i - 1 keeps a newline sitting exactly at i from counting as the line start; i
    // == 0 is guarded so the index does not wrap. Example: "ab\ncd" and "ab\nce" differ at i = 4,
    // rfind finds 2, start is 3, and the lines shown are "cd" and "ce".
    std::size_t start = a.rfind('\n', i == 0 ? 0 : i - 1);
    start = start == std::string::npos ? 0 : start + 1;
    // When no newline follows, find returns npos and substr clamps the count, so the line runs to
    // the end of the text.
    return "at byte " + std::to_string(i) + ":\n  ours:   " + a.substr(start, a.find('\n', i) - start) +
           "\n  golden: " + b.substr(start, b.find('\n', i) - start);
}

}  // namespace

TEST(NetMessage, GoldenMailsByKindAndMode) {
    // Eleven cases; twins exists only in Japanese.
    const GoldenCase cases[] = {{"plain", "ja"},   {"plain", "en"},       {"mixed", "ja"},
                                {"mixed", "en"},   {"alternative", "ja"}, {"alternative", "en"},
                                {"related", "ja"}, {"related", "en"},     {"long", "ja"},
                                {"long", "en"},    {"twins", "ja"}};
    for (const GoldenCase& c : cases) {
        // A fresh MailPaths per case gives each golden an empty preview folder and the fixed
        // clock.
        MailPaths paths;
        const std::string name = std::string(c.kind) + "-" + c.mode + ".eml";
        const std::string golden = ReadFile(kMailFixtures + name);
        // Stops on a missing or empty fixture with its name instead of reporting a diff against
        // nothing.
        ASSERT_FALSE(golden.empty()) << name;
        const std::string ours = BuildGolden(c, paths);
        // Compares with == and prints only the first differing line, so a failure does not dump
        // both mails.
        EXPECT_TRUE(ours == golden) << name << " " << FirstDifference(ours, golden);
    }
}

// The header writes the day unpadded and the hour as two digits, with the current UTC offset; the
// preview pads the day, leaves the hour unpadded and uses the standard offset. Example: -210
// minutes gives -0330, and 330 gives +0530.
TEST(NetMessage, DateHeaderAndPreviewDate) {
    struct Case {
        int day, hour, offset, standard;
        const char* header;
        const char* preview;
    } cases[] = {
        {9, 10, 540, 540, "Wed, 9 Dec 2026 10:37:26 +0900", "Wed, 09 Dec 2026 10:37:26 +0900"},
        {9, 8, -300, -300, "Wed, 9 Dec 2026 08:37:26 -0500", "Wed, 09 Dec 2026 8:37:26 -0500"},
        // Daylight saving: the header takes the current offset, the preview the standard one.
        {9, 8, -240, -300, "Wed, 9 Dec 2026 08:37:26 -0400", "Wed, 09 Dec 2026 8:37:26 -0500"},
        {9, 0, 0, 0, "Wed, 9 Dec 2026 00:37:26 +0000", "Wed, 09 Dec 2026 0:37:26 +0000"},
        {9, 23, 330, 330, "Wed, 9 Dec 2026 23:37:26 +0530", "Wed, 09 Dec 2026 23:37:26 +0530"},
        {9, 23, -210, -210, "Wed, 9 Dec 2026 23:37:26 -0330", "Wed, 09 Dec 2026 23:37:26 -0330"},
    };
    for (const Case& c : cases) {
        TClockTime t = FixedTime();
        t.day = c.day;
        t.hour = c.hour;
        t.utcOffsetMinutes = c.offset;
        t.standardOffsetMinutes = c.standard;
        EXPECT_EQ(FormatMailDate(t), c.header);
        TNetModule net;
        EXPECT_EQ(net.SetMessageDate(t), c.preview);
    }
}

// The Message-ID is the time stem with four millisecond digits, a dot, the uppercase hex MD5 of
// the user name, and the host. The port is dropped; a bracketed IPv6 host keeps its brackets, and
// a bare IPv6 host is kept whole.
TEST(NetMessage, MessageIdTakesTimeDigestAndHost) {
    struct Case {
        const char* host;
        const char* user;
        const char* id;
    } cases[] = {
        // MD5 of "" and "abc": RFC 1321 appendix A.5.
        {"smtp.example.jp", "", "<202612091037260045.D41D8CD98F00B204E9800998ECF8427E@smtp.example.jp>"},
        {"smtp.example.jp:25", "abc",
         "<202612091037260045.900150983CD24FB0D6963F7D28E17F72@smtp.example.jp>"},
        {"[2001:db8::1]:587", "abc", "<202612091037260045.900150983CD24FB0D6963F7D28E17F72@[2001:db8::1]>"},
        {"2001:db8::1", "abc", "<202612091037260045.900150983CD24FB0D6963F7D28E17F72@2001:db8::1>"},
    };
    for (const Case& c : cases) {
        TNetModule net;
        net.SetSmtpServer(c.host, c.user, "");
        EXPECT_EQ(net.MakeMessageId(FixedTime()), c.id);
        // MakeMessageId also stores the id as the module's single extra header.
        ASSERT_EQ(net.Message().extraHeaders.size(), 1u);
        EXPECT_EQ(net.Message().extraHeaders[0].second, c.id);
    }
    // Two mails in the same millisecond for the same user: the same Message-ID.
    TNetModule a, b;
    a.SetSmtpServer("h", "u", "");
    b.SetSmtpServer("h", "u", "");
    // The id depends only on time, user and host, so equal inputs collide.
    EXPECT_EQ(a.MakeMessageId(FixedTime()), b.MakeMessageId(FixedTime()));
}

TEST(NetMessage, ExtraHeadersReplaceInPlaceAndNeverDuplicateFixedOnes) {
    TNetModule net;
    SetUpModule(net, 1);
    net.ResetMessage();
    net.SetSender("a@example.com", "");
    net.AddRecipient(TRecipientKind::To, "b@example.com");
    net.AddRecipient(TRecipientKind::Bcc, "hidden@example.com");
    net.SetPlainBody({"x"});
    net.AddExtraHeader("X-Mailer", "one");
    net.AddExtraHeader("Message-ID", "<id@h>");
    // The lowercase name matches the earlier X-Mailer; the expected block holds only the later
    // value, under the first spelling.
    net.AddExtraHeader("x-mailer", "two");
    net.AddExtraHeader("MIME-Version", "1.0");
    net.AddExtraHeader("Bcc", "hidden@example.com");
    TStringSink sink;
    ASSERT_EQ(net.WriteMessage(sink), kMessageWritten);
    const std::string& m = sink.data;
    EXPECT_NE(m.find("X-Library: Pelvane Message Writer 1.0\r\nMessage-ID: <id@h>\r\nX-Mailer: two\r\n\r\n"),
              std::string::npos)
        << m;
    // find equal to rfind means at most one MIME-Version header, even though it was also added as
    // an extra.
    EXPECT_EQ(m.find("MIME-Version"), m.rfind("MIME-Version"));
    EXPECT_EQ(m.find("hidden"), std::string::npos);    // Bcc receives the mail but is named nowhere
    EXPECT_EQ(m.find("Subject:"), std::string::npos);  // an empty subject leaves the header out
    EXPECT_NE(m.find("From: a@example.com\r\n"), std::string::npos);
    EXPECT_EQ(m.find("Date:"), std::string::npos);  // no date set, no Date header
}

TEST(NetMessage, BodyLinesStayLinesOnTheWire) {
    // A stored line holding a bare LF or CR, or a lone period, must not end
    // the DATA early or reach the wire as a bare line break.
    for (int mode : {0, 1}) {
        TNetModule net;
        SetUpModule(net, mode);
        net.ResetMessage();
        net.SetSender("a@example.com", "");
        // Stored lines with embedded LF, CR and period, and a NUL byte: the string is given length
        // 8 so the NUL is kept.
        net.SetPlainBody({".", "one\n.\ntwo", "three\r.\rfour", std::string("nul\0byte", 8)});
        TStringSink sink;
        ASSERT_EQ(net.WriteMessage(sink), kMessageWritten);
        const std::string body = sink.data.substr(sink.data.find("\r\n\r\n") + 4);
        // Each piece between breaks becomes its own CR LF line, and each lone period is doubled.
        // Mode 0 drops the NUL; mode 1 writes =00.
        const std::string expected = mode == 0
                                         ? "..\r\none\r\n..\r\ntwo\r\nthree\r\n..\r\nfour\r\nnulbyte\r\n"
                                         : "..\r\none\r\n..\r\ntwo\r\nthree\r\n..\r\nfour\r\nnul=00byte\r\n";
        EXPECT_EQ(body, expected) << mode;
        // Every LF must follow a CR and every CR must precede an LF across the whole message,
        // headers included.
        for (std::size_t i = 0; i < sink.data.size(); ++i) {
            if (sink.data[i] == '\n') {
                ASSERT_EQ(sink.data[i - 1], '\r');
            }
            if (sink.data[i] == '\r') {
                ASSERT_EQ(sink.data[i + 1], '\n');
            }
        }
    }
    // Without dot transparency (a file, not the DATA) the period stays single.
    TNetModule net;
    SetUpModule(net, 1);
    net.ResetMessage();
    net.SetPlainBody({"."});
    TStringSink sink;
    ASSERT_EQ(net.WriteMessage(sink, false), kMessageWritten);
    EXPECT_EQ(sink.data.substr(sink.data.find("\r\n\r\n") + 4), ".\r\n");
}

TEST(NetMessage, HeaderValuesCannotAddHeaderLines) {
    TNetModule net;
    SetUpModule(net, 1);
    net.ResetMessage();
    // The expectation below shows the CR LF in the address turned into two blanks rather than a
    // new line.
    net.SetSender("a@example.com\r\nBcc: evil@example.com", "Name\r\nX-Evil: 1");
    net.SetSubject("Hi\r\nBcc: evil@example.com");
    // Recipients holding CR LF or a NUL (length 15 keeps "\0x") are refused and not stored.
    EXPECT_FALSE(net.AddRecipient(TRecipientKind::To, "b@example.com\r\nRCPT TO:<evil@example.com>"));
    EXPECT_FALSE(net.AddRecipient(TRecipientKind::Cc, std::string("b@example.com\0x", 15)));
    EXPECT_TRUE(net.AddRecipient(TRecipientKind::To, "b@example.com"));
    net.AddExtraHeader("X-Note", "a\nX-Evil: 2");
    net.SetPlainBody({"x"});
    TStringSink sink;
    ASSERT_EQ(net.WriteMessage(sink), kMessageWritten);
    const std::string headers = sink.data.substr(0, sink.data.find("\r\n\r\n") + 2);
    // Every line of the header block starts a known header or folds one.
    std::size_t start = 0;
    for (std::size_t end; (end = headers.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string line = headers.substr(start, end - start);
        bool known = false;
        // A tab start marks a folded line; no Bcc or X-Evil line may appear.
        for (const char* name : {"From: ", "Subject: ", "To: ", "Content-Type: ", "\t", "MIME-Version: ",
                                 "Content-Transfer-Encoding: ", "X-Priority: ", "X-Library: ", "X-Note: "}) {
            known = known || line.rfind(name, 0) == 0;
        }
        EXPECT_TRUE(known) << line;
    }
    // CR and LF become blanks, so the text stays inside the one From value.
    EXPECT_EQ(net.Message().senderAddress, "a@example.com  Bcc: evil@example.com");
    EXPECT_EQ(net.Message().to, std::vector<std::string>{"b@example.com"});
    EXPECT_TRUE(net.Message().cc.empty());
}

// The lines of `text` (CR LF ends each).
std::vector<std::string> WireLines(const std::string& text) {
    // Text after the last CR LF is not returned as a line.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The value of `boundary="..."` in the first header line that names it after `from`.
std::string BoundaryAfter(const std::string& mail, std::size_t from = 0) {
    // Returns empty when no boundary parameter follows from.
    std::size_t at = mail.find("boundary=\"", from);
    if (at == std::string::npos) return std::string();
    // Skips the 10 characters of boundary=" to reach the value.
    at += 10;
    return mail.substr(at, mail.find('"', at) - at);
}

// A record value or body line equal to a boundary line would end its part
// early: the writer keeps its boundary unless some text holds it, and then
// takes one that none holds, so every part still arrives.
TEST(NetMessage, BoundariesNeverAppearInsideAPart) {
    TempDir dir;
    const std::string file = dir.write("report.txt", "attached text");
    // mixed is the delimiter line of the default boundary, used to build bodies that collide with
    // it.
    const std::string mixed = "--" + std::string(kMixedBoundary);
    struct Case {
        const char* name;
        std::vector<std::string> body;
        bool changed;
    } cases[] = {
        {"no text holds it", {"hello"}, false},
        {"a body line equal to the boundary line", {"hello", mixed, "after"}, true},
        {"the closing line", {mixed + "--"}, true},
        {"inside a line", {"see " + mixed + " here"}, true},
        {"the first fallback held as well", {mixed, mixed + "_1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TNetModule net;
        SetUpModule(net, 0);
        net.ResetMessage();
        net.SetSender("a@example.com", "");
        net.SetPlainBody(c.body);
        net.AddAttachments({file});
        TStringSink sink;
        ASSERT_EQ(net.WriteMessage(sink), kMessageWritten);
        const std::string boundary = BoundaryAfter(sink.data);
        // The boundary changes exactly when some body text holds the default one.
        EXPECT_EQ(boundary == kMixedBoundary, !c.changed) << boundary;
        int delimiters = 0, closes = 0;
        for (const std::string& line : WireLines(sink.data)) {
            delimiters += line == "--" + boundary;
            closes += line == "--" + boundary + "--";
        }
        // One delimiter opens the body part and one the attachment; one closing line ends the
        // mail.
        EXPECT_EQ(delimiters, 2) << "the body and the attachment";
        EXPECT_EQ(closes, 1);
        for (const std::string& line : c.body) EXPECT_NE(sink.data.find(line), std::string::npos);
        // The attachment must still arrive whole, base64-encoded.
        EXPECT_NE(sink.data.find(EncodeBase64("attached text")), std::string::npos);
    }

    // An HTML mail whose page holds all three boundary lines: each is replaced.
    TNetModule net;
    SetUpModule(net, 0);
    net.ResetMessage();
    net.SetSender("a@example.com", "");
    // Each part holds the delimiter line of a different default boundary, so all of them must be
    // replaced.
    net.AddTextPart({"--" + std::string(kAlternativeBoundary)});
    net.AddHtmlPart({"<p>", "--" + std::string(kRelatedBoundary), "--" + std::string(kMixedBoundary)},
                    {file});
    TStringSink sink;
    ASSERT_EQ(net.WriteMessage(sink), kMessageWritten);
    // The outermost boundary is the related one, so the first match belongs to it.
    const std::string related = BoundaryAfter(sink.data);
    // The alternative boundary is taken from the header that follows the multipart/alternative
    // type.
    const std::string alternative = BoundaryAfter(sink.data, sink.data.find("multipart/alternative; \r\n"));
    EXPECT_NE(related, kRelatedBoundary);
    EXPECT_NE(alternative, kAlternativeBoundary);
    int parts = 0;
    for (const std::string& line : WireLines(sink.data)) {
        parts += line == "--" + related || line == "--" + alternative;
    }
    EXPECT_EQ(parts, 4) << "the alternative, its text and HTML, and the picture";
}

// No header line passes 998 octets: address lists fold between entries, a
// display name that leaves no room for its address folds before it, and a
// quoted name counts the backslashes it gains.
TEST(NetMessage, HeaderLinesStayWithinTheLineLimit) {
    const std::string longAddress = std::string(240, 'm') + "@example.jp";  // 251 characters
    // Builds an address of exactly length octets: length - 5 r's plus the 5-octet domain.
    auto entry = [](std::size_t length) { return std::string(length - 5, 'r') + "@y.jp"; };
    struct Case {
        const char* name;
        std::string senderName;
        std::vector<std::string> to;
        std::string subject;
    } cases[] = {
        {"quoted name of double quotes", std::string(400, '"'), {"b@example.jp"}, "Hi"},
        {"long plain word ending the name", "Taro " + std::string(900, 'a'), {"b@example.jp"}, "Hi"},
        // "To: " and the entries fill the first line to exactly 998; the
        // next entry folds, and the comma ends the full line.
        {"list whose comma would be the 999th octet",
         "",
         {entry(253), entry(245), entry(245), entry(245), entry(245)},
         "Hi"},
        {"long subject of words and blanks",
         "",
         {"b@example.jp"},
         std::string(990, 'w') + " " + std::string(1500, ' ') + "x " + std::string(995, 'z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case runs in both modes and with both header charsets.
        for (int mode : {0, 1}) {
            for (TPlatformLanguage language : {TPlatformLanguage::Japanese, TPlatformLanguage::Other}) {
                TNetModule net;
                SetUpModule(net, mode);
                net.SetHeaderCharset(HeaderCharsetFor(language));
                net.ResetMessage();
                net.SetSender(longAddress, c.senderName);
                net.SetSubject(c.subject);
                for (const std::string& to : c.to) ASSERT_TRUE(net.AddRecipient(TRecipientKind::To, to));
                net.SetPlainBody({"x"});
                TStringSink sink;
                ASSERT_EQ(net.WriteMessage(sink), kMessageWritten);
                const std::string headers = sink.data.substr(0, sink.data.find("\r\n\r\n") + 2);
                for (const std::string& line : WireLines(headers)) {
                    EXPECT_LE(line.size(), 998u) << mode << " " << line.substr(0, 40);
                }
                // Unfolded, the headers still name every address whole.
                std::string unfolded = headers;
                // Unfolding removes only CR LF followed by a blank, so folds must start with a
                // blank.
                for (std::size_t at; (at = unfolded.find("\r\n ")) != std::string::npos;)
                    unfolded.erase(at, 2);
                // With a display name the long address is written inside angle brackets.
                EXPECT_NE(unfolded.find(c.senderName.empty() ? longAddress : "<" + longAddress + ">"),
                          std::string::npos);
                for (const std::string& to : c.to) EXPECT_NE(unfolded.find(to), std::string::npos);
            }
        }
    }
}

TEST(NetMessage, MissingFileWritesNothing) {
    TempDir dir;
    const std::string present = dir.write("present.txt", "hello");
    for (bool html : {false, true}) {
        TNetModule net;
        SetUpModule(net, 0);
        net.ResetMessage();
        net.SetSender("a@example.com", "");
        if (html) {
            net.AddTextPart({"text"});
            net.AddHtmlPart({"<p>x</p>"}, {present, dir.file("gone.gif")});
        } else {
            net.SetPlainBody({"text"});
            net.AddAttachments({present, dir.file("gone.pdf")});
        }
        std::string problem;
        // CheckMessageFiles finds the missing file before anything is written.
        EXPECT_EQ(net.CheckMessageFiles(&problem), kMessageFileUnreadable);
        TStringSink sink;
        // Cleared so the next check proves WriteMessage fills problem itself.
        problem.clear();
        EXPECT_EQ(net.WriteMessage(sink, true, &problem), kMessageFileUnreadable);
        // A missing file stops the write before any byte reaches the sink.
        EXPECT_TRUE(sink.data.empty());
        EXPECT_NE(problem.find("gone"), std::string::npos);
    }
}

TEST(NetMessage, FoldersAndPipesAreNoFiles) {
    // Neither may be read into a mail: a folder fails half-way, a pipe blocks.
    TempDir dir;
    // Named like a picture so only its type, not its name, can reject it.
    const std::string folder = dir.path() + "folder.gif";
    ASSERT_TRUE(CreateFolder(folder));
    const std::string pipe = dir.file("pipe.bin");
    // A named pipe with owner read and write rights.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {folder, pipe}) {
        TNetModule net;
        SetUpModule(net, 1);
        net.ResetMessage();
        net.SetPlainBody({"x"});
        net.AddAttachments({path});
        TStringSink sink;
        EXPECT_EQ(net.WriteMessage(sink), kMessageFileUnreadable) << path;
        EXPECT_TRUE(sink.data.empty());
    }
}

TEST(NetMessage, SinkFailureIsReported) {
    struct RefusingSink : TByteSink {
        // Every write is refused.
        bool Write(std::string_view) override { return false; }
    } sink;
    TNetModule net;
    SetUpModule(net, 1);
    net.ResetMessage();
    net.SetPlainBody({"x"});
    EXPECT_EQ(net.WriteMessage(sink), kMessageSinkFailed);

    TempDir dir;
    TFileSink file(dir.file("out.eml"));
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(net.WriteMessage(file), kMessageWritten);
    // Close reports whether the buffered bytes reached the file.
    EXPECT_TRUE(file.Close());
    // The body x follows the blank line that ends the headers.
    EXPECT_NE(TempDir::read(dir.file("out.eml")).find("\r\n\r\nx\r\n"), std::string::npos);
    TFileSink nowhere(dir.file("no/such/folder/out.eml"));
    EXPECT_FALSE(nowhere.IsOpen());
    // A sink that failed to open gives a sink failure, not a written message.
    EXPECT_EQ(net.WriteMessage(nowhere), kMessageSinkFailed);
}

TEST(NetMessage, FileNamesAndContentTypes) {
    struct Case {
        const char* path;
        const char* name;
        const char* type;
    } cases[] = {
        {"/a/b/logo.GIF", "logo.GIF", "image/gif"},
        {"x.jpeg", "x.jpeg", "image/jpeg"},
        {"/p/x.Jpg", "x.Jpg", "image/jpeg"},
        {"/p/x.png", "x.png", "image/png"},
        {"/p/read.me.TXT", "read.me.TXT", "text/plain"},
        {"/p/archive.tar.gz", "archive.tar.gz", "application/octet-stream"},
        {"/p.d/noext", "noext", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileNameOfPath(c.path), c.name);
        EXPECT_EQ(ContentTypeForFile(FileNameOfPath(c.path)), c.type) << c.path;
    }
    // A Japanese file name is an encoded word inside the quotes; a quote in a name is escaped.
    TempDir dir;
    dir.write("資料.txt", "x");  // on disk the name is UTF-8; the core names it in CP932
    const std::string jp = dir.path() + Sjis("資料.txt");
    const std::string quoted = dir.write("say \"hi\".txt", "y");
    TNetModule net;
    SetUpModule(net, 0);
    net.ResetMessage();
    net.SetPlainBody({"x"});
    net.AddAttachments({jp, quoted});
    TStringSink sink;
    ASSERT_EQ(net.WriteMessage(sink), kMessageWritten);
    // The Japanese name becomes an ISO-2022-JP encoded word inside the quotes, on a continuation
    // line indented with eight blanks.
    EXPECT_NE(sink.data.find("        filename=\"=?ISO-2022-JP?B?GyRCO3FOQRsoQi50eHQ=?=\"\r\n"),
              std::string::npos);
    // Each double quote in the file name gains a backslash inside the quoted name.
    EXPECT_NE(sink.data.find("        name=\"say \\\"hi\\\".txt\"\r\n"), std::string::npos);
    EXPECT_NE(sink.data.find("Content-Disposition: attachment;\r\n"), std::string::npos);
}
