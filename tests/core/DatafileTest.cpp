/*
 * Tests TPVDataFile, which loads and saves a mail as a binary file. A version 1 template holds the
 * texts, server settings and ten field names. A version 3 document also holds attachments, timer
 * settings, address-book records and the files of the main preview folder. Before each test the
 * DatafileTest fixture points AppPaths at a TempDir, creates the folders and installs
 * ScriptedUiServices, so files and messages can be checked. The tests load hand-made fixtures,
 * compare saves byte for byte with golden files, and feed damaged and cut files. They also check
 * that refused saves keep the previous file, copy mails through TMailDocument and TAppSettings,
 * and kill a save half-way in a child process.
 */
#include "document/Datafile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>
#include <thread>

#include "shell/AppSettings.h"
#include "shell/Commonfunc.h"
#include "shell/MailDocument.h"
#include "support/JapaneseNames.h"
#include "support/ScriptedUiServices.h"
#include "support/TempDir.h"

namespace {

// CP932 texts of the fixtures.
const std::string kNamae = "\x96\xbc\x91\x4f";                           // 名前
const std::string kYamadaTaro = "\x8e\x52\x93\x63\x20\x91\xbe\x98\x59";  // 山田 太郎
const std::string kYamada = "\x8e\x52\x93\x63";                          // 山田
const std::string kSamae = "\x97\x6c\x82\xd6";                           // 様へ
const std::string kSama = "\x97\x6c";                                    // 様
const std::string kHonbun = "\x96\x7b\x95\xb6\x82\xc5\x82\xb7\x81\x42";  // 本文です。
const std::string kBikou = "\x94\xf5\x8d\x6c";                           // 備考
const std::string kAoki = "\x90\xc2\x96\xd8";                            // 青木
const std::string kShiryou = "\x8e\x91\x97\xbf";                         // 資料
const std::string kA = "\x82\xa0";                                       // あ
const std::string kHyou = "\x95\x5c";                                    // 表: second byte is "\"
const std::string kHyouOnDisk = "\xe8\xa1\xa8";                          // 表 as a file name on disk (UTF-8)
const std::string kKaneko = "\x8b\xe0\x8e\x71";                          // 金子
const std::string kKenmei = "\x8c\x8f\x96\xbc";                          // 件名
const std::string kAtai = "\x92\x6c";                                    // 値
// The two literals are split so that the digit 3 is not read as part of the hex escape \x73.
const std::string kGyou3 =
    "\x8d\x73"
    "3";  // 行3

// Fixture builds a path under the document fixtures; SourceFile reads the fixture copy of a file
// that documents pack, to compare with what Load extracts.
std::string Fixture(const std::string& name) { return std::string(PELVANE_FIXTURES) + "/document/" + name; }
std::string SourceFile(const std::string& name) { return TempDir::read(Fixture("files/" + name)); }

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> list;
    ListFolderFiles(folder, list);
    return list;
}

// Twenty names: "Mail Address", kNamae, then field3 to field20, the names the fixtures hold unless
// a test changes them.
std::vector<std::string> DefaultNames() {
    std::vector<std::string> names = {"Mail Address", kNamae};
    for (int i = 3; i <= 20; ++i) names.push_back("field" + std::to_string(i));
    return names;
}

