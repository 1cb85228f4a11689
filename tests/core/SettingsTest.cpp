#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "shell/AppSettings.h"
#include "shell/IniFile.h"
#include "support/JapaneseNames.h"
#include "support/TempDir.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(Settings, MissingFileGivesEveryDefault) {
    TempDir dir;
    TAppSettings s = LoadSettingsFile(dir.file("none.ini"), TPlatformLanguage::Other);
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(s.from, "");
    EXPECT_EQ(s.smtpServer, "");
    EXPECT_EQ(s.popServer, "");
    EXPECT_EQ(s.userId, "");
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(s.authType, 1);
    EXPECT_EQ(s.encode, 1);
    EXPECT_EQ(s.sendContinue, 2);
    EXPECT_EQ(s.toolbar, 0);
    EXPECT_EQ(s.ui, 0);
    EXPECT_EQ(s.fontName, "Courier");
    EXPECT_EQ(s.fontSize, 12);
    EXPECT_TRUE(s.startShortcut);
    EXPECT_TRUE(s.firstRun);
    EXPECT_EQ(s.defaultAddrBook, "");
    EXPECT_TRUE(s.proMode);
    EXPECT_TRUE(s.logWindowHidden);
    EXPECT_EQ(s.secondsBetweenMails, 0);
    EXPECT_EQ(s.minutesBeforeResend, 0);
    EXPECT_EQ(s.multiAddressHeader, 0);
}

TEST(Settings, SaveWritesVersionFirstRunAndTableOrder) {
    TempDir dir;
    std::string path = dir.file("pelvane.ini");
    TAppSettings s;
    s.name = "\x8e\x52\x93\x63";  // 山田 in CP932
    s.from = "taro@example.jp";
    s.password = "abc";
    s.encode = 0;
    s.firstRun = true;  // still written as 0
    s.startShortcut = false;
    ASSERT_TRUE(SaveSettingsFile(path, s));

    const std::vector<std::string> expected = {
        "[SETUP]",
        "IniVersion=3000",
        "Name=\x8e\x52\x93\x63",
        "From=taro@example.jp",
        "SMTPServer=",
        "POPServer=",
        "UserID=",
        "Password=362616",
        "AuthType=1",
        "Encode=0",
        "SendContinue=2",
        "Toolbar=0",
        "UI=0",
        "Font=Courier",
        "FontSize=12",
        "StartShortcut=0",
        "FirstRun=0",
        "DefaultAddrBook=",
    };
    std::string text = TempDir::read(path);
    EXPECT_EQ(Lines(text), expected);
    EXPECT_NE(text.find("IniVersion=3000\r\n"), std::string::npos) << "lines end with CR LF";

    TAppSettings back = LoadSettingsFile(path);
    EXPECT_EQ(back.name, s.name);
    EXPECT_EQ(back.password, "abc");
    EXPECT_EQ(back.encode, 0);
    EXPECT_FALSE(back.firstRun);
    EXPECT_FALSE(back.startShortcut);
}

