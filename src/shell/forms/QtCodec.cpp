/*
 * Converts between the CP932 byte strings of the core and QString: plain text through the codec's
 * UTF-8 helpers, file paths through Qt's local file-name encoding, and edit positions between
 * CP932 bytes and UTF-16 units. A path the codec cannot hold is refused, with one message listing
 * every refused name. Position mapping walks the text one character at a time, using a width
 * cached per character.
 */
#include "shell/forms/QtCodec.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <algorithm>

#include "shell/Codec.h"
#include "shell/StringTable.h"
#include "shell/UiServices.h"

QString FromCp932(const std::string& cp932) { return QString::fromStdString(Cp932ToUtf8(cp932)); }

std::string ToCp932(const QString& text, bool* lossy) { return Utf8ToCp932(text.toStdString(), lossy); }

QString FromNativePath(const std::string& path) { return FromCp932(path); }

std::string ToNativePath(const QString& path, bool* lossy) {
    std::string cp932;
    bool held = PathFromFsName(QFile::encodeName(path).toStdString(), cp932);
    if (lossy) *lossy = !held;
    return cp932;
}

bool PathFromUser(const QString& path, std::string& cp932) {
    bool lossy = false;
    cp932 = ToNativePath(path, &lossy);
    if (!lossy) return true;
    ShowRefusedFileNames({path});
    return false;
}

void ShowRefusedFileNames(const QStringList& names) {
    if (names.isEmpty()) return;
    std::string list;
    for (const QString& name : names) {
        if (!list.empty()) list += "\r\n";
        list += FsNameForMessage(QFile::encodeName(name).toStdString());
    }
    std::string text = LoadStr(2094);
    // Only the first "%s" of the message text is replaced, with one name per line.
    std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, list);
    ShowInfoMessage(LoadStr(2093), text);
}

QString Str(int id) { return QString::fromUtf8(LoadStrUtf8(id)); }

namespace {

// CP932 byte width of one character (a surrogate pair counts as one): 1 or
// 2, or 0 for a character that CP932 cannot hold. Widths are looked up once
// per distinct character.
int Cp932Width(const QString& text, int i, int* units) {
    char16_t c = text[i].unicode();
    *units = 1;
    // ASCII and half-width katakana are one byte without a lookup. Other characters are converted
    // once, and their width is kept in a function-static hash.
    if (c < 0x80) return 1;
    if (QChar::isHighSurrogate(c) && i + 1 < text.size()) {
        *units = 2;
        return 0;
    }
    if (c >= 0xFF61 && c <= 0xFF9F) return 1;  // half-width katakana
    static QHash<char16_t, int> cache;
    auto it = cache.find(c);
    if (it != cache.end()) return *it;
    int width = static_cast<int>(ToCp932(QString(QChar(c))).size());
    cache.insert(c, width);
    return width;
}

}  // namespace

int BytePosToCharPos(const QString& text, int bytePos) {
    int bytes = 0;
    int i = 0;
    // Stops at the first character whose bytes reach bytePos. For "aあb" with bytePos 2: 'a' makes
    // 1, 'あ' makes 3, so the result is 2. A byte position inside a double-byte character maps
    // after it.
    while (i < text.size() && bytes < bytePos) {
        int units = 1;
        bytes += Cp932Width(text, i, &units);
        i += units;
    }
    return i;
}

int CharPosToBytePos(const QString& text, int charPos) {
    int bytes = 0;
    int end = std::min<int>(charPos, text.size());
    for (int i = 0; i < end;) {
        int units = 1;
        bytes += Cp932Width(text, i, &units);
        i += units;
    }
    return bytes;
}
