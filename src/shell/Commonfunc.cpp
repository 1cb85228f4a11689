/*
 * Works out where the program keeps its files and handles them on disk. The core holds paths as
 * CP932 text and turns them into file-system names through FsName only at each system call.
 * CurrentPathEnvironment gathers the executable path and environment folders. ComputeAppPaths
 * turns these into AppPaths. SecureTempFolder checks or replaces the temporary folder. SetAppPaths
 * stores the result for Paths(), which the folder helpers below read, so SetAppPaths must run
 * before PrepareFolders and the preview helpers. The file also removes leftovers of processes that
 * have ended and reads whole files.
 */
#include "shell/Commonfunc.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>

#include "shell/Codec.h"

namespace {

// A folder of the environment as CP932 text. A name that CP932 cannot hold
// is left empty (as if the variable were not set) and reported in `problem`.
std::string EnvFolder(const char* name, std::string& problem) {
    // An unset variable gives an empty folder without any problem text; a name that fails
    // conversion leaves `path` empty, because PathFromFsName clears it.
    const char* v = std::getenv(name);
    if (!v) return std::string();
    std::string path;
    if (!PathFromFsName(v, path)) {
        problem += "The folder " + FsNameForMessage(v) + " ($" + name +
                   ") has characters in its name that cannot be used here, and is not used. ";
    }
    return path;
}

std::string WithSlash(std::string folder) {
    // An empty folder becomes "/", and "a/b" becomes "a/b/".
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // "a/b/c.ini" gives "a/b/"; a bare name gives "./".
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates every missing level of `folder`.
bool CreateFolderTree(const std::string& folder) {
    std::string f = FsName(WithSlash(folder));
    if (f.empty()) return false;
    // The search starts at 1, so the leading "/" of an absolute path is not tried as an empty
    // name; for "/a/b/" the loop makes "/a" and then "/a/b". EEXIST is accepted, and the final
    // check confirms that a folder is there.
    for (size_t pos = 1; (pos = f.find('/', pos)) != std::string::npos; ++pos) {
        std::string part = f.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return FolderExists(folder);
}

struct DirEntry {
    std::string fsName;  // the name on disk
    std::string name;    // its CP932 text; empty when CP932 cannot hold it
    bool isFolder;
};

// Entries of `folder` other than "." and "..", sorted by name so that every
// listing is the same from run to run.
std::vector<DirEntry> ReadFolder(const std::string& folder) {
    std::vector<DirEntry> entries;
    const std::string fsFolder = FsName(WithSlash(folder));
    if (fsFolder.empty()) return entries;
    DIR* d = ::opendir(fsFolder.c_str());
    if (!d) return entries;
    while (dirent* e = ::readdir(d)) {
        std::string fsName = e->d_name;
        if (fsName == "." || fsName == "..") continue;
        struct stat st {};
        // lstat does not follow links, so a link to a folder counts as a file here.
        bool isFolder = ::lstat((fsFolder + fsName).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        std::string name;
        PathFromFsName(fsName, name);
        entries.push_back({fsName, name, isFolder});
    }
    ::closedir(d);
    // Entries are sorted by their bytes on disk, so the order does not depend on readdir.
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.fsName < b.fsName; });
    return entries;
}

// Copies the file `from` to `to` (file-system names).
bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    // Streams the whole input; the result is the state of the output stream after the copy.
    out << in.rdbuf();
    return static_cast<bool>(out);
}

std::mutex gPathsMutex;
AppPaths gPaths;

}  // namespace

PathEnvironment CurrentPathEnvironment() {
    PathEnvironment env;
    char buf[PATH_MAX + 1];
    // readlink adds no terminating zero, so only the `n` bytes it returns are used.
    ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n > 0) {
        std::string_view exe(buf, static_cast<size_t>(n));
        if (!PathFromFsName(exe, env.exePath)) {
            env.problem += "The program's folder " + FsNameForMessage(FolderOf(std::string(exe))) +
                           " has characters in its name that cannot be used here: the HTML templates, "
                           "the manual and the default field names cannot be found. ";
        }
    }
    env.xdgDataHome = EnvFolder("XDG_DATA_HOME", env.problem);
    env.home = EnvFolder("HOME", env.problem);
    env.xdgRuntimeDir = EnvFolder("XDG_RUNTIME_DIR", env.problem);
    env.tmpDir = EnvFolder("TMPDIR", env.problem);
    env.uid = static_cast<unsigned>(::getuid());
    return env;
}