// tm_isdst -1 lets mktime decide daylight saving for the given date itself, so a time built here
// matches a time_t built the same way elsewhere.
std::time_t LocalTime(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Pads to the twenty values a loaded record holds, so Values({}) is twenty empty strings.
std::vector<std::string> Values(std::vector<std::string> v) {
    v.resize(20);
    return v;
}

// Appends at Count and increments it, storing the values as given, possibly fewer than twenty;
// callers keep Count below the store's 1,001 slots.
void AddRecord(TPVDatabase& book, std::vector<std::string> values, uint8_t selected, int32_t state) {
    TPVRecord& r = book.Records[book.Count++];
    r.Values = std::move(values);
    r.Selected = selected;
    r.SendState = state;
}

// The low byte of each mt19937 draw, so a seed always gives the same bytes, and random bytes give
// zlib little to compress.
std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

class DatafileTest : public ::testing::Test {
protected:
    // The paths are set first so that PrepareFolders creates the preview folders inside the
    // TempDir; the UI recorder is installed last.
    void SetUp() override {
        paths_ = dir_.makeAppPaths();
        SetAppPaths(paths_);
        PrepareFolders();
        ui_ = ScriptedUiServices::Install();
    }

    // Preview and Wizard only append the name, so the folder strings end with a separator.
    std::string Preview(const std::string& name) const { return paths_.mainPreviewFolder + name; }
    std::string Wizard(const std::string& name) const { return paths_.wizardPreviewFolder + name; }

    // A document with every section filled; its HTML files must lie in the
    // main preview folder before it is saved.
    TPVDataFile FullDocument() const {
        TPVDataFile d;
        d.FromAddress = "taro@example.jp";
        d.FromName = kYamada;
        d.Subject = "[[" + kNamae + "]]" + kSamae;
        d.RecipientField = "[[Mail Address]]";
        // The 40,000-byte line is longer than a version 1 body may be, which a version 3 save
        // still writes.
        d.Body = {"[[" + kNamae + "]]" + kSama, "", kHonbun, std::string(40000, 'x'), ""};
        // Each name ends in kHyou, whose second byte is 0x5C, so the fixed-size fields must carry
        // that byte as it is.
        for (int i = 0; i < 20; ++i) d.AddressBook.FieldNames[i] = "name" + std::to_string(i + 1) + kHyou;
        d.ServerSmtp = "smtp.example.com";
        d.ServerPop = "pop.example.com";
        d.ServerUserId = "user";
        // A CP932 character in the password tests how its high bytes are scrambled and read back.
        d.ServerPassword = "p" + kA + "ss";
        d.Attachments = {"/home/user/" + kShiryou + ".pdf", "/tmp/b.txt"};
        d.HtmlTemplateName = "Spring";
        d.TimerOn = true;
        d.TimerSetDate = false;
        d.TimerHeaderTime = 1;
        d.TimerStart = LocalTime(2024, 12, 24, 18, 5, 9);
        AddRecord(d.AddressBook, Values({"a@example.com", kAoki, "3"}), 1, 1);
        AddRecord(d.AddressBook, Values({"b@example.com"}), 0, 2);
        AddRecord(d.AddressBook, {"c@example.com", "only two"}, 1, 0);  // missing values are stored empty
        AddRecord(d.AddressBook, Values({}), 0, 7);                     // a state the UI shows as nothing
        return d;
    }

    TempDir dir_;
    AppPaths paths_;
    std::shared_ptr<ScriptedUiServices> ui_;
};

class DatafileLoad : public DatafileTest {};
class DatafileDamaged : public DatafileTest {};
class DatafileSave : public DatafileTest {};
class DatafileRoundTrip : public DatafileTest {};
class DatafileCrash : public DatafileTest {};

// --- reading the hand-made files ---------------------------------------------

TEST_F(DatafileLoad, Version1TextTemplate) {
    // A file standing for the current mail's HTML: loading a template must leave it.
    TempDir::writeAt(Preview("current.html"), "the current mail's page");
    TPVDataFile d;
    ASSERT_TRUE(d.Load(Fixture("template_v1.pvt")));
    EXPECT_EQ(d.Version, 1);
    EXPECT_EQ(d.LoadedVersion, 1);
    EXPECT_FALSE(d.MacHeader);
    EXPECT_EQ(d.FromAddress, "sender@example.com");
    EXPECT_EQ(d.FromName, kYamadaTaro);
    EXPECT_EQ(d.Subject, "Hello [[" + kNamae + "]]");
    EXPECT_EQ(d.RecipientField, "[[Mail Address]]");
    // CR LF, LF and CR all end a line.
    EXPECT_EQ(d.Body,
              (std::vector<std::string>{"Dear [[" + kNamae + "]],", "Line two", "Line three", "End"}));
    std::vector<std::string> names = DefaultNames();
    // Version 1 holds only ten field names, so names 11 to 20 load empty.
    for (int i = 10; i < 20; ++i) names[i].clear();
    EXPECT_EQ(d.AddressBook.FieldNames, names);
    EXPECT_EQ(d.ServerSmtp, "smtp.example.com");
    EXPECT_EQ(d.ServerPop, "pop.example.com");
    EXPECT_EQ(d.ServerPassword, "plainpw") << "version 1 keeps the password in clear";
    EXPECT_EQ(d.ServerUserId, "user1");
    EXPECT_EQ(d.AddressBook.Count, 0);
    EXPECT_TRUE(d.Attachments.empty());
    EXPECT_EQ(d.HtmlTemplateName, "");
    EXPECT_FALSE(d.TimerOn);
    // A template holds no files: the current mail's HTML files stay.
    EXPECT_EQ(FilesIn(paths_.mainPreviewFolder), std::vector<std::string>{"current.html"});
    EXPECT_TRUE(ui_->messages().empty());
}

TEST_F(DatafileLoad, Version2Document) {
    // Stale files in both folders: after loading, the main folder holds only the document's files
    // and the wizard folder is empty.
    TempDir::writeAt(Preview("stale.gif"), "old");
    TempDir::writeAt(Wizard("stale.gif"), "old");
    TPVDataFile d;
    ASSERT_TRUE(d.Load(Fixture("document_v2.pvd")));
    EXPECT_EQ(d.LoadedVersion, 2);
    EXPECT_EQ(d.FromAddress, "v2@example.com");
    EXPECT_EQ(d.FromName, "Version Two");
    EXPECT_EQ(d.Subject, "Subject two");
    EXPECT_EQ(d.Body, (std::vector<std::string>{"First line", "", "Third line"}));
    EXPECT_EQ(d.AddressBook.FieldNames[1], kNamae);
    EXPECT_EQ(d.AddressBook.FieldNames[9], "field10");
    EXPECT_EQ(d.AddressBook.FieldNames[10], "");
    EXPECT_EQ(d.ServerSmtp, "smtp2.example.com");
    EXPECT_EQ(d.ServerPassword, "pw2");
    EXPECT_EQ(d.ServerUserId, "user2");
    EXPECT_EQ(d.Attachments, (std::vector<std::string>{"C:\\Docs\\a.pdf", "/home/u/b.txt"}));
    EXPECT_EQ(d.HtmlTemplateName, "Basic");
    EXPECT_EQ(d.AddressBook.Count, 0) << "version 2 has no record section";
    EXPECT_EQ(FilesIn(paths_.mainPreviewFolder), (std::vector<std::string>{"index.html", "logo.gif"}));
    EXPECT_EQ(TempDir::read(Preview("index.html")), SourceFile("index.html"));
    EXPECT_EQ(TempDir::read(Preview("logo.gif")), SourceFile("logo.gif"));
    EXPECT_TRUE(FilesIn(paths_.wizardPreviewFolder).empty());
}

TEST_F(DatafileLoad, Version3Document) {
    TempDir::writeAt(Preview("stale.gif"), "old");
    TempDir::writeAt(Wizard("stale.gif"), "old");
    TPVDataFile d;
    ASSERT_TRUE(d.Load(Fixture("document_v3.pvd")));
    EXPECT_EQ(d.Version, 3);
    EXPECT_EQ(d.LoadedVersion, 3);
    EXPECT_FALSE(d.MacHeader);
    EXPECT_EQ(d.FromAddress, "taro@example.jp");
    EXPECT_EQ(d.FromName, kYamada);
    EXPECT_EQ(d.Subject, "[[" + kNamae + "]]" + kSamae);
    EXPECT_EQ(d.RecipientField, "[[Mail Address]]");
    EXPECT_EQ(d.Body, (std::vector<std::string>{"[[" + kNamae + "]]" + kSama, "", kHonbun, "-- "}));
    std::vector<std::string> names = DefaultNames();
    names[19] = kBikou;
    EXPECT_EQ(d.AddressBook.FieldNames, names);
    EXPECT_EQ(d.ServerSmtp, "smtp3.example.com");
    EXPECT_EQ(d.ServerPop, "pop3.example.com");
    EXPECT_EQ(d.ServerPassword, "pass" + kA) << "stored scrambled";
    EXPECT_EQ(d.ServerUserId, "user3");
    EXPECT_TRUE(d.TimerOn);
    EXPECT_TRUE(d.TimerSetDate);
    EXPECT_EQ(d.TimerHeaderTime, 1);
    EXPECT_EQ(d.TimerStart, LocalTime(2024, 3, 15, 9, 30, 45));
    EXPECT_EQ(d.Attachments, std::vector<std::string>{"/home/user/" + kShiryou + ".pdf"});
    EXPECT_EQ(d.HtmlTemplateName, "Spring");
    EXPECT_EQ(FilesIn(paths_.mainPreviewFolder), (std::vector<std::string>{"index.html", "style.css"}));
    EXPECT_EQ(TempDir::read(Preview("index.html")), SourceFile("index.html"));
    EXPECT_EQ(TempDir::read(Preview("style.css")), SourceFile("style.css"));
    EXPECT_TRUE(FilesIn(paths_.wizardPreviewFolder).empty());

    const TPVDatabase& b = d.AddressBook;
    ASSERT_EQ(b.Count, 3);
    std::vector<std::string> first = {"a@example.com", kAoki};
    for (int i = 3; i <= 20; ++i) first.push_back("v" + std::to_string(i));
    EXPECT_EQ(b.Records[0].Values, first);
    EXPECT_EQ(b.Records[0].Selected, 1);
    EXPECT_EQ(b.Records[0].SendState, TPVDatabase::SendCompleted);
    EXPECT_EQ(b.Records[1].Values, Values({"b@example.com", "Brown"}));
    EXPECT_EQ(b.Records[1].Selected, 0);
    EXPECT_EQ(b.Records[1].SendState, TPVDatabase::SendError);
    EXPECT_EQ(b.Records[2].Values, Values({}));
    EXPECT_EQ(b.Records[2].Selected, 1);
    EXPECT_EQ(b.Records[2].SendState, TPVDatabase::SendWaiting);
    // Load sets each record's OriginId to its index.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.Records[i].OriginId, i);
    EXPECT_TRUE(ui_->messages().empty());
}

TEST_F(DatafileLoad, ForeignHeaderIsSkipped) {
    TPVDataFile d;
    ASSERT_TRUE(d.Load(Fixture("document_v3_foreign_header.pvd")));
    // The foreign header is recognised and skipped, MacHeader records it, and the rest reads as
    // version 3.
    EXPECT_TRUE(d.MacHeader);
    EXPECT_EQ(d.LoadedVersion, 3);
    EXPECT_EQ(d.Subject, "From a foreign header");
    EXPECT_EQ(d.Body, std::vector<std::string>{"Body"});
    EXPECT_EQ(d.AddressBook.FieldNames, DefaultNames());
    EXPECT_FALSE(d.TimerOn);
    EXPECT_EQ(d.TimerStart, LocalTime(2023, 12, 31, 23, 59, 58));
    EXPECT_EQ(d.HtmlTemplateName, "Foreign");
    EXPECT_EQ(TempDir::read(Preview("index.html")), SourceFile("index.html"));
    ASSERT_EQ(d.AddressBook.Count, 1);
    EXPECT_EQ(d.AddressBook.Records[0].Values, Values({"x@example.com", "X"}));
}

TEST_F(DatafileLoad, RawRecordsAreUnpackedUnchanged) {
    TPVDataFile d;
    // Files stored without compression are extracted byte for byte beside the others.
    ASSERT_TRUE(d.Load(Fixture("document_v3_raw_jpeg.pvd")));
    EXPECT_EQ(FilesIn(paths_.mainPreviewFolder),
              (std::vector<std::string>{"index.html", "notes.txt", "photo.jpg"}));
    EXPECT_EQ(TempDir::read(Preview("photo.jpg")), SourceFile("photo.jpg"));
    EXPECT_EQ(TempDir::read(Preview("notes.txt")), "stored as it is\r\n");
    EXPECT_EQ(d.AddressBook.Count, 0);
}

TEST_F(DatafileLoad, KeepsTheFirst1000Of1200Records) {
    TPVDataFile d;
    ASSERT_TRUE(d.Load(Fixture("document_v3_1200_records.pvd")));
    const TPVDatabase& b = d.AddressBook;
    // The file holds 1,200 records; only the first MaxRecords (1,000) are kept, with their flags.
    ASSERT_EQ(b.Count, TPVDatabase::MaxRecords);
    for (int i : {0, 1, 2, 998, 999}) {
        char mail[32];
        std::snprintf(mail, sizeof mail, "user%04d@example.com", i);
        EXPECT_EQ(b.Records[i].Values, Values({mail, "Name " + std::to_string(i)})) << i;
        EXPECT_EQ(b.Records[i].Selected, i % 2) << i;
        EXPECT_EQ(b.Records[i].SendState, i % 3) << i;
    }
    EXPECT_TRUE(b.Records[1000].Values.empty()) << "the spare slot stays empty";
}

TEST_F(DatafileLoad, FailureChangesNothing) {
    struct Case {
        const char* what;
        std::string path;
        int version;  // what the probe found
    };
    // Writing a file inside makes "folder.pvd" a folder.
    dir_.write("folder.pvd/x", "");
    dir_.write("short.pvd", "mlD");
    const Case cases[] = {
        {"missing file", dir_.file("missing.pvd"), 0},
        {"a folder", dir_.file("folder.pvd"), 0},
        {"no version letter", Fixture("not_a_document.pvd"), 0},
        {"shorter than a header", dir_.file("short.pvd"), 0},
        {"negative 16-bit length", Fixture("negative_length.pvt"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir::writeAt(Preview("keep.html"), "main");
        TempDir::writeAt(Wizard("keep.html"), "wizard");
        TPVDataFile d;
        d.Subject = "caller's subject";
        d.AddressBook.FieldNames[0] = "caller's field";
        AddRecord(d.AddressBook, Values({"caller@example.com"}), 1, 0);
        // A failed Load sets LastError and LoadedVersion 0 but leaves the caller's texts, names,
        // records and both preview folders as they were, so it must check the file before clearing
        // anything.
        EXPECT_FALSE(d.Load(c.path));
        EXPECT_EQ(d.Version, c.version);
        EXPECT_FALSE(d.LastError.empty());
        EXPECT_EQ(d.LoadedVersion, 0);
        EXPECT_EQ(d.Subject, "caller's subject");
        EXPECT_EQ(d.AddressBook.FieldNames[0], "caller's field");
        EXPECT_EQ(d.AddressBook.Count, 1);
        EXPECT_EQ(TempDir::read(Preview("keep.html")), "main");
        EXPECT_EQ(TempDir::read(Wizard("keep.html")), "wizard");
    }
}

// --- damaged and hostile files -----------------------------------------------

TEST_F(DatafileDamaged, LoadWhatIsWhole) {
    struct Case {
        const char* file;
        std::vector<std::string> attachments;
        std::vector<std::string> files;  // what the main preview folder holds afterwards
        int records;
        // True when one info message about attachments from another system is expected.
        bool notWindowsMessage;
    };
    const Case cases[] = {
        // Folder parts are removed, names that are nothing without them
        // are skipped, "JUNK" is no file record; a 0x5C second byte is part
        // of a name.
        {"damaged_names.pvd",
         {},
         {"deep.txt", "escape.txt", "inner.txt", "last.txt", "ok.txt", "pelvane_fixture_absolute.txt",
          "pic.gif", kHyou + ".txt"},
         1,
         false},
        // After a record zlib rejects no file is extracted; the records load.
        {"damaged_zlib.pvd", {}, {"a.txt"}, 1, false},
        // An original size that 100 bytes of zlib stream cannot give.
        {"damaged_zlib_size.pvd", {}, {}, 1, false},
        // Counts far beyond the file.
        {"damaged_attachment_count.pvd", {"/one.pdf", "/two.pdf"}, {}, 0, false},
        {"damaged_file_count.pvd", {}, {"index.html"}, 0, false},
        {"damaged_records.pvd", {}, {}, 1, false},
        // Attachments written by another system.
        {"not_windows_attachments.pvd", {}, {"index.html"}, 0, true},
        // Unknown record sections.
        {"section_db01.pvd", {}, {}, 0, false},
        {"section_dbxy.pvd", {}, {}, 0, false},
        {"section_xx00.pvd", {}, {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh recorder per case, so each file's messages are counted on their own.
        ui_ = ScriptedUiServices::Install();
        TPVDataFile d;
        // Every damaged file still loads with its body whole; only the damaged part is left out.
        ASSERT_TRUE(d.Load(Fixture(c.file)));
        EXPECT_EQ(d.Body, std::vector<std::string>{"Body"});
        EXPECT_EQ(d.Attachments, c.attachments);
        EXPECT_EQ(FilesIn(paths_.mainPreviewFolder), c.files);
        EXPECT_EQ(d.AddressBook.Count, c.records);
        std::vector<ScriptedUiServices::Shown> shown = ui_->messages();
        if (c.notWindowsMessage) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].kind, MessageKind::Info);
            EXPECT_EQ(shown[0].caption, "Load");
            EXPECT_EQ(
                shown[0].text,
                "This file was not saved as a Windows file, and so the attachments could not be loaded.");
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
}

TEST_F(DatafileDamaged, StoredNamesCannotLeaveThePreviewFolder) {
    TPVDataFile d;
    ASSERT_TRUE(d.Load(Fixture("damaged_names.pvd")));
    EXPECT_EQ(TempDir::read(Preview("ok.txt")), "ok\r\n");
    EXPECT_EQ(TempDir::read(Preview(kHyouOnDisk + ".txt")), kHyou + "\r\n");
    // A picture stored as "img\pic.gif" by Windows is found by its bare name.
    for (const char* name :
         {"pic.gif", "escape.txt", "inner.txt", "deep.txt", "pelvane_fixture_absolute.txt"})
        EXPECT_EQ(TempDir::read(Preview(name)), "written without its folder\r\n") << name;
    // Nothing lands outside the preview folder: not in the temp folder, not at the absolute path,
    // no subfolder, and no "JUNK" record as a file.
    EXPECT_FALSE(FileExists(paths_.tempFolder + "escape.txt"));
    EXPECT_FALSE(FileExists("/tmp/pelvane_fixture_absolute.txt"));
    EXPECT_FALSE(FolderExists(Preview("sub")));
    EXPECT_FALSE(FileExists(Preview("junk.txt")));
    EXPECT_EQ(d.AddressBook.Records[0].Values, Values({"kept@example.com", "Kept"}));
}

TEST_F(DatafileDamaged, EveryTruncationLoadsAWholePrefixOrFails) {
    const std::string full = TempDir::read(Fixture("document_v3.pvd"));
    TPVDataFile whole;
    ASSERT_TRUE(whole.Load(Fixture("document_v3.pvd")));
    // Header, texts and settings block: without them the file is no document.
    std::size_t core = 16 + whole.FromAddress.size() + whole.FromName.size() + whole.Subject.size() +
                       whole.RecipientField.size();
    for (const std::string& line : whole.Body) core += line.size() + 2;
    core += 6758;

    const std::string path = dir_.file("cut.pvd");
    // Every prefix, from 0 bytes up to one byte short of the whole file, is written and loaded
    // into a fresh object.
    for (std::size_t n = 0; n < full.size(); ++n) {
        TempDir::writeAt(path, full.substr(0, n));
        TPVDataFile d;
        bool loaded = d.Load(path);
        ASSERT_EQ(loaded, n >= core) << "cut at " << n;
        if (!loaded) continue;
        // A cut that loads keeps the texts and timer whole and has at most as many attachments and
        // records, and each record it has equals the original, so no half record is kept.
        ASSERT_EQ(d.Subject, whole.Subject) << n;
        ASSERT_EQ(d.Body, whole.Body) << n;
        ASSERT_EQ(d.TimerStart, whole.TimerStart) << n;
        ASSERT_LE(d.Attachments.size(), whole.Attachments.size()) << n;
        ASSERT_LE(d.AddressBook.Count, whole.AddressBook.Count) << n;
        for (int i = 0; i < d.AddressBook.Count; ++i) {
            ASSERT_EQ(d.AddressBook.Records[i].Values, whole.AddressBook.Records[i].Values) << n;
        }
        // A file is only unpacked from a whole record.
        for (const std::string& f : FilesIn(paths_.mainPreviewFolder)) {
            ASSERT_EQ(TempDir::read(Preview(f)), SourceFile(f)) << n;
        }
    }
}

// A fixed text field whose terminator byte is not zero: the text is its
// first 255 bytes, so the document that loads can be saved again.
TEST_F(DatafileDamaged, FieldWithoutTerminatorReadsAsFarAsItFits) {
    // "/" plus 254 bytes fills 255 bytes of the 256-byte field, and the byte after it, the
    // terminator, is overwritten with 'Z'.
    const std::string longPath = "/" + std::string(254, 'a');
    TPVDataFile d = FullDocument();
    d.HtmlTemplateName.clear();
    d.Attachments = {longPath};
    const std::string path = dir_.file("mail.pvd");
    ASSERT_TRUE(d.Save(path, TPVDataFile::DocumentVersion));
    std::string bytes = TempDir::read(path);
    const std::size_t at = bytes.find(longPath + '\0');
    ASSERT_NE(at, std::string::npos);
    bytes[at + longPath.size()] = 'Z';
    TempDir::writeAt(path, bytes);

    TPVDataFile back;
    ASSERT_TRUE(back.Load(path));
    // The reader stops at 255 bytes, so the stray 'Z' never joins the path.
    EXPECT_EQ(back.Attachments, std::vector<std::string>{longPath});
    // The path read back is short enough that Save accepts it again.
    EXPECT_TRUE(back.Save(dir_.file("again.pvd"), TPVDataFile::DocumentVersion));
    EXPECT_TRUE(ui_->messages().empty());
}

// --- the writer, byte by byte ------------------------------------------------

TPVDataFile GoldenDocument() {
    TPVDataFile d;
    d.FromAddress = "golden@example.com";
    d.FromName = kKaneko;
    d.Subject = kKenmei + " [[" + kNamae + "]]";
    d.RecipientField = "[[Mail Address]]";
    d.Body = {"Line 1", "", kGyou3};
    // A 300-byte field name, longer than the 255 bytes a fixed field holds, so the golden files
    // show the cut.
    d.AddressBook.FieldNames = {"Mail Address", kNamae, std::string(300, 'L')};
    for (int i = 4; i <= 20; ++i) d.AddressBook.FieldNames.push_back("f" + std::to_string(i));
    return d;
}

TEST_F(DatafileSave, Version1TemplateLayout) {
    TPVDataFile d = GoldenDocument();
    // Records and attachments are not part of a template.
    AddRecord(d.AddressBook, Values({"not@written"}), 1, 1);
    d.Attachments = {"/not/written"};
    const std::string path = dir_.file("golden.pvt");
    ASSERT_TRUE(d.Save(path, TPVDataFile::TemplateVersion));
    EXPECT_EQ(TempDir::read(path), TempDir::read(Fixture("golden_template_v1.pvt")));
}

TEST_F(DatafileSave, Version3DocumentLayout) {
    struct Case {
        const char* golden;
        std::string htmlTemplateName;
    };
    // The folder's files are packed only when the mail has an HTML part.
    const Case cases[] = {{"golden_document_v3.pvd", "Golden"}, {"golden_document_v3_no_html.pvd", ""}};
    // An empty file checks how a zero-size file is packed; the subfolder checks that folders are
    // skipped.
    TempDir::writeAt(Preview("empty.dat"), "");
    TempDir::writeAt(Preview("index.html"), SourceFile("index.html"));
    TempDir::writeAt(Preview("photo.jpg"), SourceFile("photo.jpg"));
    ::mkdir(Preview("subfolder").c_str(), 0700);  // folders are not packed
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        TPVDataFile d = GoldenDocument();
        d.ServerSmtp = "smtp.golden";
        d.ServerPop = "pop.golden";
        d.ServerPassword = "secret";
        d.ServerUserId = "golden-user";
        d.TimerOn = true;
        d.TimerSetDate = false;
        d.TimerStart = LocalTime(2025, 1, 2, 3, 4, 5);
        d.TimerHeaderTime = 0;
        d.Attachments = {"/home/user/a.pdf", "/home/user/" + kShiryou + ".xls"};
        d.HtmlTemplateName = c.htmlTemplateName;
        // Record 0 gets twenty values pushed one by one; record 1 has three, and the file stores
        // the rest empty.
        AddRecord(d.AddressBook, {}, 1, 1);
        for (int i = 1; i <= 20; ++i) d.AddressBook.Records[0].Values.push_back("r" + std::to_string(i));
        AddRecord(d.AddressBook, {"only", "three", kAtai}, 0, 2);
        const std::string path = dir_.file("golden.pvd");
        ASSERT_TRUE(d.Save(path, TPVDataFile::DocumentVersion));
        EXPECT_EQ(TempDir::read(path), TempDir::read(Fixture(c.golden)));
    }
}

TEST_F(DatafileSave, RefusesTextsTheFormatCannotHold) {
    struct Case {
        const char* what;
        int version;
        // Captureless lambdas convert to this plain function pointer.
        void (*spoil)(TPVDataFile&);
    };
    const Case cases[] = {
        {"subject over 32,767 bytes", 3, [](TPVDataFile& d) { d.Subject.assign(32768, 's'); }},
        {"sender name over 32,767 bytes", 1, [](TPVDataFile& d) { d.FromName.assign(40000, 'n'); }},
        {"template body over 32,767 bytes", 1, [](TPVDataFile& d) { d.Body = {std::string(32766, 'b')}; }},
        {"attachment path over 255 bytes", 3,
         [](TPVDataFile& d) { d.Attachments = {std::string(256, 'a')}; }},
    };
    const std::string path = dir_.write("old.pvd", "the previous document");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui_ = ScriptedUiServices::Install();
        TPVDataFile d = GoldenDocument();
        c.spoil(d);
        EXPECT_FALSE(d.Save(path, c.version));
        EXPECT_EQ(TempDir::read(path), "the previous document");
        ASSERT_EQ(ui_->messages().size(), 1u);
        EXPECT_EQ(ui_->messages()[0].kind, MessageKind::Error);
        // The message shown is exactly LastError.
        EXPECT_EQ(ui_->messages()[0].text, d.LastError);
    }
    EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"old.pvd"}) << "no temporary file left behind";

    // Exactly at the limits the texts are written.
    for (int version : {1, 3}) {
        TPVDataFile d = GoldenDocument();
        d.Subject.assign(32767, 's');
        d.Body = {std::string(32765, 'b')};
        d.Attachments = {std::string(255, 'a')};
        ASSERT_TRUE(d.Save(path, version));
        TPVDataFile back;
        ASSERT_TRUE(back.Load(path));
        EXPECT_EQ(back.Subject, d.Subject);
        EXPECT_EQ(back.Body, d.Body);
        // A version 1 file holds no attachments, so only version 3 checks them.
        if (version == 3) {
            EXPECT_EQ(back.Attachments, d.Attachments);
        }
    }
}

