#include "shell/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <vector>

#include "shell/Codec.h"

namespace {

// The file as a list of lines, each kept byte for byte with its own line end,
// so that a write changes the one line it sets and nothing else. A line is
// a section header when it starts with "[" (after blanks); the name runs to
// the "]" or, for a header that lacks it, to the end of the line. A line
// holding "=" outside a comment is a key; any other line is carried along
// untouched. Every step is linear in the size of the file, whatever it holds.
struct IniText {
    std::vector<std::string> lines;  // with their line ends
};

// The bytes of a regular file; false for a folder, a missing or unreadable file.
bool ReadFileBytes(const std::string& path, std::string& data) {
    const std::string fs = FsName(path);
    if (fs.empty()) return false;
    int fd = ::open(fs.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buf[65536];
    while (ok) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

// `readable` (when given) is false when the file is there but cannot be
// read: a write must not replace what it could not see.
IniText Load(const std::string& path, bool* readable = nullptr) {
    IniText ini;
    std::string data;
    if (readable) *readable = true;
    if (!ReadFileBytes(path, data)) {
        struct stat st {};
        const std::string fs = FsName(path);
        if (readable) *readable = !fs.empty() && ::lstat(fs.c_str(), &st) != 0 && errno == ENOENT;
        return ini;
    }
    size_t pos = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        size_t end = nl == std::string::npos ? data.size() : nl + 1;
        ini.lines.push_back(data.substr(pos, end - pos));
        pos = end;
    }
    return ini;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The line without its line end (and without a byte order mark on the first line).
std::string Content(const std::string& line, bool first) {
    size_t n = line.size();
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    size_t b = 0;
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) b = 3;
    return line.substr(b, n > b ? n - b : 0);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// What one line is: a header (with its name), a key (name and value), or other.
enum class LineKind { Header, Key, Other };

LineKind Classify(const std::string& line, bool first, std::string& name, std::string& value) {
    std::string c = Trim(Content(line, first));
    if (c.empty() || c[0] == ';' || c[0] == '#') return LineKind::Other;
    if (c[0] == '[') {
        size_t close = c.find(']');
        name = Trim(c.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return LineKind::Header;
    }
    size_t eq = c.find('=');
    if (eq == std::string::npos) return LineKind::Other;
    name = Trim(c.substr(0, eq));
    // A value ends at a CR or NUL inside the line, where the writer ends it.
    const std::string raw = c.substr(eq + 1);
    value = Trim(raw.substr(0, raw.find_first_of(std::string("\r\0", 2))));
    return name.empty() ? LineKind::Other : LineKind::Key;
}

// Index of the line holding `key` in `section` (the first one, when the file
// names it twice), or -1; `sectionEnd` receives the index after the last key
// line of the first matching section (or -1 when there is no such section).
long Find(const IniText& ini, const std::string& section, const std::string& key, std::string* value,
          long* sectionEnd) {
    bool inSection = false;
    long found = -1;
    if (sectionEnd) *sectionEnd = -1;
    bool sectionSeen = false;
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        std::string name, v;
        LineKind kind = Classify(ini.lines[i], i == 0, name, v);
        if (kind == LineKind::Header) {
            if (inSection) sectionSeen = true;  // only the first matching section grows
            inSection = SameName(name, section);
            if (inSection && !sectionSeen && sectionEnd && *sectionEnd < 0)
                *sectionEnd = static_cast<long>(i) + 1;
        } else if (kind == LineKind::Key && inSection) {
            if (found < 0 && SameName(name, key)) {
                found = static_cast<long>(i);
                if (value) *value = v;
            }
            if (!sectionSeen && sectionEnd) *sectionEnd = static_cast<long>(i) + 1;
        }
    }
    return found;
}

bool ReadValue(const std::string& path, const std::string& section, const std::string& key,
               std::string& value) {
    IniText ini = Load(path);
    return Find(ini, section, key, &value, nullptr) >= 0;
}

}  // namespace

bool ParseInteger(const std::string& text, int& value) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return false;
    size_t e = text.find_last_not_of(" \t");
    std::string s = text.substr(b, e - b + 1);
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

std::string IniReadString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& def) {
    std::string v;
    return ReadValue(path, section, key, v) ? v : def;
}

int IniReadInteger(const std::string& path, const std::string& section, const std::string& key, int def) {
    std::string v;
    int value = def;
    if (ReadValue(path, section, key, v) && ParseInteger(v, value)) return value;
    return def;
}

bool IniReadBool(const std::string& path, const std::string& section, const std::string& key, bool def) {
    return IniReadInteger(path, section, key, def ? 1 : 0) != 0;
}

namespace {

// Whether a line "key=..." under "[section]" reads back as this section and
// key. A name the file cannot hold so (an empty or "=" holding key, blanks
// around a name, a line break, a "]" in the section, a key that reads as a
// comment or a header) would be written anew, as another line, by every write.
bool WritableNames(const std::string& section, const std::string& key) {
    const std::string breaks("\r\n\0", 3);
    if (section.find_first_of(breaks) != std::string::npos || key.find_first_of(breaks) != std::string::npos)
        return false;
    if (Trim(section) != section || Trim(key) != key) return false;
    if (section.find(']') != std::string::npos) return false;
    return !key.empty() && key.find('=') == std::string::npos && key[0] != ';' && key[0] != '#' &&
           key[0] != '[';
}

}  // namespace

bool IniWriteString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value) {
    if (!WritableNames(section, key)) return false;
    bool readable = true;
    IniText ini = Load(path, &readable);
    if (!readable) return false;
    // A value cannot span lines in this format; a line break would start a
    // new key, so it is cut there.
    const std::string oneLine = value.substr(0, value.find_first_of(std::string("\r\n\0", 3)));
    const std::string line = key + "=" + oneLine + "\r\n";
    long sectionEnd = -1;
    long at = Find(ini, section, key, nullptr, &sectionEnd);
    if (at >= 0) {
        ini.lines[static_cast<size_t>(at)] = line;
    } else if (sectionEnd >= 0) {
        // The line before may be the last of a file without a final line end.
        std::string& before = ini.lines[static_cast<size_t>(sectionEnd - 1)];
        if (before.empty() || before.back() != '\n') before += "\r\n";
        ini.lines.insert(ini.lines.begin() + sectionEnd, line);
    } else {
        if (!ini.lines.empty() && ini.lines.back().back() != '\n') ini.lines.back() += "\r\n";
        ini.lines.push_back("[" + section + "]\r\n");
        ini.lines.push_back(line);
    }
    std::string text;
    for (const std::string& l : ini.lines) text += l;
    return WriteFileAtomically(path, text);
}

bool IniWriteInteger(const std::string& path, const std::string& section, const std::string& key, int value) {
    return IniWriteString(path, section, key, std::to_string(value));
}

bool IniWriteBool(const std::string& path, const std::string& section, const std::string& key, bool value) {
    return IniWriteString(path, section, key, value ? "1" : "0");
}

bool WriteFileAtomically(const std::string& path, const std::string& data) {
    const std::string fs = FsName(path);
    if (fs.empty()) return false;
    std::string tmp = fs + ".tmp-" + std::to_string(getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // Keep the permissions of the file being replaced.
    struct stat st {};
    if (::stat(fs.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    const char* p = data.data();
    size_t left = data.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), fs.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}