// Without "Encode" the character mode follows the system: a Japanese desktop
// starts in Japanese mode, any other in English mode. A stored value wins.
TEST(Settings, CharacterModeFollowsTheSystemUntilStored) {
    struct Case {
        const char* lcAll;
        const char* lang;
        const char* stored;  // the settings file's SETUP section
        int mode;
    };
    const Case cases[] = {
        {"", "ja_JP.UTF-8", "", 0},
        {"", "en_US.UTF-8", "", 1},
        {"", "de_DE.UTF-8", "", 1},
        {"en_US.UTF-8", "ja_JP.UTF-8", "", 1},  // LC_ALL comes first
        {"", "C", "", 0},                       // the language the system is made for
        {"", "ja_JP.UTF-8", "Encode=1\r\n", 1},
        {"", "en_US.UTF-8", "Encode=0\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll) + " / " + c.lang + " / " + c.stored);
        TempDir dir;
        std::string path = dir.write("p.ini", std::string("[SETUP]\r\n") + c.stored);
        EXPECT_EQ(LoadSettingsFile(path, LanguageFromLocaleNames(c.lcAll, "", c.lang)).encode, c.mode);
    }
}

// The connection security of both servers: none for a file that never
// chose one (and such a file keeps its keys as they were), kept once chosen,
// and an unknown value read as none rather than as a guess.
TEST(Settings, ConnectionSecurityIsNoneUntilChosen) {
    struct Case {
        const char* stored;
        int smtp;
        int pop;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"SMTPSecurity=1\r\nPOPSecurity=2\r\n", 1, 2},
        {"smtpsecurity=2\r\n", 2, 0},
        {"SMTPSecurity=9\r\nPOPSecurity=-1\r\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TempDir dir;
        std::string path = dir.write("p.ini", std::string("[SETUP]\r\n") + c.stored);
        TAppSettings s = LoadSettingsFile(path);
        EXPECT_EQ(s.smtpSecurity, c.smtp);
        EXPECT_EQ(s.popSecurity, c.pop);
    }

    TempDir dir;
    std::string path = dir.file("pelvane.ini");
    TAppSettings s;
    ASSERT_TRUE(SaveSettingsFile(path, s));
    EXPECT_EQ(TempDir::read(path).find("Security"), std::string::npos);
    s.smtpSecurity = 1;
    ASSERT_TRUE(SaveSettingsFile(path, s));
    EXPECT_EQ(LoadSettingsFile(path).smtpSecurity, 1);
    EXPECT_EQ(TempDir::read(path).find("POPSecurity"), std::string::npos);
    // Back to none: the stored choice follows.
    s.smtpSecurity = 0;
    ASSERT_TRUE(SaveSettingsFile(path, s));
    EXPECT_EQ(IniReadInteger(path, "SETUP", "SMTPSecurity", -1), 0);
}

TEST(Settings, UnknownEncodingSurvivesARoundTrip) {
    TempDir dir;
    std::string path = dir.write("p.ini", "[SETUP]\r\nEncode=7\r\n");
    TAppSettings s = LoadSettingsFile(path);
    EXPECT_EQ(s.encode, 7);
    ASSERT_TRUE(SaveSettingsFile(path, s));
    EXPECT_EQ(IniReadInteger(path, "SETUP", "Encode", -1), 7);
}

TEST(Settings, HandMadeFileIsReadWithoutRegardToCase) {
    TempDir dir;
    // As another program or a person would write it: other case, blanks,
    // comments, LF line ends, other sections around.
    std::string path = dir.write("p.ini",
                                 "; written by hand\n"
                                 "[Window]\n"
                                 "MainForm=1,2,3,4,0\n"
                                 "[setup]\n"
                                 "smtpserver = mail.example.jp\n"
                                 "USERID=taro\n"
                                 "FirstRun=0\n"
                                 "StartShortcut=5\n"
                                 "FontSize=abc\n"
                                 "[OTHER]\n"
                                 "Name=not this one\n");
    TAppSettings s = LoadSettingsFile(path);
    EXPECT_EQ(s.smtpServer, "mail.example.jp");
    EXPECT_EQ(s.userId, "taro");
    EXPECT_FALSE(s.firstRun);
    EXPECT_TRUE(s.startShortcut);  // any value other than 0 counts as on
    EXPECT_EQ(s.fontSize, 12);     // not a number: the default
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(IniReadString(path, "WINDOW", "mainform", ""), "1,2,3,4,0");

    // A write keeps what it does not touch, the comment included.
    ASSERT_TRUE(IniWriteString(path, "Setup", "Name", "Hanako"));
    EXPECT_EQ(IniReadString(path, "SETUP", "smtpServer", ""), "mail.example.jp");
    EXPECT_EQ(IniReadString(path, "other", "name", ""), "not this one");
    EXPECT_EQ(IniReadString(path, "SETUP", "NAME", ""), "Hanako");
    EXPECT_NE(TempDir::read(path).find("; written by hand"), std::string::npos);
}

TEST(Settings, GarbageOrUnreadableFilesGiveDefaults) {
    TempDir dir;
    std::string garbage;
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919) & 0xFF);
    std::string folderInstead = dir.file("folder.ini");
    ::mkdir(folderInstead.c_str(), 0700);
    std::string unreadable = dir.write("locked.ini", "[SETUP]\nName=x\n");
    ::chmod(unreadable.c_str(), 0);
    for (const std::string& path : {dir.write("garbage.ini", garbage), folderInstead, unreadable,
                                    dir.write("half.ini", "[SETUP\nName")}) {
        TAppSettings s = LoadSettingsFile(path);
        EXPECT_EQ(s.authType, 1) << path;
        EXPECT_EQ(s.fontName, "Courier") << path;
        EXPECT_TRUE(s.firstRun) << path;
    }
}

