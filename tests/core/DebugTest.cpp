/*
 * Tests the delivery log: the formatters FormatLogDateTime and FormatLogLine, and the StartLog and
 * WriteLog pair that writes lines to a file. The fixture's clock returns now_, so a test changes
 * the stamp by assigning now_ before a WriteLog. Scripted UI services record any message shown,
 * which tells whether an error was reported. StartLog begins a fresh file for a job and WriteLog
 * appends one line ending in CR LF. After a failed write, FileLogging turns false, and a later
 * StartLog on a good path turns it back on.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "delivery/Clock.h"
#include "delivery/Debug.h"
#include "shell/Codec.h"
#include "shell/Commonfunc.h"
#include "shell/StringTable.h"
#include "support/JapaneseNames.h"
#include "support/ScriptedUiServices.h"
#include "support/TempDir.h"

namespace {

// Builds a clock time on the fixed date 2026/12/09, so expected stamps differ only in their time
// of day; millisecond defaults to zero, which the midnight case relies on.
TClockTime At(int hour, int minute, int second, int millisecond = 0) {
    TClockTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 9;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.millisecond = millisecond;
    t.weekday = 3;
    return t;
}

// A fixed clock, a temporary folder, fresh UI services and file logging on;
// everything put back afterwards.
class DebugLog : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this and reads now_ at each call, so a test moves time forward by
        // assigning now_ between writes.
        SetClock([this] { return now_; });
        ui_ = ScriptedUiServices::Install();
        // Turned on here because a test that uses an unwritable path leaves file logging off.
        SetFileLogging(true);
        path_ = dir_.file("log.txt");
    }
    void TearDown() override {
        // Every global setting the tests touch is reset: default clock, empty log path, no window
        // callbacks, logging on and no UI services, so no state carries into the next test.
        SetClock({});
        SetLogPath("");
        SetLogWindow({}, {});
        SetFileLogging(true);
        SetUiServices(nullptr);
    }

    TempDir dir_;
    // 10:37:26 is the time shown in most expected lines.
    TClockTime now_ = At(10, 37, 26);
    std::shared_ptr<ScriptedUiServices> ui_;
    std::string path_;
};

}  // namespace

// The hour has no leading zero (9:05:07) while minutes and seconds have two digits; the time part
// is left out only when hour, minute, second and millisecond are all zero.
TEST(DebugLogFormat, DateAndTime) {
    struct Case {
        TClockTime t;
        const char* text;
    } cases[] = {
        {At(10, 37, 26), "2026/12/09 10:37:26"},
        {At(9, 5, 7), "2026/12/09 9:05:07"},
        {At(0, 0, 1), "2026/12/09 0:00:01"},
        {At(0, 0, 0), "2026/12/09"},               // exactly midnight: the date alone
        {At(0, 0, 0, 500), "2026/12/09 0:00:00"},  // half a second later is not midnight
    };
    for (const Case& c : cases) EXPECT_EQ(FormatLogDateTime(c.t), c.text);
}

// An event longer than the buffer's room after the 22-byte stamp is cut, and CR, LF and NUL inside
// an event become blanks, so each event stays on one line.
TEST(DebugLogFormat, LongEventsAreCutToTheLineBuffer) {
    const std::string stamp = "2026/12/09 10:37:26 / ";
    // Room for the event: the buffer less the stamp, CR LF and the terminator.
    const std::size_t room = kLogLineBufferSize - stamp.size() - 2 - 1;
    // The double-byte case needs a character that takes two bytes in CP932; the assertion guards
    // that.
    const std::string kana = Utf8ToCp932("あ");
    ASSERT_EQ(kana.size(), 2u);

    struct Case {
        const char* name;
        std::string event;
        std::string expectedEvent;
    } cases[] = {
        {"short", "Mail has been sent.", "Mail has been sent."},
        {"exactly fits", std::string(room, 'a'), std::string(room, 'a')},
        {"2,000 single bytes", std::string(2000, 'a'), std::string(room, 'a')},
        // room is odd: the last double-byte character that would be split is left out
        {"double-byte at the cut",
         std::string(1, 'a') +
             [&] {
                 std::string s;
                 for (int i = 0; i < 1000; ++i) s += kana;
                 return s;
             }(),
         std::string(1, 'a') +
             [&] {
                 std::string s;
                 // Expected event: the 'a' followed by (room - 1) / 2 whole two-byte characters,
                 // filling the remaining room - 1 bytes.
                 for (std::size_t i = 0; i < (room - 1) / 2; ++i) s += kana;
                 return s;
             }()},
        {"line breaks", "550 first\r\nsecond\rthird\n", "550 first  second third "},
        {"NUL", std::string("a\0b", 3), "a b"},
        // 0x0D after a lead byte is no trail byte: it is still a line break
        {"broken pair", std::string("\x82\r\n", 3), std::string("\x82  ", 3)},
    };
    for (const Case& c : cases) {
        // Each line must equal stamp, event and CR LF, and stay shorter than the buffer so a byte
        // is left for the terminator.
        const std::string line = FormatLogLine(At(10, 37, 26), c.event);
        EXPECT_EQ(line, stamp + c.expectedEvent + "\r\n") << c.name;
        EXPECT_LT(line.size(), kLogLineBufferSize) << c.name;
    }
    EXPECT_EQ(room % 2, 1u);  // the double-byte case above relies on it
}

// Two writes with the clock moved by one second append two lines in order; an empty message list
// shows no error path was taken.
TEST_F(DebugLog, LinesAreAppendedWithTheClockTime) {
    StartLog(path_);
    WriteLog(path_, "Connected to SMTP server. ( mail.example.com / 2 )");
    now_ = At(10, 37, 27);
    WriteLog(path_, "1(1) Subject");
    EXPECT_EQ(TempDir::read(path_),
              "2026/12/09 10:37:26 / Connected to SMTP server. ( mail.example.com / 2 )\r\n"
              "2026/12/09 10:37:27 / 1(1) Subject\r\n");
    EXPECT_TRUE(ui_->messages().empty());
}

// A second StartLog on the same path discards the first job's line.
TEST_F(DebugLog, EachJobStartsANewFile) {
    StartLog(path_);
    WriteLog(path_, "first job");
    StartLog(path_);
    WriteLog(path_, "second job");
    EXPECT_EQ(TempDir::read(path_), "2026/12/09 10:37:26 / second job\r\n");
}

// The reader is opened between the two writes and must still see both lines, so an open handle
// does not stop the log.
TEST_F(DebugLog, AReaderHoldingTheFileOpenDoesNotStopTheLog) {
    StartLog(path_);
    WriteLog(path_, "one");
    std::ifstream reader(path_, std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    WriteLog(path_, "two");
    std::string all((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "2026/12/09 10:37:26 / one\r\n2026/12/09 10:37:26 / two\r\n");
}

// The first failed write shows one Info message, with caption and text from string table entries
// 4290 and 4291, and switches FileLogging off; the second WriteLog adds no further message.
TEST_F(DebugLog, AnUnwritableFileIsReportedOnceAndLoggingStops) {
    std::vector<std::string> window;
    // The first callback receives each line without CR LF; the second clears the window and is
    // called by StartLog.
    SetLogWindow([&](const std::string& line) { window.push_back(line); }, [&] { window.clear(); });
    const std::string bad = dir_.file("no-such-folder/log.txt");
    StartLog(bad);
    WriteLog(bad, "one");
    WriteLog(bad, "two");
    EXPECT_FALSE(FileLogging());
    ASSERT_EQ(ui_->messages().size(), 1u);
    EXPECT_EQ(ui_->messages()[0].kind, MessageKind::Info);
    EXPECT_EQ(ui_->messages()[0].caption, LoadStr(4290));
    EXPECT_EQ(ui_->messages()[0].text, LoadStr(4291));
    // The window still gets every line.
    EXPECT_EQ(window, (std::vector<std::string>{"2026/12/09 10:37:26 / one", "2026/12/09 10:37:26 / two"}));

    // The next job logs again.
    StartLog(path_);
    // StartLog cleared the window and switched file logging back on.
    EXPECT_TRUE(window.empty());
    EXPECT_TRUE(FileLogging());
    WriteLog(path_, "three");
    EXPECT_EQ(TempDir::read(path_), "2026/12/09 10:37:26 / three\r\n");
    // Still one message: the earlier failure is not reported again.
    EXPECT_EQ(ui_->messages().size(), 1u);
}

// Without SetLogPath, LogPath follows the application paths' logFile; after SetLogPath the chosen
// path wins. The overloads without a path write to LogPath().
TEST_F(DebugLog, ThePathDefaultsToTheDataFolder) {
    const AppPaths saved = Paths();
    AppPaths paths = saved;
    paths.logFile = dir_.file("default-log.txt");
    SetAppPaths(paths);
    EXPECT_EQ(LogPath(), paths.logFile);
    StartLog();
    WriteLog("to the default");
    SetLogPath(path_);
    EXPECT_EQ(LogPath(), path_);
    StartLog();
    WriteLog("to the chosen one");
    // The application paths are global, so the ones saved at the start are put back.
    SetAppPaths(saved);
    EXPECT_EQ(TempDir::read(paths.logFile), "2026/12/09 10:37:26 / to the default\r\n");
    EXPECT_EQ(TempDir::read(path_), "2026/12/09 10:37:26 / to the chosen one\r\n");
}

// StartLog is given a CP932 path while the file is read back through its UTF-8 name; a file from
// an earlier job is there first and must be replaced, not appended to.
TEST_F(DebugLog, ALogInAJapaneseFolder) {
    const std::string folder = dir_.path() + kTrickyFolderCp932 + "/";
    ASSERT_TRUE(CreateFolder(folder));
    const std::string path = folder + "log.txt";
    // The same file as the file system names it, in UTF-8.
    const std::string onDisk = dir_.path() + kTrickyFolderUtf8 + "/log.txt";
    TempDir::writeAt(onDisk, "the last job's lines\r\n");
    StartLog(path);
    WriteLog(path, "one");
    WriteLog(path, "two");
    EXPECT_EQ(TempDir::read(onDisk), "2026/12/09 10:37:26 / one\r\n2026/12/09 10:37:26 / two\r\n");
    EXPECT_TRUE(ui_->messages().empty());
}