AppPaths ComputeAppPaths(const PathEnvironment& env) {
    AppPaths p;
    // Without the executable's path there is no installation folder; the
    // paths in it stay empty rather than relative to the working folder.
    if (!env.exePath.empty()) {
        // The ".ini" beside the executable: "/opt/x/app" gives "/opt/x/app.ini".
        p.installFolder = FolderOf(env.exePath);
        p.installFile = ChangeFileExt(env.exePath, ".ini");
        p.htmlTemplateRoot = p.installFolder + "HTML TEMPLATE/";
        p.manual = p.installFolder + "Pelvane Instructions.html";
    }

    // The per-user base folder is made when missing, as the desktop's own
    // data folder would be; without one the installation folder serves.
    std::string base;
    // Only absolute folders are used; a relative XDG_DATA_HOME or HOME is ignored.
    if (!env.xdgDataHome.empty() && env.xdgDataHome[0] == '/') base = env.xdgDataHome;
    else if (!env.home.empty() && env.home[0] == '/') base = WithSlash(env.home) + ".local/share";
    std::string data;
    if (!base.empty() && CreateFolderTree(base)) {
        data = WithSlash(base) + "PelvanePersonal/";
        CreateFolder(data);
        // When the per-user folder cannot be made, `data` is cleared and the installation folder
        // is used instead.
        if (!FolderExists(data)) data.clear();
    }
    // When both folders are empty, every data path below stays empty.
    p.dataFolder = data.empty() ? p.installFolder : data;
    if (!p.dataFolder.empty()) {
        p.addrBookFolder = p.dataFolder + "AddrBook/";
        CreateFolder(p.addrBookFolder);
        p.templateFolder = p.dataFolder + "Template/";
        p.logFile = p.dataFolder + "log.txt";
        // Named after the executable: "/opt/x/app" gives "app.ini" in the data folder.
        p.settingsFile =
            p.dataFolder + (env.exePath.empty() ? std::string("pelvane.ini")
                                                : ChangeFileExt(FileNameOf(env.exePath), ".ini"));
    }

    if (!env.xdgRuntimeDir.empty() && env.xdgRuntimeDir[0] == '/') {
        p.tempFolder = WithSlash(env.xdgRuntimeDir) + "pelvane/";
    } else {
        std::string tmp = (!env.tmpDir.empty() && env.tmpDir[0] == '/') ? env.tmpDir : std::string("/tmp");
        // With no runtime folder, no TMPDIR and uid 1000, this gives "/tmp/pelvane-1000/"; the uid
        // keeps the folders of different users apart.
        p.tempFolder = WithSlash(tmp) + "pelvane-" + std::to_string(env.uid) + "/";
    }
    p.mainPreviewFolder = p.tempFolder + "PelvaneMainPreview/";
    p.wizardPreviewFolder = p.tempFolder + "PelvaneWizardPreview/";
    return p;
}

std::string MakePrivateTempFolder(const std::string& folder, unsigned uid, std::string& problem) {
    problem.clear();
    std::string f = WithSlash(folder);
    // The path without its final slash, for mkdir and lstat.
    std::string bare = FsName(f.substr(0, f.size() - 1));
    // An existing entry is accepted here; the checks below decide whether it can be used.
    if (bare.empty() || (::mkdir(bare.c_str(), 0700) != 0 && errno != EEXIST)) {
        problem = "The temporary folder " + f + " cannot be created.";
    } else {
        struct stat st {};
        // lstat reports a symbolic link as the link itself rather than its target.
        if (::lstat(bare.c_str(), &st) != 0) {
            problem = "The temporary folder " + f + " cannot be read.";
        } else if (S_ISLNK(st.st_mode)) {
            problem = "The temporary folder " + f + " is a symbolic link.";
        } else if (!S_ISDIR(st.st_mode)) {
            problem = "The temporary folder " + f + " is not a folder.";
        } else if (st.st_uid != uid) {
            problem = "The temporary folder " + f + " belongs to another user.";
        } else if ((st.st_mode & 077) != 0) {
            problem = "The temporary folder " + f + " is open to other users.";
        }
    }
    if (problem.empty()) return f;

    // Fall back to a fresh folder that nobody else can have prepared.
    std::string parent = FolderOf(f.substr(0, f.size() - 1));
    for (const std::string& dir : {parent, std::string("/tmp/")}) {
        std::string templ = FsName(dir);
        if (templ.empty()) continue;
        // mkdtemp replaces "XXXXXX" with a fresh suffix and creates the folder with mode 0700.
        templ += "pelvane-" + std::to_string(uid) + "-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        // The name made is the (CP932-safe) parent and ASCII letters.
        std::string made;
        if (::mkdtemp(buf.data()) && PathFromFsName(buf.data(), made)) return WithSlash(made);
    }
    // Empty when neither place gives a folder.
    return std::string();
}