TEST_F(DatafileSave, FailedSaveKeepsThePreviousFile) {
    const std::string path = dir_.write("doc.pvd", "the previous document");

    // A preview entry that cannot be read as a file: nothing is written.
    TempDir::writeAt(Preview("index.html"), "page");
    // A FIFO cannot be read as a file, and the HTML template name makes the save pack the preview
    // folder, so the save fails before anything is written.
    ASSERT_EQ(::mkfifo(Preview("pipe").c_str(), 0600), 0);
    TPVDataFile d = GoldenDocument();
    d.HtmlTemplateName = "Pipe";
    EXPECT_FALSE(d.Save(path, 3));
    EXPECT_EQ(TempDir::read(path), "the previous document");
    EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"doc.pvd"});
    ASSERT_EQ(ui_->messages().size(), 1u);
    EXPECT_EQ(ui_->messages()[0].kind, MessageKind::Error);
    // The message names the entry that could not be read.
    EXPECT_NE(ui_->messages()[0].text.find("pipe"), std::string::npos);
    ::unlink(Preview("pipe").c_str());

    // A folder that does not exist.
    ui_ = ScriptedUiServices::Install();
    const std::string nowhere = dir_.file("no/such/folder/doc.pvd");
    EXPECT_FALSE(d.Save(nowhere, 3));
    ASSERT_EQ(ui_->messages().size(), 1u);
    EXPECT_EQ(ui_->messages()[0].kind, MessageKind::Error);
    EXPECT_EQ(ui_->messages()[0].text, "Cannot create file " + nowhere);

    // Versions other than 1 and 3 are never written.
    EXPECT_FALSE(d.Save(path, 2));
    EXPECT_EQ(TempDir::read(path), "the previous document");
}

