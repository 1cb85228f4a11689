/*
 * Tests for the mail builder: field merging, splitting recipients, checking addresses, preview
 * files and the MIME text written to the wire. Most tests go through a fixture that points the
 * app's paths at a temporary folder, fixes the clock and fills a one-record address book.
 * BuildMergedMail fills the network module's message for that record. WriteMessage then writes it
 * to a string sink, and the tests read it back with MIME and ISO-2022-JP decoders. In send mode
 * the result is checked on the module and the wire. In preview mode it is checked in temp.txt and
 * index.htm.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "addressbook/Database.h"
#include "delivery/Clock.h"
#include "delivery/Coder.h"
#include "delivery/Mailcreate.h"
#include "delivery/Net.h"
#include "shell/Codec.h"
#include "shell/Commonfunc.h"
#include "support/JapaneseNames.h"
#include "support/MailDecode.h"
#include "support/TempDir.h"

namespace {

using Lines = std::vector<std::string>;

// The code under test works on CP932 text, so UTF-8 literals are converted before they go into
// records, headers or bodies.
std::string Sjis(const char* utf8) { return Utf8ToCp932(utf8); }

// Builds 20 field names: the first three are named and the rest are "field4" to "field20". Index
// 12 therefore holds "field13".
Lines FieldNames() {
    Lines names = {"Mail Address", "Name", "Company"};
    for (int i = 4; i <= 20; ++i) names.push_back("field" + std::to_string(i));
    return names;
}

// UTC and standard offsets are set to the same value, so the clock shows no daylight shift. An
// offset of 540 minutes is written as +0900 in the Date header.
TClockTime FixedTime(int offsetMinutes) {
    TClockTime t;
    t.year = 2026;
    t.month = 1;
    t.day = 5;
    t.hour = 7;
    t.minute = 8;
    t.second = 9;
    t.millisecond = 321;
    t.weekday = 1;  // Monday
    t.utcOffsetMinutes = offsetMinutes;
    t.standardOffsetMinutes = offsetMinutes;
    return t;
}

// Paths in a temporary folder, a fixed clock, and a one-record address book.
class MailcreateTest : public ::testing::Test {
protected:
    // The current paths are saved before new ones are set, so TearDown can put them back. The
    // preview folder is created here because several tests write index.html into it before
    // building. Mode 0 is the Japanese mode (ISO-2022-JP); the tests switch to 1 for English.
    void SetUp() override {
        saved_ = Paths();
        paths_ = dir_.makeAppPaths();
        SetAppPaths(paths_);
        CreateFolder(paths_.mainPreviewFolder);
        SetClock([] { return FixedTime(540); });
        book_.FieldNames = FieldNames();
        SetRecord({"hanako@example.jp", "Hanako", "Pelvane"});
        net_.SetAgent("PelvanePersonal", "1.0");
        net_.SetSmtpServer("smtp.example.jp", "user", "pw");
        net_.SetHeaderCharset(HeaderCharsetFor(TPlatformLanguage::Japanese));
        net_.SetMode(0);
    }
    // Passes an empty function to SetClock and restores the saved paths, so later tests do not
    // inherit this fixture's clock or folder.
    void TearDown() override {
        SetClock({});
        SetAppPaths(saved_);
    }

    // Pads the list to 20 values with empty strings, so every field has a slot. The book then
    // holds exactly one record, at index 0.
    void SetRecord(Lines values) {
        values.resize(20);
        book_.Records[0].Values = values;
        book_.Count = 1;
    }

    // Always merges record 0. multi is the multiple-address setting: 0, 1 and 2 put the extra
    // recipients in To, Cc and Bcc. send=false builds a preview instead.
    int Build(bool send, const TMailHeaderTexts& h, const Lines& body = {"body"},
              const std::string& templ = "", const Lines& htmlFiles = {}, const Lines& attachments = {},
              int multi = 0) {
        return BuildMergedMail(net_, 0, h, send, templ, htmlFiles, attachments, body, book_, multi);
    }

    // Checks the return code without stopping the test and returns whatever reached the sink. This
    // lets failure tests also check that nothing was written.
    std::string Written(int expected = kMessageWritten) {
        TStringSink sink;
        EXPECT_EQ(net_.WriteMessage(sink), expected);
        return sink.data;
    }

    // The preview text file that a build with send=false writes into the temporary folder.
    std::string PreviewText() const { return TempDir::read(paths_.tempFolder + "temp.txt"); }
    std::string PreviewPagePath() const { return paths_.mainPreviewFolder + "index.htm"; }

    TempDir dir_;
    AppPaths saved_, paths_;
    TPVDatabase book_;
    TNetModule net_;
    // The fields are in order: sender address, sender name, subject, recipient. The subject and
    // recipient hold placeholders that are merged from the record.
    const TMailHeaderTexts plain_{"info@example.jp", "Info", "Hello [[Name]]", "[[Mail Address]]"};
};

// Sets environment variables for the life of the object and puts the old values back.
class EnvironmentGuard {
public:
    // The old value, or nullopt when the variable was unset, is recorded before the change. A null
    // value unsets the variable.
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Restores in reverse order, so a name set twice gets back its value from before the first
    // Set, not the one between the two calls.
    ~EnvironmentGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A Japanese header value (folds, encoded words) read back by our CP50221
// reader, checked against nkf.
std::string JapaneseHeaderText(const std::string& value) {
    // Unfolds the header and decodes its encoded words into raw ISO-2022-JP bytes. Those bytes are
    // then read by two independent decoders, which must agree.
    const std::string jis = UnfoldAndDecode(value);
    std::string ours, nkf;
    EXPECT_TRUE(DecodeCp50221(jis, ours)) << value;
    EXPECT_TRUE(NkfToUtf8(jis, nkf)) << nkf;
    EXPECT_EQ(nkf, ours) << value;
    // The checks above do not stop the test, so after a decode failure the caller compares
    // whatever our decoder produced.
    return ours;
}

// A text leaf's ISO-2022-JP content read back, checked against nkf.
std::string JapaneseContent(const TMimePart& part) {
    // Decoded() undoes the leaf's transfer encoding (7bit, base64 or quoted-printable), leaving
    // ISO-2022-JP bytes for the two readers to compare.
    const std::string jis = part.Decoded();
    std::string ours, nkf;
    EXPECT_TRUE(DecodeCp50221(jis, ours)) << part.headers;
    EXPECT_TRUE(NkfToUtf8(jis, nkf)) << nkf;
    EXPECT_TRUE(nkf == ours) << part.headers;
    return ours;
}

// The quoted value of parameter `name` in a header value ("" when absent).
std::string QuotedParameter(const std::string& value, const std::string& name) {
    std::size_t at = value.find(name + "=\"");
    if (at == std::string::npos) return {};
    // Skips the name, the '=' and the opening quote. For `filename="a.txt"` and name "filename",
    // at then points at 'a' and the result is "a.txt".
    at += name.size() + 2;
    // With no closing quote, find gives npos, and substr takes the rest of the value.
    return value.substr(at, value.find('"', at) - at);
}

}  // namespace

TEST(Mailcreate, MergeTextPassesAndOrder) {
    Lines names = FieldNames();
    // Renaming field 13 shows that a field past the first ten is not merged under any name.
    names[12] = "Late";  // field 13: never merged
    struct Case {
        const char* name;
        Lines values;
        std::string in;
        std::string out;
    } cases[] = {
        {"same placeholder twice", {"", "alpha"}, "[[Name]] and [[Name]]", "alpha and alpha"},
        {"field 11 stays", {"", "alpha"}, "[[field11]] [[Late]]", "[[field11]] [[Late]]"},
        {"other letter case stays", {"", "alpha"}, "[[name]] [[NAME]]", "[[name]] [[NAME]]"},
        {"earlier value holding a later placeholder",
         {"[[Name]]", "beta"},
         "[[Mail Address]]/[[Name]]",
         "beta/beta"},
        {"later value holding an earlier placeholder",
         {"x", "[[Mail Address]]"},
         "[[Name]]",
         "[[Mail Address]]"},
        {"a value is not searched in its own pass", {"", "[[Name]]"}, "<[[Name]]>", "<[[Name]]>"},
        {"empty value leaves the blanks", {"", ""}, "a [[Name]] b", "a  b"},
        {"line breaks and text around stay", {"", "v"}, "x\r\n[[Name]]\r\n", "x\r\nv\r\n"},
        {"trail byte 0x5B starts no match", {"", "v"}, "\x81\x5b[Name]]", "\x81\x5b[Name]]"},
        {"placeholder right after a 0x5B trail byte", {"", "v"}, "\x81\x5b[[Name]]", "\x81\x5bv"},
        {"short value list", {"only"}, "[[Mail Address]][[Name]]", "only"},
        {"double-byte value", {"", Sjis("花子")}, "[[Name]]" + Sjis("様"), Sjis("花子様")},
    };
    // The cases show how merging works. Fields are replaced one pass each, in field order. Within
    // a pass the inserted text is not searched again, but later passes do see it. This is why
    // "[[Name]]" held in field 0 becomes "beta", while "[[Mail Address]]" held in field 1
    // survives. A missing or empty value removes the placeholder. A CP932 lead byte followed by
    // 0x5B is read as one character, so that 0x5B does not count as a '['.
    for (const Case& c : cases) EXPECT_EQ(MergeText(c.in, names, &c.values), c.out) << c.name;
    // No value list at all: every placeholder of the first ten fields goes.
    EXPECT_EQ(MergeText("<[[Name]]|[[Company]]|[[field11]]>", names, nullptr), "<||[[field11]]>");
    // Two of the first ten fields with one name: the earlier field's value everywhere.
    names[3] = "Name";
    // Field 4 is now also called "Name". Field 1's pass replaces both placeholders first, so field
    // 4's value "second" never appears.
    Lines values = {"", "first", "", "second"};
    EXPECT_EQ(MergeText("[[Name]] [[Name]]", names, &values), "first first");
}

TEST(Mailcreate, MergeTextCannotMultiplyBeyondItsLimit) {
    // Field 0 holds 200,000 placeholders of field 1, whose value is 1 KB:
    // 200 MB if every one were replaced.
    std::string many;
    // 200,000 placeholders of 8 bytes each make 1.6 MB. Each one would grow into 1,024 bytes.
    for (int i = 0; i < 200000; ++i) many += "[[Name]]";
    Lines values = {many, std::string(1024, 'v')};
    std::string merged = MergeText("[[Mail Address]]", FieldNames(), &values);
    EXPECT_LE(merged.size(), kMaxMergedLength);
    // Each replacement adds 1,024 bytes, so merging must stop within about two values of the cap
    // rather than far short of it.
    EXPECT_GT(merged.size(), kMaxMergedLength - 2048);
    EXPECT_EQ(merged.substr(merged.size() - 8), "[[Name]]");  // what did not fit stays as typed
}

TEST(Mailcreate, SplitRecipients) {
    struct Case {
        const char* name;
        std::string in;
        Lines out;
    } cases[] = {
        {"one address", "a@x.jp", {"a@x.jp"}},
        {"comma", "a@x.jp,b@y.jp", {"a@x.jp", "b@y.jp"}},
        {"comma and blank: an empty entry between", "a@x.jp, b@y.jp", {"a@x.jp", "", "b@y.jp"}},
        {"two blanks", "a@x.jp  b@y.jp", {"a@x.jp", "", "b@y.jp"}},
        {"one blank", "a@x.jp b@y.jp", {"a@x.jp", "b@y.jp"}},
        {"empty text", "", {}},
        {"trailing comma", "a@x.jp,", {"a@x.jp"}},
        {"leading blank", " a@x.jp", {"", "a@x.jp"}},
        {"quoted item with a doubled quote", "\"a\"\"b\"@x,c", {"a\"b", "@x", "c"}},
        {"control bytes separate", "a@x.jp\r\nb@y.jp\tc@z.jp", {"a@x.jp", "b@y.jp", "c@z.jp"}},
        {"NUL separates", std::string("a@x\0b@y", 7), {"a@x", "b@y"}},
        // A quoted item cannot carry a line break into an envelope command.
        {"quoted CR LF", "\"a@x.jp\r\nRCPT TO:<e@vil>\"", {"a@x.jp", "RCPT", "TO:<e@vil>\""}},
    };
    for (const Case& c : cases) {
        Lines entries = SplitRecipients(c.in);
        EXPECT_EQ(entries, c.out) << c.name;
        // Whatever the input, no entry may carry bytes that could end or split an SMTP envelope
        // command.
        for (const std::string& e : entries) EXPECT_TRUE(IsEnvelopeSafe(e)) << c.name;
    }
}

// What may go into an SMTP command or an address header as it is.
TEST(Mailcreate, AddressFault) {
    struct Case {
        std::string address;
        bool good;
    } cases[] = {
        {"taro@example.jp", true},
        {"taro.yamada+news@mail.example.co.jp", true},
        {"\"taro yamada <x>\"@example.jp", true},  // blanks and brackets inside a quoted local part
        {"\"a\\\"b\"@example.jp", true},           // a quoted pair inside quotes
        {"nobody", false},
        {"", false},
        {"\"a@b\"", false},  // the "@" is inside the quotes
        {"a@b>\r\nRCPT TO:<evil@x>", false},
        {std::string("a@x.jp\0b@y.jp", 13), false},
        {"a@x.jp\x7f", false},
        {"a@x.jp\t", false},
        {"\xb6\xc5@example.jp", false},  // half-width katakana
        {"\xef\xbd\x81@example.jp", false},
        {"a b@x.jp", false},
        {"<a@x.jp>", false},
        {"a@x.jp>", false},
        {"\"unclosed@x.jp", false},
        {std::string(249, 'a') + "@x.jp", true},  // 254 characters
        {std::string(250, 'a') + "@x.jp", false},
    };
    // AddressFault returns an empty string for a usable address. The last two cases set the length
    // limit: 249 + 5 = 254 characters pass, and 255 fail.
    for (const Case& c : cases) EXPECT_EQ(AddressFault(c.address).empty(), c.good) << c.address;
}

// A hostile value in the recipient or the sender fails the mail before any
// message is made from it.
TEST_F(MailcreateTest, HostileAddressesMakeNoMessage) {
    struct Case {
        const char* name;
        std::string mail;
        std::string sender;
    } cases[] = {
        {"line break", "a@b>\r\nRCPT TO:<evil@x>", "taro@example.jp"},
        {"NUL splitting a value", std::string("a@x.jp\0evil@y.jp", 16), "taro@example.jp"},
        {"half-width katakana", "\xb6\xc5@example.jp", "taro@example.jp"},
        {"no at sign", "hanako", "taro@example.jp"},
        {"bracket", "hanako@example.jp>", "taro@example.jp"},
        {"sender with a blank", "hanako@example.jp", "taro @example.jp"},
        {"sender with a line break", "hanako@example.jp", "taro@example.jp\r\nBcc: x@y"},
        {"sender too long for a header line", "hanako@example.jp", std::string(2100, 't') + "@example.jp"},
    };
    // Each case fails on its own record or sender, so a failure from an earlier case cannot hide a
    // later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRecord({c.mail, "Hanako"});
        TMailHeaderTexts h = plain_;
        h.senderAddress = c.sender;
        std::string fault;
        // The fault text is asked for here. It must say something, and because it may be shown or
        // logged it must not repeat the CR, LF or NUL from the input.
        EXPECT_EQ(BuildMergedMail(net_, 0, h, true, "", {}, {}, {"x"}, book_, 0, &fault), kMailBadAddress);
        EXPECT_FALSE(fault.empty());
        // The three-byte std::string is needed so the NUL is part of the search set; a plain
        // literal would end at it.
        EXPECT_EQ(fault.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << fault;
        // Empty recipient and sender fields on the module show that the refusal happened before
        // any of this record's message was filled in.
        EXPECT_TRUE(net_.Message().to.empty());
        EXPECT_TRUE(net_.Message().senderAddress.empty());
    }
}

TEST(Mailcreate, IsSingleByteText) {
    struct Case {
        std::string text;
        bool single;
    } cases[] = {
        {"abc@example.jp", true},
        {"", true},
        {"\xb1\xb2", true},  // half-width katakana are single
                             // bytes
        {"\x82\xa0", false},
        {"a\x82", false},
        {"\x40\x5b", true},
        {Sjis("ａ") + "@x", false},
    };
    // Half-width katakana count as single bytes. A lone lead byte at the end counts as double-byte
    // text.
    for (const Case& c : cases) EXPECT_EQ(IsSingleByteText(c.text), c.single) << c.text;
}

TEST(Mailcreate, SplitAndJoinTextLines) {
    // CR LF, lone LF and lone CR each end a line. A break at the very end adds no empty line after
    // it.
    EXPECT_EQ(SplitTextLines("a\r\nb\nc\rd"), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitTextLines("a\r\n\r\n"), (Lines{"a", ""}));
    EXPECT_EQ(SplitTextLines(""), Lines{});
    // Join ends every line with CR LF, including the last. That makes it the inverse of the split
    // for "a\r\n\r\n".
    EXPECT_EQ(JoinTextLines({"a", ""}), "a\r\n\r\n");
}

TEST(Mailcreate, ImageReferenceRewrite) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"<img src=\"a.gif\">", "<img src=\"cid:a.gif\">"},
        {"<IMG SRC=\"a.gif\">", "<IMG SRC=\"cid:a.gif\">"},
        {"<td background=\"b.jpg\">", "<td background=\"cid:b.jpg\">"},
        {"<TD BACKGROUND=\"b.jpg\">", "<TD BACKGROUND=\"cid:b.jpg\">"},
        {"<img src=\"http://example.com/a.gif\">", "<img src=\"http://example.com/a.gif\">"},
        {"<img src=\"https://example.com/a.gif\">", "<img src=\"https://example.com/a.gif\">"},
        {"<Img Src=\"a.gif\"> <img  src=\"a.gif\">", "<Img Src=\"a.gif\"> <img  src=\"a.gif\">"},
        {"<img src=\"a\"><img src=\"b\">", "<img src=\"cid:a\"><img src=\"cid:b\">"},
    };
    // Only the spellings with all-lowercase or all-uppercase attribute names and a single blank
    // get "cid:". Mixed case, a double blank and http or https sources stay as written.
    for (const Case& c : cases) EXPECT_EQ(RewriteImageReferences(c.in), c.out);
}

TEST_F(MailcreateTest, DoubleByteRecipientStopsSendingButNotThePreview) {
    SetRecord({Sjis("全角") + "@example.jp", "Hanako"});
    // Sending is refused and leaves the module's message empty. The same record still previews,
    // with the raw CP932 address in the To line.
    EXPECT_EQ(Build(true, plain_), kMailDoubleByteRecipient);
    EXPECT_TRUE(net_.Message().to.empty());
    EXPECT_TRUE(net_.Message().body.empty());
    EXPECT_EQ(Build(false, plain_), kMailReady);
    EXPECT_NE(PreviewText().find("\r\nTo: " + Sjis("全角") + "@example.jp\r\n"), std::string::npos);
}

TEST_F(MailcreateTest, RecipientsByTheMultipleAddressSetting) {
    TMailHeaderTexts h = plain_;
    h.recipient = "[[Mail Address]], cc@example.jp,third@example.jp";
    for (int multi : {0, 1, 2}) {
        ASSERT_EQ(Build(true, h, {"x"}, "", {}, {}, multi), kMailReady);
        const TMailMessage& m = net_.Message();
        Lines rest = {"", "cc@example.jp", "third@example.jp"};
        EXPECT_EQ(m.to.front(), "hanako@example.jp");
        // The first entry always goes to To. Only the remaining entries follow the setting.
        EXPECT_EQ(multi == 0   ? Lines(m.to.begin() + 1, m.to.end())
                  : multi == 1 ? m.cc
                               : m.bcc,
                  rest)
            << multi;
        ASSERT_EQ(Build(false, h, {"x"}, "", {}, {}, multi), kMailReady);
        const char* prefix = multi == 0 ? "To: " : multi == 1 ? "Cc: " : "Bcc: ";
        // In the preview the empty entry still gets a header line of its own, with nothing after
        // the prefix.
        EXPECT_NE(PreviewText().find("To: hanako@example.jp\r\n" + std::string(prefix) + "\r\n" + prefix +
                                     "cc@example.jp\r\n" + prefix + "third@example.jp\r\nMIME-Version"),
                  std::string::npos)
            << multi;
    }
}

TEST_F(MailcreateTest, LineBreaksInValuesCannotForgeHeadersOrRecipients) {
    // A name value with line breaks would, merged as one block, push the
    // subject into the recipient's place.
    SetRecord({"hanako@example.jp", "Evil\r\nattacker@evil.example\r\nBcc: x@evil.example", "Co\nX-Evil: 1"});
    TMailHeaderTexts h{"[[Company]]@example.jp", "[[Name]]", "Hi [[Name]] [[Company]]", "[[Mail Address]]"};
    // A sender address with a line break fails the mail before it is made
    // (HostileAddressesMakeNoMessage); here the sender is a plain one.
    TMailHeaderTexts sent = h;
    sent.senderAddress = "info@example.jp";
    // Both modes are checked because they encode headers differently (ISO-2022-JP or the English
    // character set). Neither may let a merged line break start a new header line.
    for (int mode : {0, 1}) {
        net_.SetMode(mode);
        ASSERT_EQ(Build(true, sent, {"[[Name]]"}), kMailReady);
        const TMailMessage& m = net_.Message();
        EXPECT_EQ(m.to, Lines{"hanako@example.jp"});
        EXPECT_TRUE(m.cc.empty() && m.bcc.empty());
        EXPECT_TRUE(IsEnvelopeSafe(m.senderAddress));
        const std::string mail = Written();
        // Only the header block is searched. The body is expected to keep the value's breaks, as
        // checked below.
        const std::string headers = mail.substr(0, mail.find("\r\n\r\n"));
        for (const std::string& line : SplitCrLf(headers)) {
            EXPECT_NE(line.rfind("Bcc:", 0), 0u) << line;
            EXPECT_NE(line.rfind("X-Evil", 0), 0u) << line;
            EXPECT_NE(line.rfind("attacker", 0), 0u) << line;
        }
        // The body takes the value's line breaks as lines of its own.
        EXPECT_NE(mail.find("\r\n\r\nEvil\r\nattacker@evil.example\r\nBcc: x@evil.example\r\n"),
                  std::string::npos);
    }
    ASSERT_EQ(Build(false, h), kMailReady);
    Lines preview = SplitCrLf(PreviewText());
    // In the preview, each CR and each LF in a header value becomes one blank. "Evil\r\nattacker"
    // therefore shows two blanks, and "Co\nX-Evil" shows one.
    EXPECT_EQ(preview[0], "From: Evil  attacker@evil.example  Bcc: x@evil.example <Co X-Evil: 1@example.jp>");
    EXPECT_EQ(preview[2], "To: hanako@example.jp");
    EXPECT_EQ(preview[3], "MIME-Version: 1.0");
}

TEST_F(MailcreateTest, BadValuesGiveSevenBitMailsWithinTheLineLimits) {
    std::string huge;
    while (huge.size() < (1u << 20)) huge += Sjis("長い値") + "ab ";
    struct Case {
        const char* name;
        std::string value;
    } cases[] = {
        {"NUL bytes", std::string("a\0b\0", 4)},
        {"lone lead byte at the end", "abc\x82"},
        {"vendor characters and stray bytes", "\xf0\x40\x80\xa0\xfd\xff"},
        {"1 MB value", huge},
        {"1 MB without blanks", std::string(1u << 20, 'x')},
    };
    for (const Case& c : cases) {
        SetRecord({"hanako@example.jp", c.value, c.value});
        TMailHeaderTexts h{"info@example.jp", "[[Name]]", "Re: [[Company]]", "[[Mail Address]]"};
        for (int mode : {0, 1}) {
            net_.SetMode(mode);
            ASSERT_EQ(Build(true, h, {"[[Name]]", "tail"}), kMailReady) << c.name;
            const std::string mail = Written();
            std::size_t headerEnd = mail.find("\r\n\r\n");
            // All bytes must be below 0x80 in both modes, whatever bytes the value held.
            for (unsigned char b : mail) ASSERT_LT(b, 0x80) << c.name << " mode " << mode;
            ASSERT_EQ(mail.find('\0'), std::string::npos) << c.name;
            ASSERT_NE(headerEnd, std::string::npos);
            // 998 octets is the longest line that RFC 5322 allows, CR LF not counted.
            for (const std::string& line : SplitCrLf(mail))
                ASSERT_LE(line.size(), 998u) << c.name << " mode " << mode;
        }
    }
}

TEST_F(MailcreateTest, EmptyRecipientAndSubjectAndSenderName) {
    SetRecord({"", "Hanako"});
    TMailHeaderTexts h{"info@example.jp", "", "", "[[Mail Address]]"};
    // An empty merged address gives no recipient at all rather than an empty entry.
    ASSERT_EQ(Build(true, h), kMailReady);
    EXPECT_TRUE(net_.Message().to.empty());
    const std::string mail = Written();
    EXPECT_EQ(mail.find("\r\nTo:"), std::string::npos);
    EXPECT_EQ(mail.find("Subject:"), std::string::npos);
    // rfind with position 0 tests that the mail starts with this text. So From is the first line,
    // and Content-Type, MIME-Version and 7bit come directly after it, with no To or Subject.
    EXPECT_EQ(mail.rfind("From: info@example.jp\r\nContent-Type: text/plain;\r\n\tcharset=\"iso-2022-jp\"\r\n"
                         "MIME-Version: 1.0\r\nContent-Transfer-Encoding: 7bit\r\n",
                         0),
              0u)
        << mail;
}

TEST_F(MailcreateTest, HtmlFileListAndAttachments) {
    TempDir::writeAt(paths_.mainPreviewFolder + "index.html",
                     "<img src=\"logo.gif\"><img src=\"http://example.com/remote.gif\">");
    TempDir::writeAt(paths_.mainPreviewFolder + "logo.gif", "GIF");
    const std::string pdf = dir_.write("doc.pdf", "%PDF");
    struct Case {
        const char* name;
        std::string templ;
        Lines htmlFiles;
        Lines attachments;
        TMailKind kind;
        // Only parts with isFile are listed. The text body and the HTML page are not files.
        Lines fileParts;  // file names in order
    } cases[] = {
        {"template with a local image and an attachment",
         "T",
         {"index.html", "logo.gif"},
         {pdf},
         TMailKind::HtmlRelated,
         {"logo.gif", "doc.pdf"}},
        {"web entries and empty entries are not attached",
         "T",
         {"index.html", "http://example.com/remote.gif", "", "https://example.com/x.gif"},
         {"", "http://x/y.pdf"},
         TMailKind::HtmlAlternative,
         {}},
        {"template without index.html: a plain mail",
         "T",
         {"logo.gif"},
         {pdf},
         TMailKind::PlainWithAttachments,
         {"doc.pdf"}},
        {"no template: attachments",
         "",
         {"index.html", "logo.gif"},
         {pdf},
         TMailKind::PlainWithAttachments,
         {"doc.pdf"}},
        {"no template, index.html attachment: HTML mode",
         "",
         {},
         {pdf, paths_.mainPreviewFolder + "index.html"},
         TMailKind::HtmlRelated,
         {"doc.pdf"}},
    };
    for (const Case& c : cases) {
        // Every case builds the same record, so the module's message is rebuilt from scratch each
        // time.
        ASSERT_EQ(Build(true, plain_, {"text"}, c.templ, c.htmlFiles, c.attachments), kMailReady) << c.name;
        const TMailMessage& m = net_.Message();
        EXPECT_EQ(MailKindOf(m), c.kind) << c.name;
        Lines names;
        for (const TMailPart& p : m.parts) {
            if (!p.isFile) continue;
            names.push_back(FileNameOfPath(p.filePath));
            // Only an HTML mail with local images marks its files inline and gives each one a
            // Content-ID in angle brackets, which the page reaches through "cid:".
            bool html = c.kind == TMailKind::HtmlRelated;
            EXPECT_EQ(p.disposition, html ? "inline" : "") << c.name;
            ASSERT_EQ(p.extraHeaders.size(), html ? 1u : 0u) << c.name;
            if (html) {
                EXPECT_EQ(p.extraHeaders[0].second, "<" + names.back() + ">");
            }
        }
        EXPECT_EQ(names, c.fileParts) << c.name;
        if (c.kind == TMailKind::HtmlRelated || c.kind == TMailKind::HtmlAlternative) {
            // Part 1 is the page, with the local image pointing to cid: and the web image left
            // alone.
            ASSERT_GE(m.parts.size(), 2u);
            EXPECT_EQ(m.parts[1].lines,
                      Lines{"<img src=\"cid:logo.gif\"><img src=\"http://example.com/remote.gif\">"});
        }
        EXPECT_EQ(Written().find("Content-Type: multipart"),
                  c.kind == TMailKind::Plain ? std::string::npos : Written().find("Content-Type: multipart"));
    }
}

TEST_F(MailcreateTest, JapaneseInlineFileNameGetsAnEncodedContentIdThatThePageUses) {
    const std::string name = Sjis("画像.gif");
    TempDir::writeAt(paths_.mainPreviewFolder + "index.html", "<p>[[Name]]</p><img src=\"" + name + "\">");
    // The document holds the name in CP932 while the file on disk has a UTF-8 name. The build must
    // map one to the other to find the file.
    TempDir::writeAt(paths_.mainPreviewFolder + "画像.gif", "GIF");  // its name on disk is UTF-8
    const std::string word = "=?ISO-2022-JP?B?GyRCMmhBfBsoQi5naWY=?=";
    ASSERT_EQ(Build(true, plain_, {"t"}, "T", {"index.html", name}), kMailReady);
    const TMailMessage& m = net_.Message();
    ASSERT_EQ(m.parts.size(), 3u);
    // In Japanese mode the non-ASCII name goes into the Content-ID as an ISO-2022-JP encoded word.
    // This keeps the header 7-bit.
    EXPECT_EQ(m.parts[2].extraHeaders[0],
              (std::pair<std::string, std::string>("Content-ID", "<" + word + ">")));
    // The page refers to the part by the same text, so the image is found.
    EXPECT_EQ(m.parts[1].lines, Lines{"<p>Hanako</p><img src=\"cid:" + word + "\">"});
    const std::string mail = Written();
    EXPECT_NE(mail.find("Content-ID: <" + word + ">\r\n"), std::string::npos);
    // English mode keeps the plain name on both sides.
    net_.SetMode(1);
    ASSERT_EQ(Build(true, plain_, {"t"}, "T", {"index.html", name}), kMailReady);
    // English mode uses the CP932 name unchanged, both in the Content-ID and after "cid:".
    EXPECT_EQ(net_.Message().parts[2].extraHeaders[0].second, "<" + name + ">");
    EXPECT_EQ(net_.Message().parts[1].lines, Lines{"<p>Hanako</p><img src=\"cid:" + name + "\">"});
}

// A file whose name holds "http:" or "https:" is still a file: attached, not
// taken for a web address and silently left out.
TEST_F(MailcreateTest, AttachmentWhoseNameHoldsHttpIsAttached) {
    const std::string path = TempDir::writeAt(dir_.file("notes https: 2026.txt"), "notes");
    net_.SetMode(1);
    ASSERT_EQ(Build(true, plain_, {"t"}, "", {}, {path}), kMailReady);
    // The file is kept as the only file part and makes the mail multipart/mixed.
    ASSERT_EQ(net_.Message().parts.size(), 1u);
    EXPECT_EQ(net_.Message().parts[0].filePath, path);
    EXPECT_NE(Written().find("Content-Type: multipart/mixed"), std::string::npos);
}

// A half-width kana is one byte above 0x7F but no double-byte character: its
// file name, too, goes into the Japanese mail's Content-ID as an encoded
// word that the page uses, so the header stays 7-bit.
TEST_F(MailcreateTest, HalfWidthKanaInlineFileNameGetsAnEncodedContentId) {
    const std::string name = "\xB1.gif";  // ｱ.gif
    TempDir::writeAt(paths_.mainPreviewFolder + "index.html", "<img src=\"" + name + "\">");
    TempDir::writeAt(paths_.mainPreviewFolder + "ｱ.gif", "GIF");  // its name on disk is UTF-8
    ASSERT_EQ(Build(true, plain_, {"t"}, "T", {"index.html", name}), kMailReady);
    const TMailMessage& m = net_.Message();
    ASSERT_EQ(m.parts.size(), 3u);
    const std::string id = m.parts[2].extraHeaders[0].second;
    ASSERT_EQ(id.rfind("<=?ISO-2022-JP?B?", 0), 0u) << id;
    // substr(1, size - 2) removes the angle brackets, leaving the exact text the page must use
    // after "cid:".
    EXPECT_EQ(m.parts[1].lines, Lines{"<img src=\"cid:" + id.substr(1, id.size() - 2) + "\">"});
    const std::string mail = Written();
    // Counts every byte above 0x7F on the wire. None is allowed.
    EXPECT_EQ(
        std::count_if(mail.begin(), mail.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; }),
        0);
}

// An attachment with a Japanese name in a folder whose name has 0x5C second
// bytes in CP932: the mail reads the file by its name on disk and names it
// from the CP932 text.
TEST_F(MailcreateTest, AttachmentInAJapaneseFolder) {
    TempDir::writeAt(dir_.path() + kTrickyFolderUtf8 + "/" + kAnnaiUtf8, "%PDF");
    const std::string attachment = dir_.path() + kTrickyFolderCp932 + "/" + kAnnaiCp932;
    ASSERT_EQ(Build(true, plain_, {"t"}, "", {}, {attachment}), kMailReady);
    std::string problem;
    // CheckMessageFiles checks that the message's files can be read, and returns kMessageWritten
    // when all can. Otherwise problem is set to the reason.
    EXPECT_EQ(net_.CheckMessageFiles(&problem), kMessageWritten) << problem;
    const std::string mail = Written();
    EXPECT_NE(mail.find("JVBERg=="), std::string::npos) << "the file's content";
    // 案内状 in ISO-2022-JP (ESC $ B "0FFb>u" ESC ( B), base64-encoded.
    EXPECT_NE(mail.find("GyRCMEZGYj51GyhC"), std::string::npos) << mail;
}

TEST_F(MailcreateTest, UnreadableFiles) {
    // The page is read while building: the mail is refused at once.
    EXPECT_EQ(Build(true, plain_, {"t"}, "T", {"index.html"}), kMailPageUnreadable);
    // An attachment named index.html is treated as the page, so it is read while building and
    // fails the same way.
    EXPECT_EQ(Build(true, plain_, {"t"}, "", {}, {dir_.file("index.html")}), kMailPageUnreadable);
    // Attachments and inline files are read while writing: -998 and nothing written.
    ASSERT_EQ(Build(true, plain_, {"t"}, "", {}, {dir_.file("missing.pdf")}), kMailReady);
    // A missing ordinary attachment only shows up at write time: WriteMessage returns
    // kMessageFileUnreadable and the sink stays empty.
    EXPECT_TRUE(Written(kMessageFileUnreadable).empty());
    TempDir::writeAt(paths_.mainPreviewFolder + "index.html", "<img src=\"gone.gif\">");
    ASSERT_EQ(Build(true, plain_, {"t"}, "T", {"index.html", "gone.gif"}), kMailReady);
    EXPECT_TRUE(Written(kMessageFileUnreadable).empty());
}

TEST_F(MailcreateTest, BodyMergeKeepsLinesAndAddsTheValuesLineBreaks) {
    net_.SetMode(1);
    SetRecord({"hanako@example.jp", "one\r\ntwo"});
    ASSERT_EQ(Build(true, plain_, {"Dear [[Name]],", "", "[[field11]]"}), kMailReady);
    // The value's CR LF splits "Dear [[Name]]," into two body lines. The other lines keep their
    // places, and field 11 stays unmerged.
    EXPECT_EQ(net_.Message().body, (Lines{"Dear one", "two,", "", "[[field11]]"}));
    // Two mails in the same millisecond: the same Message-ID.
    std::string id = net_.Message().extraHeaders[0].second;
    ASSERT_EQ(Build(true, plain_), kMailReady);
    EXPECT_EQ(net_.Message().extraHeaders[0].second, id);
    // The user name is put in as its MD5 hex digest, and the host comes after the "@".
    EXPECT_EQ(id, "<202601050708090321." + Md5Hex("user") + "@smtp.example.jp>");
}

TEST_F(MailcreateTest, PreviewTextFile) {
    SetRecord({"hanako@example.jp", Sjis("花子"), "Pelvane"});
    TMailHeaderTexts h{"info@example.jp", Sjis("山田"), Sjis("[[Name]]様へ"), "[[Mail Address]]"};
    // The half-width kana and the lone "." line are kept as written. The preview file applies no
    // conversion or dot stuffing.
    ASSERT_EQ(Build(false, h, {Sjis("[[Name]]様"), "ｶﾞ", "."}), kMailReady);
    const std::string expected = "From: " + Sjis("山田") + " <info@example.jp>\r\n" +
                                 "Subject: " + Sjis("花子様へ") +
                                 "\r\n"
                                 "To: hanako@example.jp\r\n"
                                 "MIME-Version: 1.0\r\n"
                                 "X-Mailer: Pelvane Personal Version1.0\r\n"
                                 "Content-Type: text/plain; charset=\"iso-2022-jp\"\r\n"
                                 "Content-Transfer-Encoding: 7bit\r\n"
                                 "Message-ID: <202601050708090321." +
                                 Md5Hex("user") +
                                 "@smtp.example.jp>\r\n"
                                 "Date: Mon, 05 Jan 2026 7:08:09 +0900\r\n"
                                 "\r\n\r\n\r\n" +
                                 Sjis("花子様") + "\r\nｶﾞ\r\n.\r\n";
    EXPECT_EQ(PreviewText(), expected);
    // The module's message carries the preview's extra headers and no parts.
    const TMailMessage& m = net_.Message();
    EXPECT_TRUE(m.parts.empty());
    // In order: the Message-ID, MIME-Version and X-Mailer. The preview's text headers are kept
    // apart from the parts list, which is empty.
    ASSERT_EQ(m.extraHeaders.size(), 3u);
    EXPECT_EQ(m.extraHeaders[1], (std::pair<std::string, std::string>("MIME-Version", "1.0")));
    EXPECT_EQ(m.extraHeaders[2].second, "Pelvane Personal Version1.0");

    // English mode, empty sender name, a zone 5 hours west of UTC.
    SetClock([] { return FixedTime(-300); });
    net_.SetMode(1);
    h.senderName = "";
    ASSERT_EQ(Build(false, h), kMailReady);
    Lines lines = SplitCrLf(PreviewText());
    // With an empty sender name, the blank before the bracketed address stays, so "From:" is
    // followed by two blanks.
    EXPECT_EQ(lines[0], "From:  <info@example.jp>");
    EXPECT_EQ(lines[5], "Content-Type: text/plain; charset=\"us-ascii\"");
    EXPECT_EQ(lines[6], "Content-Transfer-Encoding: quoted-printable");
    EXPECT_EQ(lines[8], "Date: Mon, 05 Jan 2026 7:08:09 -0500");
}

TEST_F(MailcreateTest, PreviewPage) {
    const std::string page = "<p>[[Name]]</p>\n<img src=\"logo.gif\">";
    TempDir::writeAt(paths_.mainPreviewFolder + "index.html", page);
    // With a template: the merged page, image references as they were.
    ASSERT_EQ(Build(false, plain_, {"t"}, "T", {"index.html", "logo.gif"}, {}), kMailReady);
    // The page is merged, its LF is turned into CR LF with one more at the end, and it is written
    // as index.htm. Unlike the sent page, its image references keep their file names, because the
    // files sit next to it.
    EXPECT_EQ(TempDir::read(PreviewPagePath()), "<p>Hanako</p>\r\n<img src=\"logo.gif\">\r\n");
    // Without one (or without index.html in the list) there is no page, not even an old one.
    ASSERT_EQ(Build(false, plain_), kMailReady);
    // A build with no page deletes any index.htm left by an earlier preview.
    EXPECT_FALSE(FileExists(PreviewPagePath()));
    ASSERT_EQ(Build(false, plain_, {"t"}, "T", {"logo.gif"}), kMailReady);
    EXPECT_FALSE(FileExists(PreviewPagePath()));
    // An index.html attachment makes no preview page and is not needed to preview.
    ASSERT_EQ(Build(false, plain_, {"t"}, "", {}, {dir_.file("index.html")}), kMailReady);
    EXPECT_FALSE(FileExists(PreviewPagePath()));
}

TEST_F(MailcreateTest, PreviewFailuresLeaveNoStaleFiles) {
    ASSERT_EQ(Build(false, plain_), kMailReady);
    ASSERT_TRUE(FileExists(paths_.tempFolder + "temp.txt"));
    // The template page is missing: that record has no preview, and the
    // previous record's text is gone.
    EXPECT_EQ(Build(false, plain_, {"t"}, "T", {"index.html"}), kMailPageUnreadable);
    // A failed preview deletes the previous record's temp.txt, so it cannot be taken for this
    // record's preview.
    EXPECT_FALSE(FileExists(paths_.tempFolder + "temp.txt"));
    // A temporary folder that cannot be written.
    AppPaths broken = paths_;
    broken.tempFolder = dir_.file("no/such/folder/");
    SetAppPaths(broken);
    // A temporary folder that cannot be written is reported as kMailPreviewUnwritable rather than
    // as success.
    EXPECT_EQ(Build(false, plain_), kMailPreviewUnwritable);
}

TEST_F(MailcreateTest, IbmExtensionsReachTheWireAsTheirTwins) {
    // 髙, 﨑, ⅰ and ∵ as Windows and iconv write them: IBM extensions.
    const std::string taka = "\xfb\xfc", saki = "\xfa\xb1", small1 = "\xfa\x40", because = "\xfa\x5b";
    SetRecord({"hanako@example.jp", taka + Sjis("橋"), Sjis("山") + saki});
    const TMailHeaderTexts h{"info@example.jp", taka + Sjis("橋 ") + small1,
                             "[[Name]]" + Sjis("様 ") + because + " [[Company]]", "[[Mail Address]]"};
    const Lines body = {"[[Name]]" + Sjis("様"), Sjis("山") + saki + small1 + because, "[[Company]]"};
    // The file carries its UTF-8 name on disk; the document holds it as CP932.
    TempDir::writeAt(dir_.path() + "髙橋.txt", "x");
    // The path is built from the same CP932 bytes the document would hold, while the file on disk
    // has the UTF-8 name written above.
    const std::string attachment = dir_.path() + taka + Sjis("橋.txt");
    TempDir::writeAt(paths_.mainPreviewFolder + "index.html", "<p>[[Name]]" + because + "</p>");
    struct Case {
        const char* name;
        std::string templ;
        Lines htmlFiles, attachments;
    } cases[] = {
        {"plain", "", {}, {}},
        {"with an attachment", "", {}, {attachment}},
        {"HTML", "T", {"index.html"}, {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Build(true, h, body, c.templ, c.htmlFiles, c.attachments), kMailReady) << c.name;
        // Dot stuffing is removed before decoding, so a body line that starts with "." reads back
        // as written.
        const std::string mail = WithoutDotStuffing(Written());
        for (unsigned char b : mail) ASSERT_LT(b, 0x80) << c.name;
        EXPECT_EQ(JapaneseHeaderText(HeaderValue(mail, "Subject")), "髙橋様 ∵ 山﨑") << c.name;
        const std::string from = HeaderValue(mail, "From");
        ASSERT_EQ(from.substr(from.size() - 18), " <info@example.jp>");
        EXPECT_EQ(JapaneseHeaderText(from.substr(0, from.size() - 18)), "髙橋 ⅰ") << c.name;
        const std::vector<TMimePart> leaves = MimeLeaves(mail);
        // Leaf 0 is always the text body. Leaf 1 is the page or the attachment, depending on the
        // case.
        EXPECT_EQ(JapaneseContent(leaves[0]), "髙橋様\r\n山﨑ⅰ∵\r\n山﨑\r\n") << c.name;
        if (c.templ == "T") {
            ASSERT_EQ(leaves.size(), 2u);
            EXPECT_EQ(JapaneseContent(leaves[1]), "<p>髙橋∵</p>\r\n") << c.name;
        }
        if (!c.attachments.empty()) {
            ASSERT_EQ(leaves.size(), 2u);
            EXPECT_EQ(JapaneseHeaderText(QuotedParameter(leaves[1].Header("Content-Type"), "name")),
                      "髙橋.txt");
            EXPECT_EQ(
                JapaneseHeaderText(QuotedParameter(leaves[1].Header("Content-Disposition"), "filename")),
                "髙橋.txt");
        }
    }
}

TEST_F(MailcreateTest, LongLinesGoOutInBase64AndComeBackAsWritten) {
    // A paragraph of 600 kanji in one line (1,206 octets in ISO-2022-JP) and
    // a field value of 1 MB merged into the body: no line on the wire passes
    // 998 octets, and every text reads back byte for byte as it was merged.
    std::string paragraph;
    // Every third character (i % 3 == 0) is a different kanji, so the line is not one repeated
    // character. 600 characters take 1,200 bytes, plus 3 for each escape sequence: 1,206.
    for (int i = 0; i < 600; ++i) paragraph += Sjis(i % 3 ? "語" : "髪");
    std::string huge;
    while (huge.size() < (1u << 20)) huge += Sjis("値") + "ab, " + Sjis("長い") + " ";
    SetRecord({"hanako@example.jp", huge});
    const Lines body = {"Short line.", paragraph, "[[Name]]", ".", "tail"};
    const std::string mergedBody = JoinTextLines({"Short line.", paragraph, huge, ".", "tail"});
    const Lines fits = {"Short line.", Sjis("短い本文。")};
    const std::string page = "<p>" + paragraph + "</p>\r\n<p>end</p>\r\n";
    TempDir::writeAt(paths_.mainPreviewFolder + "index.html", page);
    const std::string attachment = dir_.write("data.bin", std::string(3000, 'z'));
    struct Case {
        const char* name;
        Lines body;
        std::string templ;
        Lines htmlFiles, attachments;
        // Index 0 is the text part and index 1 is the page. Only the HTML cases have two entries.
        std::vector<bool> long_;  // per text leaf: it holds a line over the limit
    } cases[] = {
        {"plain", body, "", {}, {}, {true}},
        {"with an attachment", body, "", {}, {attachment}, {true}},
        {"HTML, long text part and long page", body, "T", {"index.html"}, {}, {true, true}},
        {"HTML, short text part and long page", fits, "T", {"index.html"}, {}, {false, true}},
    };
    for (const Case& c : cases) {
        for (int mode : {0, 1}) {
            const std::string label = std::string(c.name) + (mode ? " (English)" : " (Japanese)");
            net_.SetMode(mode);
            ASSERT_EQ(Build(true, plain_, c.body, c.templ, c.htmlFiles, c.attachments), kMailReady) << label;
            const std::string wire = Written();
            // Every wire line must be 998 octets or less, whatever transfer encoding was chosen.
            for (const std::string& line : SplitCrLf(wire)) ASSERT_LE(line.size(), 998u) << label;
            const std::vector<TMimePart> leaves = MimeLeaves(WithoutDotStuffing(wire));
            // The long body's expected text has the 1 MB value in place of [[Name]]. The short
            // body is expected unchanged.
            const std::vector<std::string> texts = {c.body == body ? mergedBody : JoinTextLines(c.body),
                                                    page};
            for (std::size_t i = 0; i < c.long_.size(); ++i) {
                ASSERT_LT(i, leaves.size()) << label;
                const TMimePart& leaf = leaves[i];
                const std::string encoding = leaf.Header("Content-Transfer-Encoding");
                std::string text = leaf.Decoded();
                if (mode == 0) {
                    // Only a text with an over-long line changes its transfer
                    // encoding; its character set label stays.
                    EXPECT_EQ(encoding, c.long_[i] ? "base64" : "7bit") << label << " leaf " << i;
                    EXPECT_NE(leaf.Header("Content-Type").find("iso-2022-jp"), std::string::npos) << label;
                    std::string sjis;
                    // The Japanese leaves are converted back to CP932 so they can be compared byte
                    // for byte with the merged text.
                    EXPECT_TRUE(JisToSjis(text, sjis)) << label << " leaf " << i;
                    text = sjis;
                } else {
                    // English mode always uses quoted-printable, whether or not a line is long.
                    EXPECT_EQ(encoding, "quoted-printable") << label << " leaf " << i;
                }
                EXPECT_TRUE(text == texts[i]) << label << " leaf " << i << ": " << text.size() << " bytes, "
                                              << texts[i].size() << " expected";
            }
        }
    }
    // A text that fits keeps its lines as they were: the short body in 7bit.
    net_.SetMode(0);
    ASSERT_EQ(Build(true, plain_, fits), kMailReady);
    const std::string mail = Written();
    EXPECT_EQ(HeaderValue(mail, "Content-Transfer-Encoding"), "7bit");
    // What follows the blank line is the body converted to ISO-2022-JP as it is, with no extra
    // encoding.
    EXPECT_EQ(mail.substr(mail.find("\r\n\r\n") + 4), JoinTextLines({"Short line.", SjisToJis(fits[1])}));
}

TEST_F(MailcreateTest, JapaneseModeHeadersAreIso2022JpWhateverTheSystemLanguage) {
    EnvironmentGuard env;
    // With LC_ALL and LC_MESSAGES unset, LANG alone sets the system language, which the next check
    // reads as ISO-8859-1.
    env.Set("LC_ALL", nullptr);
    env.Set("LC_MESSAGES", nullptr);
    env.Set("LANG", "en_US.UTF-8");
    ASSERT_EQ(HeaderCharset().charset, "ISO-8859-1");
    SetRecord({"hanako@example.jp", Sjis("鈴木花子")});
    const TMailHeaderTexts h{"info@example.jp", Sjis("山田 太郎"), Sjis("[[Name]]様へ お知らせ"),
                             "[[Mail Address]]"};
    TempDir::writeAt(dir_.path() + "資料.txt", "x");  // UTF-8 on disk, CP932 in the document
    const std::string attachment = dir_.path() + Sjis("資料.txt");
    // A module as the send job makes it: the system's header character set.
    TNetModule net;
    net.SetSmtpServer("smtp.example.jp", "user", "pw");
    net.SetMode(0);
    ASSERT_EQ(BuildMergedMail(net, 0, h, true, "", {}, {attachment}, {Sjis("[[Name]]様"), "\xb6\xde"}, book_),
              kMailReady);
    TStringSink sink;
    ASSERT_EQ(net.WriteMessage(sink), kMessageWritten);
    const std::string mail = WithoutDotStuffing(sink.data);
    for (unsigned char b : mail) ASSERT_LT(b, 0x80);
    const std::string subject = HeaderValue(mail, "Subject");
    EXPECT_EQ(subject.rfind("=?ISO-2022-JP?B?", 0), 0u) << subject;
    EXPECT_EQ(JapaneseHeaderText(subject), "鈴木花子様へ お知らせ");
    EXPECT_EQ(HeaderValue(mail, "From").rfind("=?ISO-2022-JP?B?", 0), 0u);
    const std::vector<TMimePart> leaves = MimeLeaves(mail);
    ASSERT_EQ(leaves.size(), 2u);
    // The half-width pair is written as the full-width katakana that it reads as.
    EXPECT_EQ(JapaneseContent(leaves[0]), "鈴木花子様\r\nガ\r\n");
    EXPECT_EQ(JapaneseHeaderText(QuotedParameter(leaves[1].Header("Content-Disposition"), "filename")),
              "資料.txt");

    // English mode keeps the system's table: Q words in ISO-8859-1 here.
    net.SetMode(1);
    ASSERT_EQ(BuildMergedMail(net, 0, h, true, "", {}, {}, {"x"}, book_), kMailReady);
    TStringSink english;
    ASSERT_EQ(net.WriteMessage(english), kMessageWritten);
    EXPECT_EQ(HeaderValue(english.data, "Subject").rfind("=?ISO-8859-1?Q?", 0), 0u);
}
