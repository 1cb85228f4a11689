#include "shell/DocumentType.h"

#include <sys/stat.h>

#include "shell/Codec.h"
#include "shell/IniFile.h"

namespace {

bool MakeTree(const std::string& folder) {
    const std::string fs = FsName(folder);
    if (fs.empty()) return false;
    for (size_t pos = 1; (pos = fs.find('/', pos)) != std::string::npos; ++pos) {
        ::mkdir(fs.substr(0, pos).c_str(), 0755);
    }
    struct stat st {};
    return ::stat(fs.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes a path as the program of a desktop entry's Exec key: as it is
// when no character of it is reserved, quoted otherwise. (Some launchers,
// xdg-open among them, take the key's first word literally, quotes and all.)
std::string DesktopQuote(const std::string& path) {
    if (path.find_first_of(" \t\n\"'\\><~|&;$*?#()`%=") == std::string::npos) return path;
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

}  // namespace

bool RegisterDocumentType(const std::string& exePath, const std::string& xdgDataHome, const std::string& home) {
    std::string base;
    if (!xdgDataHome.empty() && xdgDataHome[0] == '/') base = xdgDataHome;
    else if (!home.empty() && home[0] == '/') base = home + "/.local/share";
    if (base.empty() || exePath.empty()) return false;
    if (base.back() != '/') base += '/';

    // A desktop entry is UTF-8 text, and its Exec names the file on disk.
    const std::string exec = FsName(exePath);
    const std::string mime =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-pelvane-data\">\n"
        "    <comment>Pelvane Personal mail document</comment>\n"
        "    <glob pattern=\"*.pvd\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    const std::string desktop =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Pelvane Personal\n"
        "Comment=Personalised bulk mail\n"
        "Comment[ja]="
        "\xE5\xB7\xAE\xE3\x81\x97\xE8\xBE\xBC\xE3\x81\xBF\xE3\x83\xA1\xE3\x83\xBC\xE3\x83\xAB\xE3\x81\xAE\xE4"
        "\xB8\x80\xE6\x96\x89\xE9\x80\x81\xE4\xBF\xA1\n"
        "Exec=" +
        DesktopQuote(exec) +
        " %f\n"
        "Icon=pelvane-personal\n"
        "MimeType=application/x-pelvane-data;\n"
        "Terminal=false\n"
        "Categories=Office;Email;\n";

    bool ok = MakeTree(base + "mime/packages/") &&
              WriteFileAtomically(base + "mime/packages/pelvane-personal.xml", mime);
    ok = MakeTree(base + "applications/") &&
         WriteFileAtomically(base + "applications/pelvane-personal.desktop", desktop) && ok;
    return ok;
}