// A save killed before its rename leaves a whole copy beside the document;
// the next open or save of that document removes it.
TEST_F(DatafileSave, KilledSaveLeftoversGoAtTheNextOpen) {
    // Forking a child that exits at once and reaping it gives a process id that no running process
    // has, so leftovers named after it look like those of a dead save.
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string path = dir_.file("doc.pvd");
    TPVDataFile d = GoldenDocument();
    ASSERT_TRUE(d.Save(path, 3));
    // A whole copy with the dead process id and suffix -0; the next Load of the document deletes
    // it.
    dir_.write("doc.pvd.tmp-" + std::to_string(child) + "-0", TempDir::read(path));
    TPVDataFile back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"doc.pvd"});

    // A half copy with another suffix; the next Save of the document deletes it too.
    dir_.write("doc.pvd.tmp-" + std::to_string(child) + "-3", "half a copy");
    ASSERT_TRUE(d.Save(path, 3));
    EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"doc.pvd"});
}

TEST_F(DatafileSave, ReplacesTheFileInPlace) {
    const std::string target = dir_.write("real/doc.pvd", "old");
    ::chmod(target.c_str(), 0640);
    const std::string link = dir_.file("link.pvd");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    TPVDataFile d = GoldenDocument();
    // Saving through the link writes the target: the link stays a link, the target keeps mode
    // 0640, and no temporary file stays beside it.
    ASSERT_TRUE(d.Save(link, 3));
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the permissions of the old file are kept";
    TPVDataFile back;
    ASSERT_TRUE(back.Load(target));
    EXPECT_EQ(back.Subject, d.Subject);
    EXPECT_EQ(FilesIn(dir_.file("real")), std::vector<std::string>{"doc.pvd"});
}

