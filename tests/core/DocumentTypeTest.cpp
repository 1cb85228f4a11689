#include "shell/DocumentType.h"

#include <gtest/gtest.h>

#include <string>

#include "support/JapaneseNames.h"
#include "support/TempDir.h"

// The association is written under the user's data folder, whose name may
// be Japanese; the desktop entry is UTF-8 text and its Exec line names the
// program by its name on disk.
TEST(DocumentType, WrittenUnderAJapaneseDataFolder) {
    TempDir dir;
    const std::string exe = dir.path() + kTrickyFolderCp932 + "/bin/pelvane";
    const std::string data = dir.path() + kTrickyFolderCp932 + "/data";
    ASSERT_TRUE(RegisterDocumentType(exe, data, ""));

    const std::string onDisk = dir.path() + kTrickyFolderUtf8 + "/data/";
    const std::string desktop = TempDir::read(onDisk + "applications/pelvane-personal.desktop");
    EXPECT_NE(desktop.find("Exec=" + dir.path() + kTrickyFolderUtf8 + "/bin/pelvane %f\n"), std::string::npos)
        << desktop;
    EXPECT_NE(desktop.find("MimeType=application/x-pelvane-data;\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("Icon=pelvane-personal\n"), std::string::npos) << desktop;
    EXPECT_NE(TempDir::read(onDisk + "mime/packages/pelvane-personal.xml").find("*.pvd"), std::string::npos);
}

// The program's path is quoted only when a character of it is reserved in
// an Exec key; inside the quotes the four escaped characters get a
// backslash, and "%" is doubled.
TEST(DocumentType, ExecQuotesOnlyWhatNeedsIt) {
    const struct {
        const char* folder;
        const char* exec;
    } cases[] = {
        {"/usr/lib/pelvane", "/usr/lib/pelvane/pelvane"},
        {"/home/taro/Mail Tools", "\"/home/taro/Mail Tools/pelvane\""},
        {"/opt/a$b`c\\d\"e", "\"/opt/a\\$b\\`c\\\\d\\\"e/pelvane\""},
        {"/opt/100%", "\"/opt/100%%/pelvane\""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_TRUE(RegisterDocumentType(std::string(c.folder) + "/pelvane", dir.path() + "data", ""));
        const std::string desktop = TempDir::read(dir.path() + "data/applications/pelvane-personal.desktop");
        EXPECT_NE(desktop.find(std::string("\nExec=") + c.exec + " %f\n"), std::string::npos)
            << c.folder << "\n"
            << desktop;
    }
}
