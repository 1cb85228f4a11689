#include "shell/Codec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace {

// Runs iconv over the whole input. On an input sequence the target cannot
// take (EILSEQ/EINVAL), `onBad` decides what goes out and how many input
// bytes are skipped.
template <typename OnBad>
std::string Convert(const char* to, const char* from, std::string_view in, OnBad onBad) {
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    out.reserve(in.size() * 2);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[4096];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, dst - buf);
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            size_t skip = onBad(out, std::string_view(src, srcLeft));
            src += skip;
            srcLeft -= skip;
        }
    }
    iconv_close(cd);
    return out;
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t Utf8SeqLen(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
    return Convert("UTF-8", "CP932", cp932, [](std::string& out, std::string_view rest) -> size_t {
        out += "\xEF\xBF\xBD";
        return SjisCharLen(rest, 0);
    });
}

std::string Utf8ToCp932(std::string_view utf8, bool* lossy) {
    bool dropped = false;
    std::string out = Convert("CP932", "UTF-8", utf8, [&](std::string&, std::string_view rest) -> size_t {
        dropped = true;
        size_t n = Utf8SeqLen(static_cast<unsigned char>(rest[0]));
        return n <= rest.size() ? n : rest.size();
    });
    if (lossy) *lossy = dropped;
    return out;
}

namespace {

// CP932 to UTF-8 that refuses instead of replacing: false when `cp932` holds
// bytes that form no CP932 character (a lone lead byte among them).
bool Cp932ToUtf8Exactly(std::string_view cp932, std::string& utf8) {
    bool bad = false;
    utf8 = Convert("UTF-8", "CP932", cp932, [&](std::string&, std::string_view rest) -> size_t {
        bad = true;
        return SjisCharLen(rest, 0);
    });
    return !bad;
}

// Whether `text` is ASCII without a zero byte: the same bytes in CP932 and
// UTF-8, so most paths need no conversion at all.
bool IsPlainAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c == 0 || c >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::string FsName(std::string_view path) {
    if (IsPlainAscii(path)) return std::string(path);
    std::string name;
    // A zero byte would end the name early and so name another file.
    if (path.find('\0') != std::string_view::npos || !Cp932ToUtf8Exactly(path, name)) return std::string();
    return name;
}

bool PathFromFsName(std::string_view name, std::string& path) {
    if (IsPlainAscii(name)) {
        path.assign(name);
        return true;
    }
    path.clear();
    if (name.find('\0') != std::string_view::npos) return false;
    bool lossy = false;
    std::string text = Utf8ToCp932(name, &lossy);
    std::string back;
    if (lossy || !Cp932ToUtf8Exactly(text, back) || back != name) return false;
    path = std::move(text);
    return true;
}

std::string FsNameForMessage(std::string_view name) {
    std::string out;
    std::string one;
    for (size_t i = 0; i < name.size();) {
        unsigned char lead = static_cast<unsigned char>(name[i]);
        size_t n = std::min(Utf8SeqLen(lead), name.size() - i);
        // A broken sequence stands for one character, not for what follows it.
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) n = 1;
        }
        if (lead < 0x80) {
            out += lead == 0 ? '?' : static_cast<char>(lead);
        } else if (PathFromFsName(name.substr(i, n), one)) {
            out += one;
        } else {
            out += '?';
        }
        i += n;
    }
    return out;
}