// --- round trips -------------------------------------------------------------

TEST_F(DatafileRoundTrip, Version3Document) {
    const std::string binary = RandomBytes(200000, 1);
    const std::string page = "<html><body>" + std::string(100000, 'a') + "</body></html>";
    TempDir::writeAt(Preview("index.html"), page);
    TempDir::writeAt(Preview("img.jpg"), binary);
    TempDir::writeAt(Preview("empty.gif"), "");
    // Written by its UTF-8 name; the document stores it in CP932, and FilesIn lists it in that
    // CP932 form.
    TempDir::writeAt(Preview(kHyouOnDisk + ".png"), "named in CP932 inside the document");
    TPVDataFile d = FullDocument();
    const std::string path = dir_.file("round.pvd");
    ASSERT_TRUE(d.Save(path, TPVDataFile::DocumentVersion));

    // Emptying the folder means the files checked afterwards are the ones Load extracted.
    ClearMainPreview();
    // A wizard file that Load must remove.
    TempDir::writeAt(Wizard("w.html"), "wizard");
    TPVDataFile back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.LoadedVersion, 3);
    EXPECT_EQ(back.FromAddress, d.FromAddress);
    EXPECT_EQ(back.FromName, d.FromName);
    EXPECT_EQ(back.Subject, d.Subject);
    EXPECT_EQ(back.RecipientField, d.RecipientField);
    EXPECT_EQ(back.Body, d.Body);
    EXPECT_EQ(back.AddressBook.FieldNames, d.AddressBook.FieldNames);
    EXPECT_EQ(back.ServerSmtp, d.ServerSmtp);
    EXPECT_EQ(back.ServerPop, d.ServerPop);
    EXPECT_EQ(back.ServerUserId, d.ServerUserId);
    EXPECT_EQ(back.ServerPassword, d.ServerPassword);
    EXPECT_EQ(back.Attachments, d.Attachments);
    EXPECT_EQ(back.HtmlTemplateName, d.HtmlTemplateName);
    EXPECT_EQ(back.TimerOn, d.TimerOn);
    EXPECT_EQ(back.TimerSetDate, d.TimerSetDate);
    EXPECT_EQ(back.TimerHeaderTime, d.TimerHeaderTime);
    EXPECT_EQ(back.TimerStart, d.TimerStart);
    ASSERT_EQ(back.AddressBook.Count, d.AddressBook.Count);
    for (int i = 0; i < d.AddressBook.Count; ++i) {
        SCOPED_TRACE(i);
        std::vector<std::string> values = d.AddressBook.Records[i].Values;
        // The saved record may hold fewer values; loading pads to twenty.
        values.resize(20);
        EXPECT_EQ(back.AddressBook.Records[i].Values, values);
        EXPECT_EQ(back.AddressBook.Records[i].Selected, d.AddressBook.Records[i].Selected);
        EXPECT_EQ(back.AddressBook.Records[i].SendState, d.AddressBook.Records[i].SendState);
    }
    EXPECT_EQ(FilesIn(paths_.mainPreviewFolder),
              (std::vector<std::string>{"empty.gif", "img.jpg", "index.html", kHyou + ".png"}));
    EXPECT_EQ(TempDir::read(Preview("index.html")), page);
    EXPECT_EQ(TempDir::read(Preview("img.jpg")), binary);
    EXPECT_EQ(TempDir::read(Preview("empty.gif")), "");
    EXPECT_EQ(TempDir::read(Preview(kHyouOnDisk + ".png")), "named in CP932 inside the document");
    EXPECT_TRUE(FilesIn(paths_.wizardPreviewFolder).empty());
}