TEST(Settings, FailedWriteLeavesTheOldFile) {
    TempDir dir;
    std::string path = dir.write("p.ini", "[SETUP]\r\nName=old\r\n");
    // A folder where the writer's temporary file would go makes the write
    // fail, for root too.
    std::string blocker = path + ".tmp-" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(blocker.c_str(), 0700), 0);
    EXPECT_FALSE(IniWriteString(path, "SETUP", "Name", "new"));
    EXPECT_EQ(IniReadString(path, "SETUP", "Name", ""), "old");
}

TEST(Settings, ValuesCannotForgeKeys) {
    TempDir dir;
    std::string path = dir.file("p.ini");
    ASSERT_TRUE(IniWriteString(path, "SETUP", "Name", "Taro\r\nFirstRun=1"));
    EXPECT_EQ(IniReadString(path, "SETUP", "Name", ""), "Taro");
    EXPECT_EQ(IniReadString(path, "SETUP", "FirstRun", "none"), "none");
}

// A value ends where the writer would end it: at a CR or NUL inside its
// line. What is read is what a write of it keeps, so a load and a save of
// such a file give the same settings again.
TEST(Settings, ValueEndsAtACarriageReturnOrNul) {
    TempDir dir;
    std::string path =
        dir.write("p.ini", std::string("[SETUP]\r\nName=Taro\0junk\r\nFrom=a@example.jp \rx\n", 46));
    EXPECT_EQ(IniReadString(path, "SETUP", "Name", ""), "Taro");
    EXPECT_EQ(IniReadString(path, "SETUP", "From", ""), "a@example.jp");
    const TAppSettings s = LoadSettingsFile(path);
    ASSERT_TRUE(SaveSettingsFile(path, s));
    const TAppSettings back = LoadSettingsFile(path);
    EXPECT_EQ(back.name, "Taro");
    EXPECT_EQ(back.from, "a@example.jp");
}

// A settings file in a folder whose name on disk is Japanese: read and
// written by its CP932 path, replaced in place (no stray temporary file).
TEST(Settings, FileInAJapaneseFolder) {
    TempDir dir;
    const std::string onDisk = dir.path() + kTrickyFolderUtf8 + "/pelvane.ini";
    TempDir::writeAt(onDisk, "[SETUP]\r\nName=old\r\n");
    const std::string path = dir.path() + kTrickyFolderCp932 + "/pelvane.ini";
    EXPECT_EQ(IniReadString(path, "SETUP", "Name", ""), "old");
    ASSERT_TRUE(IniWriteString(path, "SETUP", "Name", "new"));
    EXPECT_EQ(TempDir::read(onDisk), "[SETUP]\r\nName=new\r\n");
    std::error_code ec;
    int files = 0;
    for (auto it = std::filesystem::directory_iterator(dir.path() + kTrickyFolderUtf8, ec);
         it != std::filesystem::directory_iterator(); ++it)
        ++files;
    EXPECT_EQ(files, 1);
}