std::string SecureTempFolder(AppPaths& paths, unsigned uid) {
    std::string problem;
    // The problem text is returned even when a fallback folder was made, so the caller can report
    // why the usual folder was not used.
    paths.tempFolder = MakePrivateTempFolder(paths.tempFolder, uid, problem);
    if (paths.tempFolder.empty()) {
        // Without a temporary folder, both preview paths are cleared, not left pointing under an
        // unusable folder.
        paths.mainPreviewFolder.clear();
        paths.wizardPreviewFolder.clear();
    } else {
        paths.mainPreviewFolder = paths.tempFolder + "PelvaneMainPreview/";
        paths.wizardPreviewFolder = paths.tempFolder + "PelvaneWizardPreview/";
    }
    return problem;
}

const AppPaths& Paths() {
    // The lock covers only the access itself; the reference stays valid because gPaths is never
    // replaced, only assigned.
    std::lock_guard lock(gPathsMutex);
    return gPaths;
}

void SetAppPaths(const AppPaths& paths) {
    std::lock_guard lock(gPathsMutex);
    gPaths = paths;
}

bool CreateFolder(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    if (f.empty()) return false;
    std::string fs = FsName(f);
    if (!fs.empty()) ::mkdir(fs.c_str(), 0700);
    return FolderExists(f);
}

