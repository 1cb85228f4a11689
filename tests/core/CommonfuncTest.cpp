/*
 * Exercises the shell's path and folder helpers with GoogleTest, each test working inside its own
 * TempDir. ComputeAppPaths turns a PathEnvironment into an AppPaths, and SecureTempFolder then
 * checks its temp folder or swaps in another one. SetAppPaths installs an AppPaths, and the later
 * calls read it: PrepareFolders, the preview clear and copy calls, and FindTemplateFolder, so
 * tests must call it first. Other tests check that the core names folders by CP932 text while the
 * disk holds UTF-8 names. The last tests check that leftovers of ended processes are removed,
 * while those of running processes or other users stay.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "shell/Commonfunc.h"
#include "support/JapaneseNames.h"
#include "support/TempDir.h"

namespace {

// Points every folder of the environment into the TempDir, so the folders that ComputeAppPaths
// creates land only there; xdgRuntimeDir is not set here, so the temp folder comes from tmpDir
// plus the uid.
PathEnvironment EnvIn(const TempDir& dir) {
    PathEnvironment env;
    env.exePath = dir.file("opt/pelvane");
    env.xdgDataHome = dir.file("data");
    env.home = dir.file("home");
    env.tmpDir = dir.file("tmp");
    // The real uid, so the expected name tmp/pelvane-<uid>/ matches what the tests build from
    // getuid.
    env.uid = static_cast<unsigned>(::getuid());
    return env;
}

}  // namespace

// The executable's folder gives installFolder and the files beside it, xdgDataHome gives the
// personal folders, and tmpDir plus the uid gives the temp folder. Computing the paths already
// creates the data and AddrBook folders.
TEST(Paths, ComputedFromTheExecutableAndTheEnvironment) {
    TempDir dir;
    AppPaths p = ComputeAppPaths(EnvIn(dir));
    EXPECT_EQ(p.installFolder, dir.file("opt/"));
    EXPECT_EQ(p.installFile, dir.file("opt/pelvane.ini"));
    EXPECT_EQ(p.htmlTemplateRoot, dir.file("opt/HTML TEMPLATE/"));
    EXPECT_EQ(p.manual, dir.file("opt/Pelvane Instructions.html"));
    EXPECT_EQ(p.dataFolder, dir.file("data/PelvanePersonal/"));
    EXPECT_EQ(p.addrBookFolder, dir.file("data/PelvanePersonal/AddrBook/"));
    EXPECT_EQ(p.templateFolder, dir.file("data/PelvanePersonal/Template/"));
    EXPECT_EQ(p.logFile, dir.file("data/PelvanePersonal/log.txt"));
    EXPECT_EQ(p.settingsFile, dir.file("data/PelvanePersonal/pelvane.ini"));
    // For uid 1000 this expects dir/tmp/pelvane-1000/, with a trailing slash like every folder
    // path here.
    EXPECT_EQ(p.tempFolder, dir.file("tmp/pelvane-" + std::to_string(::getuid()) + "/"));
    EXPECT_EQ(p.mainPreviewFolder, p.tempFolder + "PelvaneMainPreview/");
    EXPECT_EQ(p.wizardPreviewFolder, p.tempFolder + "PelvaneWizardPreview/");
    EXPECT_TRUE(FolderExists(p.dataFolder));
    EXPECT_TRUE(FolderExists(p.addrBookFolder));
    EXPECT_FALSE(FolderExists(p.templateFolder)) << "made by PrepareFolders, not here";
}

// With xdgDataHome empty, home plus .local/share is used. A set xdgRuntimeDir replaces tmpDir and
// drops the uid from the name, giving run/pelvane/.
TEST(Paths, HomeAndRuntimeFolderAreUsedWhenSet) {
    TempDir dir;
    PathEnvironment env = EnvIn(dir);
    env.xdgDataHome.clear();
    env.xdgRuntimeDir = dir.file("run");
    AppPaths p = ComputeAppPaths(env);
    EXPECT_EQ(p.dataFolder, dir.file("home/.local/share/PelvanePersonal/"));
    EXPECT_EQ(p.tempFolder, dir.file("run/pelvane/"));
}

TEST(Paths, DataFolderFallsBackToTheInstallationFolder) {
    TempDir dir;
    PathEnvironment env = EnvIn(dir);
    // No home known at all.
    env.xdgDataHome.clear();
    env.home.clear();
    // With neither xdgDataHome nor home, the data folder becomes the installation folder, so
    // settingsFile and installFile are one path.
    AppPaths p = ComputeAppPaths(env);
    EXPECT_EQ(p.dataFolder, p.installFolder);
    EXPECT_EQ(p.settingsFile, p.installFile) << "the two settings files coincide";

    // A base folder that cannot be made: a file stands where it would go.
    dir.write("blocked", "x");
    // A regular file named blocked means blocked/data can never be created, so ComputeAppPaths
    // falls back again; logFile is then built from installFolder.
    env.xdgDataHome = dir.file("blocked/data");
    p = ComputeAppPaths(env);
    EXPECT_EQ(p.dataFolder, p.installFolder);
    EXPECT_EQ(p.logFile, p.installFolder + "log.txt");
}

// An empty return means no problem. The computed folder is kept and given mode 0700, whatever mode
// the tmp parent has; a second call on the existing folder also succeeds.
TEST(TempFolder, MadePrivate) {
    TempDir dir;
    AppPaths p = ComputeAppPaths(EnvIn(dir));
    ::mkdir(dir.file("tmp").c_str(), 0777);
    EXPECT_EQ(SecureTempFolder(p, ::getuid()), "");
    EXPECT_EQ(p.tempFolder, dir.file("tmp/pelvane-" + std::to_string(::getuid()) + "/"));
    struct stat st {};
    ASSERT_EQ(::lstat(p.tempFolder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second start finds the folder it made and accepts it.
    EXPECT_EQ(SecureTempFolder(p, ::getuid()), "");
}

// Each case puts something unacceptable at tmp/pelvane-x. The returned message must contain the
// case's phrase, and p.tempFolder must be moved to a different real folder with mode 0700, with
// the preview paths rebuilt from it.
TEST(TempFolder, UnsafeFoldersAreRefused) {
    struct Case {
        const char* name;
        std::string problem;
    };
    const Case cases[] = {
        {"link", "symbolic link"},
        {"file", "not a folder"},
        {"open", "open to other users"},
        {"other user", "another user"},
    };
    for (const Case& c : cases) {
        // A fresh TempDir per case keeps one case's leftovers out of the next.
        TempDir dir;
        ::mkdir(dir.file("tmp").c_str(), 0777);
        std::string folder = dir.file("tmp/pelvane-x");
        std::string name = c.name;
        // Builds the case's bad entry: a symlink to a private folder, a plain file, or a folder
        // chmod'ed to 0777 after mkdir so the umask cannot narrow it. The fourth case is a correct
        // 0700 folder, refused only because of the uid asked for below.
        if (name == "link") {
            ::mkdir(dir.file("elsewhere").c_str(), 0700);
            ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), folder.c_str()), 0);
        } else if (name == "file") {
            dir.write("tmp/pelvane-x", "x");
        } else if (name == "open") {
            ::mkdir(folder.c_str(), 0700);
            ::chmod(folder.c_str(), 0777);
        } else {
            ::mkdir(folder.c_str(), 0700);
        }
        // "Another user": the folder is ours, so ask as if we were someone else.
        unsigned uid = name == "other user" ? static_cast<unsigned>(::getuid()) + 1 : static_cast<unsigned>(::getuid());
        // Only tempFolder is set, so the check that mainPreviewFolder follows the new tempFolder
        // shows the function fills it in itself.
        AppPaths p;
        p.tempFolder = folder + "/";
        std::string problem = SecureTempFolder(p, uid);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
        EXPECT_NE(p.tempFolder, folder + "/") << c.name;
        ASSERT_FALSE(p.tempFolder.empty()) << c.name;
        struct stat st {};
        // lstat rather than stat, so a symlink put in place of the folder would fail the S_ISDIR
        // check.
        ASSERT_EQ(::lstat(p.tempFolder.c_str(), &st), 0) << c.name;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
        EXPECT_EQ(p.mainPreviewFolder, p.tempFolder + "PelvaneMainPreview/");
        ::rmdir(p.tempFolder.c_str());
    }
}

// PrepareFolders creates both preview folders and the template folder of the installed AppPaths.
// Listings hold regular files only, sorted by name; copying overwrites and skips subfolders;
// clearing deletes files but leaves subfolders.
TEST(Folders, PrepareClearCopyAndList) {
    TempDir dir;
    AppPaths p = dir.makeAppPaths();
    SetAppPaths(p);
    PrepareFolders();
    EXPECT_TRUE(FolderExists(p.mainPreviewFolder));
    EXPECT_TRUE(FolderExists(p.wizardPreviewFolder));
    EXPECT_TRUE(FolderExists(p.templateFolder));

    TempDir::writeAt(p.mainPreviewFolder + "index.html", "<html></html>");
    TempDir::writeAt(p.mainPreviewFolder + "b.jpg", "jpeg");
    ::mkdir((p.mainPreviewFolder + "sub").c_str(), 0700);
    TempDir::writeAt(p.wizardPreviewFolder + "b.jpg", "old");

    std::vector<std::string> names;
    ListFolderFiles(p.mainPreviewFolder, names);
    // b.jpg comes before index.html, and the subfolder sub is absent.
    EXPECT_EQ(names, (std::vector<std::string>{"b.jpg", "index.html"})) << "folders are not listed";
    std::vector<std::string> paths;
    ListFolderFilePaths(p.mainPreviewFolder, paths);
    EXPECT_EQ(paths, (std::vector<std::string>{p.mainPreviewFolder + "b.jpg", p.mainPreviewFolder + "index.html"}));

    // The wizard's b.jpg held "old" and must now hold the main preview's "jpeg".
    CopyMainPreviewToWizard();
    EXPECT_EQ(TempDir::read(p.wizardPreviewFolder + "b.jpg"), "jpeg") << "copies overwrite";
    EXPECT_EQ(TempDir::read(p.wizardPreviewFolder + "index.html"), "<html></html>");
    EXPECT_FALSE(FolderExists(p.wizardPreviewFolder + "sub"));

    ClearMainPreview();
    // names still held two entries, so an empty result also shows ListFolderFiles replaces the
    // vector's contents instead of appending.
    ListFolderFiles(p.mainPreviewFolder, names);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(FolderExists(p.mainPreviewFolder + "sub")) << "a subfolder is left alone";
    ClearWizardPreview();
    ListFolderFiles(p.wizardPreviewFolder, names);
    EXPECT_TRUE(names.empty());

    // A folder that does not exist gives an empty list, not an error.
    ListFolderFiles(dir.file("no such folder"), names);
    EXPECT_TRUE(names.empty());
}

// FindTemplateFolder searches htmlTemplateRoot depth-first in name order and returns the first
// folder whose name matches exactly, with a trailing slash; a miss returns "/".
TEST(Folders, FindTemplateFolderSearchesDepthFirst) {
    TempDir dir;
    AppPaths p = dir.makeAppPaths();
    p.htmlTemplateRoot = dir.file("HTML TEMPLATE/");
    SetAppPaths(p);
    for (const char* f : {"HTML TEMPLATE/A/Shop/Sale", "HTML TEMPLATE/A/Other", "HTML TEMPLATE/Sale",
                          "HTML TEMPLATE/B/Plain"}) {
        std::string path = dir.file(f);
        // mkdir makes one level at a time, so each ancestor is created in turn, starting after the
        // TempDir path. For HTML TEMPLATE/A/Shop/Sale this makes HTML TEMPLATE, A and Shop, then
        // Sale itself on the next line.
        for (size_t pos = dir.path().size(); (pos = path.find('/', pos + 1)) != std::string::npos;)
            ::mkdir(path.substr(0, pos).c_str(), 0700);
        ::mkdir(path.c_str(), 0700);
    }
    // A regular file whose name is searched for below, to show that files never match.
    dir.write("HTML TEMPLATE/B/Notes", "a file, not a folder");

    // "A" comes before "Sale", and the search goes down into A first.
    EXPECT_EQ(FindTemplateFolder("Sale"), dir.file("HTML TEMPLATE/A/Shop/Sale/"));
    EXPECT_EQ(FindTemplateFolder("Plain"), dir.file("HTML TEMPLATE/B/Plain/"));
    // An intermediate folder matches too, and its path stops there.
    EXPECT_EQ(FindTemplateFolder("Shop"), dir.file("HTML TEMPLATE/A/Shop/"));
    // Misses: "/" alone.
    EXPECT_EQ(FindTemplateFolder("sale"), "/") << "the comparison is case-sensitive";
    EXPECT_EQ(FindTemplateFolder("Notes"), "/") << "files are not template folders";
    EXPECT_EQ(FindTemplateFolder("Nowhere"), "/");
    EXPECT_EQ(FindTemplateFolder(""), "/");
    // A root that does not exist makes every search miss.
    p.htmlTemplateRoot = dir.file("missing/");
    SetAppPaths(p);
    EXPECT_EQ(FindTemplateFolder("Sale"), "/");
}

TEST(Folders, ChangeFileExt) {
    // Only a dot in the last path component counts. /a.b/mail gets .ini appended, and mail.tar.gz
    // keeps .tar because only the last extension is replaced.
    EXPECT_EQ(ChangeFileExt("/a/b/mail.txt", ".pvd"), "/a/b/mail.pvd");
    EXPECT_EQ(ChangeFileExt("/a/b/mail", ".pvd"), "/a/b/mail.pvd");
    EXPECT_EQ(ChangeFileExt("/a.b/mail", ".ini"), "/a.b/mail.ini");
    EXPECT_EQ(ChangeFileExt("/a/b/mail.tar.gz", ".pvd"), "/a/b/mail.tar.pvd");
}

// Folder operations on a folder whose name on disk is Japanese (UTF-8) and
// whose CP932 text has 0x5C second bytes; the core names it by the CP932 text.
TEST(Folders, JapaneseFolderNames) {
    TempDir dir;
    const std::string folder = dir.path() + kTrickyFolderCp932 + "/";
    const std::string onDisk = dir.path() + kTrickyFolderUtf8 + "/";
    const std::string copyTo = dir.path() + kTrickyFolderCp932 + "2/";
    // CreateFolder is given the CP932 text and creates the folder under its UTF-8 name, as the
    // stat of onDisk confirms.
    ASSERT_TRUE(CreateFolder(folder));
    ASSERT_TRUE(CreateFolder(copyTo));
    struct stat st {};
    ASSERT_EQ(::stat(onDisk.c_str(), &st), 0) << "the folder bears its UTF-8 name on disk";
    EXPECT_TRUE(FolderExists(folder));
    EXPECT_FALSE(FolderExists(onDisk)) << "UTF-8 bytes are not the core's text of the name";

    // Files are written by their UTF-8 names straight to disk; the emoji name has no CP932 form.
    TempDir::writeAt(onDisk + kAnnaiUtf8, "pdf");
    TempDir::writeAt(onDisk + kEmojiNameUtf8, "emoji");
    TempDir::writeAt(onDisk + "a.txt", "a");
    EXPECT_TRUE(FileExists(folder + kAnnaiCp932));

    // Listings give CP932 names and leave out what CP932 cannot hold.
    std::vector<std::string> names;
    ListFolderFiles(folder, names);
    // Sorted CP932 names; the emoji file is left out of the listing but still present on disk.
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", kAnnaiCp932}));
    std::vector<std::string> paths;
    ListFolderFilePaths(folder, paths);
    EXPECT_EQ(paths, (std::vector<std::string>{folder + "a.txt", folder + kAnnaiCp932}));

    // A copy takes every file, whatever its name.
    CopyFolderFiles(folder, copyTo);
    const std::string copiedOnDisk = dir.path() + kTrickyFolderUtf8 + "2/";
    // The copy works on the disk names, so even the file a listing omits arrives.
    EXPECT_EQ(TempDir::read(copiedOnDisk + kAnnaiUtf8), "pdf");
    EXPECT_EQ(TempDir::read(copiedOnDisk + kEmojiNameUtf8), "emoji");

    // Emptying a folder removes every file, including the one no text can name.
    ClearFolder(folder);
    // stat returning -1 shows each file is gone.
    EXPECT_EQ(::stat((onDisk + kEmojiNameUtf8).c_str(), &st), -1);
    EXPECT_EQ(::stat((onDisk + kAnnaiUtf8).c_str(), &st), -1);
}

// FindTemplateFolderIn takes the root explicitly and compares CP932 forms of folder names. A
// folder whose name cannot be converted is skipped along with its subtree, so inner2 is never
// found.
TEST(Folders, FindTemplateFolderByItsJapaneseName) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "HTML TEMPLATE/" + kTrickyFolderUtf8 + "/inner");
    std::filesystem::create_directories(dir.path() + "HTML TEMPLATE/" + kEmojiNameUtf8 + "/inner2");
    EXPECT_EQ(FindTemplateFolderIn(dir.file("HTML TEMPLATE/"), kTrickyFolderCp932),
              dir.file("HTML TEMPLATE/") + kTrickyFolderCp932 + "/");
    EXPECT_EQ(FindTemplateFolderIn(dir.file("HTML TEMPLATE/"), "inner"),
              dir.file("HTML TEMPLATE/") + kTrickyFolderCp932 + "/inner/");
    // A folder CP932 cannot name is passed over, with what lies in it.
    EXPECT_EQ(FindTemplateFolderIn(dir.file("HTML TEMPLATE/"), "inner2"), "/");
}

TEST(Paths, JapaneseFoldersOfTheEnvironment) {
    TempDir dir;
    const std::string base = dir.path() + kTrickyFolderCp932 + "/";
    PathEnvironment env;
    env.exePath = base + "opt/pelvane";
    env.xdgDataHome = base + "data";
    env.tmpDir = base + "tmp";
    env.uid = static_cast<unsigned>(::getuid());
    AppPaths p = ComputeAppPaths(env);
    // Creates the tmp parent, by its CP932 text, before SecureTempFolder makes its folder inside
    // it.
    ASSERT_TRUE(CreateFolder(base + "tmp/"));
    EXPECT_EQ(p.dataFolder, base + "data/PelvanePersonal/");
    struct stat st {};
    // ComputeAppPaths created AddrBook under the UTF-8 form of the CP932 base.
    EXPECT_EQ(::stat((dir.path() + kTrickyFolderUtf8 + "/data/PelvanePersonal/AddrBook").c_str(), &st), 0)
        << "made under its UTF-8 name";
    EXPECT_EQ(SecureTempFolder(p, env.uid), "");
    EXPECT_EQ(p.tempFolder, base + "tmp/pelvane-" + std::to_string(env.uid) + "/");
    ASSERT_EQ(
        ::lstat((dir.path() + kTrickyFolderUtf8 + "/tmp/pelvane-" + std::to_string(env.uid)).c_str(), &st),
        0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

namespace {

// Sets environment variables for one test and puts the old values back.
class EnvironmentOverride {
public:
    // Records the previous value before overwriting it, with nullopt when the variable was unset,
    // so the destructor knows whether to restore or unset.
    void Set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        ::setenv(name, value.c_str(), 1);
    }
    // Restores in reverse order, so if one name was set twice, its original value is written last
    // and wins.
    ~EnvironmentOverride() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first, it->second->c_str(), 1);
            else
                ::unsetenv(it->first);
        }
    }

private:
    // Names are kept as the pointers given to Set, so each must outlive this object; the tests
    // pass string literals.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace

// CurrentPathEnvironment reads HOME, XDG_DATA_HOME and TMPDIR and converts them to CP932. A value
// that cannot be converted leaves its field empty, and problem names both the variable and the
// folder.
TEST(Paths, EnvironmentFoldersAreTakenAsCp932Texts) {
    TempDir dir;
    EnvironmentOverride env;
    env.Set("HOME", dir.path() + kTrickyFolderUtf8);
    env.Set("XDG_DATA_HOME", dir.path() + kEmojiNameUtf8);
    env.Set("TMPDIR", "/tmp");
    PathEnvironment e = CurrentPathEnvironment();
    EXPECT_EQ(e.home, dir.path() + kTrickyFolderCp932);
    EXPECT_EQ(e.tmpDir, "/tmp");
    // A folder CP932 cannot name is not used, and the user is told which.
    EXPECT_EQ(e.xdgDataHome, "");
    EXPECT_NE(e.problem.find("$XDG_DATA_HOME"), std::string::npos) << e.problem;
    EXPECT_NE(e.problem.find(dir.path() + "\x88\xC4\x93\xE0?.pdf"), std::string::npos) << e.problem;
    // This test program's own folder is plain ASCII.
    EXPECT_FALSE(e.exePath.empty());
}

namespace {

// The id of a process that has ended: a child that exits at once, reaped.
long EndedPid() {
    // The child exits at once and waitpid reaps it, so the returned id no longer belongs to a
    // running or zombie process.
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

}  // namespace

// What killed writers left beside a file goes; what a running process, another
// file or another user owns stays.
TEST(Leftovers, StaleTempFilesOfAFile) {
    // RemoveStaleTempFiles(doc) removes regular files named doc.pvd.tmp-<pid> or
    // doc.pvd.tmp-<pid>-<digits> when that pid has ended. A live pid, a non-numeric or extended
    // suffix, an empty pid, another base name, a folder or another owner keeps the entry.
    TempDir dir;
    const std::string dead = std::to_string(EndedPid());
    const std::string alive = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {"doc.pvd.tmp-" + dead + "-0", true},
        {"doc.pvd.tmp-" + dead + "-17", true},
        {"doc.pvd.tmp-" + dead, true},  // the settings writer's form
        {"doc.pvd.tmp-" + alive + "-0", false},
        {"doc.pvd.tmp-" + dead + "-x", false},
        {"doc.pvd.tmp-" + dead + "-0.bak", false},
        {"doc.pvd.tmp-", false},
        {"other.pvd.tmp-" + dead + "-0", false},
        {"xdoc.pvd.tmp-" + dead + "-0", false},
    };
    const std::string doc = dir.write("doc.pvd", "document");
    for (const Case& c : cases) dir.write(c.name, "a whole copy");
    // A folder of that name is no leftover of a save.
    const std::string folder = dir.file("doc.pvd.tmp-" + dead + "-5");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // Another user's file stays (only root can make one here).
    const std::string foreign = dir.write("doc.pvd.tmp-" + dead + "-9", "theirs");
    // chown to 65534 succeeds only for root. As root the file belongs to someone else and must
    // stay; otherwise it is ours with a dead pid and must go, hence the expectation
    // FileExists(foreign) == asRoot.
    const bool asRoot = ::geteuid() == 0 && ::chown(foreign.c_str(), 65534, 65534) == 0;

    RemoveStaleTempFiles(doc);
    // removed is true exactly when the file no longer exists.
    for (const Case& c : cases) EXPECT_EQ(!FileExists(dir.file(c.name)), c.removed) << c.name;
    EXPECT_TRUE(FolderExists(folder + "/"));
    EXPECT_EQ(FileExists(foreign), asRoot);
    // The document itself is never touched.
    EXPECT_EQ(TempDir::read(doc), "document");
}

// RemoveStaleWorkFolders deletes, with their contents, folders under the given parent named
// prefix, dead pid, dash and a suffix, and owned by the given uid. A live pid, no pid, another
// prefix or a symlink keeps the entry.
TEST(Leftovers, StaleWorkFolders) {
    TempDir dir;
    const std::string dead = std::to_string(EndedPid());
    const std::string alive = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {"pelvane-send-" + dead + "-a1B2c3", true},
        {"pelvane-send-" + alive + "-a1B2c3", false},
        {"pelvane-send-abcdef", false},  // no process id: cannot be told from a running one
        {"pelvane-other-" + dead + "-a1B2c3", false},
    };
    for (const Case& c : cases) dir.write(c.name + "/PelvaneMainPreview/index.html", "page");
    // A link to another folder is not followed.
    const std::string target = dir.write("elsewhere/keep.txt", "kept");
    const std::string link = dir.file("pelvane-send-" + dead + "-link00");
    ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), link.c_str()), 0);

    RemoveStaleWorkFolders(dir.path(), "pelvane-send-", static_cast<unsigned>(::geteuid()));
    for (const Case& c : cases) EXPECT_EQ(!FolderExists(dir.file(c.name) + "/"), c.removed) << c.name;
    // The link's target and the link itself both survive, so the link was neither followed nor
    // removed.
    EXPECT_TRUE(FileExists(target));
    struct stat st {};
    EXPECT_EQ(::lstat(link.c_str(), &st), 0);

    // Folders of another user stay.
    const std::string theirs = "pelvane-send-" + dead + "-zzzzzz";
    dir.write(theirs + "/x", "x");
    // Passing euid + 1 makes every folder here count as another user's, so even a dead pid's
    // folder stays.
    RemoveStaleWorkFolders(dir.path(), "pelvane-send-", static_cast<unsigned>(::geteuid()) + 1);
    EXPECT_TRUE(FolderExists(dir.file(theirs) + "/"));
}