// A hand-edited or foreign file: the writer changes the one line it sets and
// leaves every other line as it was; writing the same value again leaves the
// file unchanged, and reading never takes longer than the file is long.
TEST(Settings, WritesKeepEveryOtherLineAndNothingGrows) {
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        std::string after;  // after one write of "v"
    };
    const std::vector<Case> cases = {
        {"header without its bracket, then a comment", std::string("[T\n#\nF="), "T", "F",
         std::string("[T\n#\nF=v\r\n")},
        {"header without its bracket, another section written", std::string("[SETUP\n; my note\nName=x\n"),
         "SETUP", "Name", std::string("[SETUP\n; my note\nName=v\r\n")},
        {"not an INI file at all", std::string("\x01\x02 no lines \xff"), "SETUP", "Name",
         std::string("\x01\x02 no lines \xff") + "\r\n[SETUP]\r\nName=v\r\n"},
        {"new key goes after the section's last key, blank lines and comments stay",
         std::string("; top\n\n[SETUP]\nA=1\n\n; tail\n[W]\nB=2"), "setup", "Name",
         std::string("; top\n\n[SETUP]\nA=1\nName=v\r\n\n; tail\n[W]\nB=2")},
        {"key twice: the first is the one read and written", std::string("[S]\r\nK=1\r\nK=2\r\n"), "S", "K",
         std::string("[S]\r\nK=v\r\nK=2\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.write("p.ini", c.before);
        ASSERT_TRUE(IniWriteString(path, c.section, c.key, "v"));
        EXPECT_EQ(TempDir::read(path), c.after);
        EXPECT_EQ(IniReadString(path, c.section, c.key, ""), "v");
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(IniWriteString(path, c.section, c.key, "v"));
        EXPECT_EQ(TempDir::read(path), c.after) << "the same value written again changes nothing";
    }

    // A whole settings save into the broken file: each line it does not set
    // is there once, and the next load reads it back.
    TempDir dir;
    std::string path = dir.write("pelvane.ini", "[SETUP\n; my note\nName=x\n");
    TAppSettings s = LoadSettingsFile(path);
    s.name = "Taro";
    ASSERT_TRUE(SaveSettingsFile(path, s));
    ASSERT_TRUE(SaveSettingsFile(path, s));
    std::string text = TempDir::read(path);
    EXPECT_LT(text.size(), 1000u);
    EXPECT_EQ(text.find("; my note"), text.rfind("; my note"));
    EXPECT_EQ(LoadSettingsFile(path).name, "Taro");
}

// Names that no line of the file can hold so that it reads back: the write
// is refused and the file stays as it was, instead of gaining a line that
// no read finds at every write.
TEST(Settings, NamesThatCannotReadBackAreRefused) {
    struct Case {
        const char* section;
        std::string key;
    };
    const std::vector<Case> cases = {
        {"SETUP", ""},      {"SETUP", "a=b"},      {"SETUP", " Name"},
        {"SETUP", "Name "}, {"SETUP", "; Name"},   {"SETUP", "#Name"},
        {"SETUP", "[Name"}, {"SETUP", "Na\r\nme"}, {"SETUP", std::string("Na\0me", 6)},
        {"SE]TUP", "Name"}, {" SETUP", "Name"},    {"SET\nUP", "Name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        TempDir dir;
        const std::string before = "[SETUP]\r\nName=old\r\n";
        std::string path = dir.write("p.ini", before);
        EXPECT_FALSE(IniWriteString(path, c.section, c.key, "v"));
        EXPECT_EQ(TempDir::read(path), before);
    }
    TempDir dir;
    std::string path = dir.file("p.ini");
    ASSERT_TRUE(IniWriteString(path, "", "Name", "v")) << "an empty section name reads back";
    EXPECT_EQ(IniReadString(path, "", "Name", ""), "v");
}

// A write killed before its rename leaves "NAME.tmp-PID"; the next start, which
// loads the settings, removes it.
TEST(Settings, KilledWriteLeftoverGoesAtTheNextLoad) {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    TempDir dir;
    std::string path = dir.write("pelvane.ini", "[SETUP]\r\nName=Taro\r\n");
    std::string left = dir.write("pelvane.ini.tmp-" + std::to_string(child), "[SETUP]\r\nName=Taro\r\n");
    EXPECT_EQ(LoadSettingsFile(path).name, "Taro");
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_EQ(TempDir::read(path), "[SETUP]\r\nName=Taro\r\n");
}
