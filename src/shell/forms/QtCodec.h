#pragma once

#include <QString>
#include <string>

// The one place where CP932 bytes of the core meet QString of the widgets.

QString FromCp932(const std::string& cp932);

// Converts to CP932; characters that CP932 cannot hold are dropped and
// `lossy` (when given) is set.
std::string ToCp932(const QString& text, bool* lossy = nullptr);

// Paths. The core holds a path as CP932 text (shell/Codec.h); these give
// one to Qt (widgets, QFile, QUrl) and take one from it. A QString path is
// the file's name on disk as Qt decoded it, so ToNativePath follows the
// core's rule for file-system names: `lossy` is set when CP932 cannot hold
// the name exactly, and the text returned then names no file (it is empty).
QString FromNativePath(const std::string& path);
std::string ToNativePath(const QString& path, bool* lossy = nullptr);

// The CP932 path of a file the user named: dropped, chosen in a file
// dialog, given on the command line or handed over by a second start. When
// CP932 cannot hold the name, a message through the UI services names the
// file and the result is false; nothing of the name is kept.
bool PathFromUser(const QString& path, std::string& cp932);

// Tells the user that CP932 cannot hold these names (one message for all).
void ShowRefusedFileNames(const QStringList& names);

// The string-table text `id` as a QString.
QString Str(int id);

// QString position of the CP932 byte position `bytePos` in `text`, and back.
int BytePosToCharPos(const QString& text, int bytePos);
int CharPosToBytePos(const QString& text, int charPos);