// The document, its attachment and the main preview folder all lie in
// folders whose names on disk are Japanese: the document stores CP932 texts,
// the files are found by their UTF-8 names, and the document opens again
// with its attachment found.
TEST_F(DatafileRoundTrip, JapaneseFolders) {
    const std::string folder = dir_.path() + kTrickyFolderCp932 + "/";
    const std::string onDisk = dir_.path() + kTrickyFolderUtf8 + "/";
    AppPaths p = paths_;
    // The main preview folder moves inside the Japanese folder for this test.
    p.mainPreviewFolder = folder + "main/";
    ASSERT_TRUE(CreateFolder(folder));
    ASSERT_TRUE(CreateFolder(p.mainPreviewFolder));
    SetAppPaths(p);
    // TempDir writes by the on-disk UTF-8 names.
    TempDir::writeAt(onDisk + "main/" + kHyouOnDisk + ".png", "picture");
    TempDir::writeAt(onDisk + kAnnaiUtf8, "%PDF");

    TPVDataFile d = FullDocument();
    d.Attachments = {folder + kAnnaiCp932};
    const std::string path = folder + "mail.pvd";
    ASSERT_TRUE(d.Save(path, TPVDataFile::DocumentVersion));
    const std::string bytes = TempDir::read(onDisk + "mail.pvd");
    ASSERT_FALSE(bytes.empty());
    // The attachment list: "win", the count 1, the CP932 path in a 256-byte field.
    std::string field = folder + kAnnaiCp932;
    field.resize(256, '\0');
    EXPECT_NE(bytes.find(std::string("win\0\0\0\1", 7) + field), std::string::npos);
    // The packed file's record names it in CP932.
    std::string name = kHyou + ".png";
    name.resize(256, '\0');
    EXPECT_NE(bytes.find("FILE" + name), std::string::npos);
    // No UTF-8 folder name reaches the file; only the CP932 texts are stored.
    EXPECT_EQ(bytes.find(kTrickyFolderUtf8), std::string::npos) << "no UTF-8 name is stored";

    ClearMainPreview();
    TPVDataFile back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.Attachments, d.Attachments);
    // The attachment path read back, in CP932, still finds the file on disk.
    EXPECT_TRUE(FileExists(back.Attachments[0]));
    EXPECT_EQ(FilesIn(p.mainPreviewFolder), std::vector<std::string>{kHyou + ".png"});
    EXPECT_EQ(TempDir::read(onDisk + "main/" + kHyouOnDisk + ".png"), "picture");
}