bool FolderExists(const std::string& folder) {
    struct stat st {};
    std::string fs = FsName(folder);
    // stat follows links, so a link to a folder counts as a folder.
    return !fs.empty() && ::stat(fs.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    std::string fs = FsName(path);
    return !fs.empty() && ::stat(fs.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "a.d/file" with ".ini" gives
    // "a.d/file.ini", while "x.txt" gives "x.ini".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
    return path.substr(0, dot) + ext;
}

void PrepareFolders() {
    const AppPaths& p = Paths();
    // The preview folders are made only when a temporary folder exists; the template folder is
    // always tried.
    if (!p.tempFolder.empty()) {
        CreateFolder(p.mainPreviewFolder);
        CreateFolder(p.wizardPreviewFolder);
    }
    CreateFolder(p.templateFolder);
}

void ClearFolder(const std::string& folder) {
    if (folder.empty()) return;
    const std::string fsFolder = FsName(WithSlash(folder));
    // By the names on disk: a file whose name CP932 cannot hold goes too.
    for (const DirEntry& e : ReadFolder(folder)) {
        if (!e.isFolder) ::unlink((fsFolder + e.fsName).c_str());
    }
}

void ClearMainPreview() { ClearFolder(Paths().mainPreviewFolder); }
void ClearWizardPreview() { ClearFolder(Paths().wizardPreviewFolder); }

void CopyFolderFiles(const std::string& from, const std::string& to) {
    const std::string fsFrom = FsName(WithSlash(from));
    const std::string fsTo = FsName(WithSlash(to));
    if (fsTo.empty()) return;
    for (const DirEntry& e : ReadFolder(from)) {
        if (!e.isFolder) CopyFile(fsFrom + e.fsName, fsTo + e.fsName);
    }
}

void CopyMainPreviewToWizard() { CopyFolderFiles(Paths().mainPreviewFolder, Paths().wizardPreviewFolder); }

void ListFolderFiles(const std::string& folder, std::vector<std::string>& list) {
    list.clear();
    for (const DirEntry& e : ReadFolder(folder)) {
        // Names that CP932 cannot hold are left out of the list.
        if (!e.isFolder && !e.name.empty()) list.push_back(e.name);
    }
}

void ListFolderFilePaths(const std::string& folder, std::vector<std::string>& list) {
    list.clear();
    for (const DirEntry& e : ReadFolder(folder)) {
        if (!e.isFolder && !e.name.empty()) list.push_back(WithSlash(folder) + e.name);
    }
}

// Searches depth first in sorted order. A folder's own name is compared before its subfolders are
// searched, so the first match in that order wins. "/" marks not found.
std::string FindTemplateFolderIn(const std::string& root, const std::string& name) {
    for (const DirEntry& e : ReadFolder(root)) {
        if (!e.isFolder || e.name.empty()) continue;
        std::string path = WithSlash(root) + e.name + "/";
        if (e.name == name) return path;
        std::string found = FindTemplateFolderIn(path, name);
        if (found != "/") return found;
    }
    return "/";
}

std::string FindTemplateFolder(const std::string& name) { return FindTemplateFolderIn(Paths().htmlTemplateRoot, name); }

namespace {

// The process id at the start of `text` when it is all digits up to the end
// or up to a "-"; 0 otherwise. `rest` receives what follows the digits.
long LeadingPid(std::string_view text, std::string_view& rest) {
    std::size_t n = 0;
    long pid = 0;
    while (n < text.size() && n < 9 && text[n] >= '0' && text[n] <= '9') pid = pid * 10 + (text[n++] - '0');
    if (n == 0 || (n < text.size() && text[n] != '-')) return 0;
    rest = text.substr(n);
    return pid;
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Calls `each(name)` for every entry of the folder with file-system name `fsFolder`.
template <typename F>
void ForEachEntry(const std::string& fsFolder, F each) {
    DIR* dir = ::opendir(fsFolder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
    ::closedir(dir);
    for (const std::string& name : names) each(name);
}

}  // namespace

bool ProcessHasEnded(long pid) {
    // Values outside the positive int range are never treated as ended processes.
    if (pid <= 0 || pid > INT_MAX) return false;
    // Signal 0 only tests whether the process exists. Only ESRCH counts as ended, so a process
    // owned by someone else (EPERM) counts as running.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void RemoveStaleTempFiles(const std::string& path) {
    const std::string fs = FsName(path);
    if (fs.empty()) return;
    const std::size_t slash = fs.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : fs.substr(0, slash + 1);
    // The names that a write of "settings.ini" leaves begin with "settings.ini.tmp-"; accepted
    // shapes are "settings.ini.tmp-4242" and "settings.ini.tmp-4242-7".
    const std::string prefix = fs.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp-";
    ForEachEntry(folder, [&](const std::string& name) {
        if (name.compare(0, prefix.size(), prefix) != 0) return;
        std::string_view rest;
        const long pid = LeadingPid(std::string_view(name).substr(prefix.size()), rest);
        if (pid == 0 || !(rest.empty() || (rest[0] == '-' && AllDigits(rest.substr(1))))) return;
        // With no slash in `path`, the bare name refers to the current folder.
        const std::string full = (slash == std::string::npos ? std::string() : folder) + name;
        struct stat st {};
        // Only regular files owned by the effective user are removed.
        if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
        if (ProcessHasEnded(pid)) ::unlink(full.c_str());
    });
}

void RemoveStaleWorkFolders(const std::string& parent, const std::string& prefix, unsigned uid) {
    std::string fs = FsName(parent);
    if (fs.empty()) return;
    if (fs.back() != '/') fs += '/';
    ForEachEntry(fs, [&](const std::string& name) {
        if (name.compare(0, prefix.size(), prefix) != 0) return;
        std::string_view rest;
        const long pid = LeadingPid(std::string_view(name).substr(prefix.size()), rest);
        // At least two characters must follow the digits, such as "-x".
        if (pid == 0 || rest.size() < 2) return;
        struct stat st {};
        // Only real folders (not links) owned by `uid` are removed.
        if (::lstat((fs + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) return;
        if (!ProcessHasEnded(pid)) return;
        std::error_code ec;
        // The error_code overload reports failures in `ec` instead of throwing.
        std::filesystem::remove_all(fs + name, ec);
    });
}

bool ReadWholeFile(const std::string& path, std::string& data) {
    const std::string fs = FsName(path);
    if (fs.empty()) return false;
    // O_NONBLOCK keeps the open from waiting on a FIFO; fstat then rejects anything that is not a
    // regular file.
    int fd = ::open(fs.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    std::string out;
    char buf[65536];
    bool ok = true;
    try {
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) {
                // A read interrupted by a signal is retried.
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            if (n == 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    ::close(fd);
    // On failure, `data` keeps what it held before.
    if (ok) data = std::move(out);
    return ok;
}
