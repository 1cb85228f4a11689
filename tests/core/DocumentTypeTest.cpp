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
    EXPECT_NE(desktop.find("Exec=\"" + dir.path() + kTrickyFolderUtf8 + "/bin/pelvane\" %f\n"),
              std::string::npos)
        << desktop;
    EXPECT_NE(TempDir::read(onDisk + "mime/packages/pelvane-personal.xml").find("*.pvd"), std::string::npos);
}