TEST_F(DatafileRoundTrip, Version1Template) {
    TPVDataFile d = FullDocument();
    d.Body = {"Dear [[" + kNamae + "]]", "", "bye"};
    const std::string path = dir_.file("t.pvt");
    ASSERT_TRUE(d.Save(path, TPVDataFile::TemplateVersion));
    // Written after the template was saved, so loading the template must leave it.
    TempDir::writeAt(Preview("index.html"), "current mail");
    TPVDataFile back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.LoadedVersion, 1);
    EXPECT_EQ(back.FromAddress, d.FromAddress);
    EXPECT_EQ(back.FromName, d.FromName);
    EXPECT_EQ(back.Subject, d.Subject);
    EXPECT_EQ(back.RecipientField, d.RecipientField);
    EXPECT_EQ(back.Body, d.Body);
    std::vector<std::string> names = d.AddressBook.FieldNames;
    for (int i = 10; i < 20; ++i) names[i].clear();
    EXPECT_EQ(back.AddressBook.FieldNames, names);
    EXPECT_EQ(back.ServerPassword, d.ServerPassword) << "in clear in version 1";
    EXPECT_EQ(back.AddressBook.Count, 0);
    EXPECT_TRUE(back.Attachments.empty());
    EXPECT_FALSE(back.TimerOn);
    EXPECT_EQ(TempDir::read(Preview("index.html")), "current mail");
}

TEST_F(DatafileRoundTrip, LongTextFieldsAreCut) {
    struct Case {
        const char* what;
        int version;
        std::string password;
        std::string expected;
    };
    // 254 bytes, the two bytes of kHyou, then "tail": the first 255 bytes end with kHyou's lead
    // byte, and the expected value substr(0, 255) shows the cut is by bytes, not whole characters.
    const std::string longName = std::string(254, 'n') + kHyou + "tail";
    const Case cases[] = {
        {"empty password", 3, "", ""},
        {"127 bytes fit scrambled", 3, std::string(127, 'p'), std::string(127, 'p')},
        // Two digits a byte: a longer password does not survive; the first
        // 127 bytes are kept rather than digits that decode to nonsense.
        {"128 bytes do not", 3, std::string(127, 'p') + "q", std::string(127, 'p')},
        {"high bytes", 3, kA + "\xff\x80", kA + "\xff\x80"},
        {"255 bytes fit in clear", 1, std::string(255, 'p'), std::string(255, 'p')},
        {"256 bytes do not", 1, std::string(255, 'p') + "q", std::string(255, 'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPVDataFile d = GoldenDocument();
        d.ServerPassword = c.password;
        d.AddressBook.FieldNames[0] = longName;
        // 300 bytes are cut to the 255 a fixed field holds.
        d.ServerSmtp = std::string(300, 's');
        const std::string path = dir_.file("long.pvd");
        ASSERT_TRUE(d.Save(path, c.version));
        TPVDataFile back;
        ASSERT_TRUE(back.Load(path));
        EXPECT_EQ(back.ServerPassword, c.expected);
        EXPECT_EQ(back.AddressBook.FieldNames[0], longName.substr(0, 255));
        EXPECT_EQ(back.AddressBook.FieldNames[2], std::string(255, 'L'));
        EXPECT_EQ(back.ServerSmtp, std::string(255, 's'));
    }
}

TEST_F(DatafileRoundTrip, MainWindowHandOver) {
    TempDir::writeAt(Preview("index.html"), "page");
    TMailDocument doc;
    doc.path = "/docs/mail.pvd";
    doc.senderAddress = "me@example.com";
    doc.senderName = kYamada;
    doc.subject = "Hi";
    doc.recipient = "[[Mail Address]]";
    doc.body = {"one", "two"};
    doc.attachments = {"/a.pdf"};
    doc.htmlTemplateName = "T";
    doc.htmlFiles = {"index.html"};
    doc.projectSmtpServer = "smtp";
    doc.projectPopServer = "pop";
    doc.projectUserId = "id";
    doc.projectPassword = "pw";
    TPVDatabase book;
    book.FieldNames = DefaultNames();
    AddRecord(book, Values({"x@example.com", "X"}), 1, 2);
    TAppSettings settings;
    settings.timerOn = true;
    settings.timerSetDate = true;
    settings.timerHeaderTime = 1;
    settings.timerStart = LocalTime(2026, 2, 28, 23, 0, 1);

    TPVDataFile out;
    // TakeDocument copies the mail, address book and timer settings into the file object, and
    // GiveDocument later copies them back out.
    out.TakeDocument(doc, book, settings);
    const std::string path = dir_.file("mail.pvd");
    ASSERT_TRUE(out.Save(path, TPVDataFile::DocumentVersion));

    TPVDataFile in;
    ASSERT_TRUE(in.Load(path));
    TMailDocument doc2;
    // The path is set beforehand and must be the same after GiveDocument.
    doc2.path = doc.path;
    TPVDatabase book2;
    TAppSettings settings2;
    in.GiveDocument(doc2, book2, settings2);
    EXPECT_EQ(doc2.senderAddress, doc.senderAddress);
    EXPECT_EQ(doc2.senderName, doc.senderName);
    EXPECT_EQ(doc2.subject, doc.subject);
    EXPECT_EQ(doc2.recipient, doc.recipient);
    EXPECT_EQ(doc2.body, doc.body);
    EXPECT_EQ(doc2.attachments, doc.attachments);
    EXPECT_EQ(doc2.htmlTemplateName, doc.htmlTemplateName);
    EXPECT_EQ(doc2.htmlFiles, doc.htmlFiles);
    EXPECT_EQ(doc2.projectSmtpServer, doc.projectSmtpServer);
    EXPECT_EQ(doc2.projectPopServer, doc.projectPopServer);
    EXPECT_EQ(doc2.projectUserId, doc.projectUserId);
    EXPECT_EQ(doc2.projectPassword, doc.projectPassword);
    EXPECT_EQ(doc2.path, doc.path);
    EXPECT_EQ(book2.FieldNames, book.FieldNames);
    ASSERT_EQ(book2.Count, 1);
    EXPECT_EQ(book2.Records[0].Values, book.Records[0].Values);
    EXPECT_EQ(book2.Records[0].Selected, 1);
    EXPECT_EQ(book2.Records[0].SendState, 2);
    EXPECT_TRUE(settings2.timerOn);
    EXPECT_TRUE(settings2.timerSetDate);
    EXPECT_EQ(settings2.timerHeaderTime, 1);
    EXPECT_EQ(settings2.timerStart, settings.timerStart);

    // A text template: only its texts and field names reach the mail, and
    // the mail's records and HTML files stay.
    TPVDataFile tout;
    // TakeTemplate takes only the mail and the address book, no timer settings.
    tout.TakeTemplate(doc, book);
    const std::string tpath = dir_.file("t.pvt");
    ASSERT_TRUE(tout.Save(tpath, TPVDataFile::TemplateVersion));
    TPVDataFile tin;
    ASSERT_TRUE(tin.Load(tpath));
    TMailDocument doc3 = doc2;
    doc3.subject = "changed";
    TPVDatabase book3;
    book3.CopyFrom(book2);
    book3.FieldNames[0] = "changed";
    // GiveTemplate sets the texts and field names but keeps the records, the HTML template name
    // and the preview files of the mail it is given.
    tin.GiveTemplate(doc3, book3);
    EXPECT_EQ(doc3.subject, "Hi");
    EXPECT_EQ(book3.FieldNames[0], "Mail Address");
    EXPECT_EQ(book3.FieldNames[12], "") << "names 11 to 20 are not in a template";
    EXPECT_EQ(book3.Count, 1);
    EXPECT_EQ(doc3.htmlTemplateName, "T");
    EXPECT_EQ(FilesIn(paths_.mainPreviewFolder), std::vector<std::string>{"index.html"});

    // The same template opened as a document has no HTML part at all.
    TMailDocument doc4;
    TPVDatabase book4;
    TAppSettings settings4;
    // The template given as a document clears the HTML files and the preview folder and turns the
    // timer off.
    tin.GiveDocument(doc4, book4, settings4);
    EXPECT_TRUE(doc4.htmlFiles.empty());
    EXPECT_TRUE(FilesIn(paths_.mainPreviewFolder).empty());
    EXPECT_FALSE(settings4.timerOn) << "a template carries no timer";
}

// --- a save killed half-way ---------------------------------------------------

// Bytes of a new document that a writer has put into `folder` so far: the
// size of every file in it other than the untouched old document `doc`
// (`before` is how it looked), and the size of `doc` once it has changed.
std::uintmax_t BytesWritten(const std::string& folder, const std::string& doc, const struct stat& before) {
    std::vector<std::string> paths;
    ListFolderFilePaths(folder, paths);
    std::uintmax_t written = 0;
    for (const std::string& p : paths) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) continue;
        // An unchanged old document has the same inode, size and modification time to the
        // nanosecond as before.
        bool untouched = p == doc && st.st_ino == before.st_ino && st.st_size == before.st_size &&
                         st.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                         st.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
        // The largest changed file is taken as the progress of the write, whether it is the
        // growing temporary file or the replaced document.
        if (!untouched) written = std::max<std::uintmax_t>(written, static_cast<std::uintmax_t>(st.st_size));
    }
    return written;
}

TEST_F(DatafileCrash, KilledSaveLeavesTheOldOrTheNewDocument) {
    // Files zlib cannot shrink keep the writer busy for a while.
    for (int i = 0; i < 4; ++i)
        TempDir::writeAt(Preview("img" + std::to_string(i) + ".jpg"), RandomBytes(2 << 20, i));
    TempDir::writeAt(Preview("index.html"), std::string(1 << 20, 'h'));
    auto document = [](const std::string& subject) {
        TPVDataFile d;
        d.Subject = subject;
        d.HtmlTemplateName = "Big";
        // A full MaxRecords records.
        for (int i = 0; i < TPVDatabase::MaxRecords; ++i) {
            AddRecord(d.AddressBook, Values({"user" + std::to_string(i) + "@example.com", subject}), 1, 0);
        }
        return d;
    };
    const std::string folder = dir_.file("docs/");
    const std::string path = folder + "doc.pvd";
    TPVDataFile newDoc = document("new");
    // A finished save of the new document elsewhere gives the exact bytes a completed save must
    // leave.
    ASSERT_TRUE(newDoc.Save(dir_.file("reference.pvd"), 3));
    const std::string newBytes = TempDir::read(dir_.file("reference.pvd"));
    TPVDataFile oldDoc = document("old");
    // Writing an empty file first creates the docs folder that the save needs.
    TempDir::writeAt(path, "");
    ASSERT_TRUE(oldDoc.Save(path, 3));
    const std::string oldBytes = TempDir::read(path);
    ASSERT_NE(oldBytes, newBytes);

    // When to kill the child: once it has written this share of the new
    // document (0: as soon as it writes anything; 1: all of it, the moment
    // before it would be put in place); below 0: let it finish.
    const double points[] = {0.0, 0.1, 0.5, 0.9, 1.0, -1.0};
    for (double point : points) {
        SCOPED_TRACE(point);
        // Only the old document is in the folder, and it is on disk.
        std::vector<std::string> leftovers;
        ListFolderFilePaths(folder, leftovers);
        // Leftovers of an earlier round are removed so only the old document is in the folder.
        for (const std::string& f : leftovers) {
            if (f != path) ::unlink(f.c_str());
        }
        ASSERT_TRUE(oldDoc.Save(path, 3));
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);

        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // _exit skips atexit handlers and destructors, so the child does not run the parent's test
        // teardown.
        if (child == 0) _exit(newDoc.Save(path, 3) ? 0 : 1);

        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int status = 0;
        bool exited = false;
        // Polls until the child exits or has written the chosen share; a negative point skips
        // polling and waits for it to finish.
        while (point >= 0.0) {
            if (::waitpid(child, &status, WNOHANG) == child) {
                exited = true;
                break;
            }
            std::uintmax_t written = BytesWritten(folder, path, before);
            // written > 0 makes point 0 mean the first byte written; otherwise the child is killed
            // once written reaches point times the new document's size.
            if (written > 0 && static_cast<double>(written) >= point * static_cast<double>(newBytes.size()))
                break;
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the child never wrote";
            std::this_thread::yield();
        }
        if (!exited) {
            if (point >= 0.0) ::kill(child, SIGKILL);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
        }
        if (point < 0.0) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }

        const std::string now = TempDir::read(path);
        const bool isOld = now == oldBytes;
        // Whatever the kill point, the document is either the complete old one or the complete new
        // one.
        EXPECT_TRUE(isOld || now == newBytes) << "a document of " << now.size() << " bytes is neither";
        if (point < 0.0) {
            EXPECT_FALSE(isOld) << "a save that ran to its end left the new document";
        }
        TPVDataFile back;
        ASSERT_TRUE(back.Load(path));
        // The file that is left loads, with the subject telling which document it is and all its
        // records.
        EXPECT_EQ(back.Subject, isOld ? "old" : "new");
        EXPECT_EQ(back.AddressBook.Count, TPVDatabase::MaxRecords);
    }
}

}  // namespace
