#pragma once

// Helpers shared by the fuzz targets: a private folder that lives as long as
// the process, the splitting of one input into several texts, and a check
// that stops the run with a message (libFuzzer then keeps the input).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/Commonfunc.h"
#include "support/ScriptedUiServices.h"
#include "support/TempDir.h"

#define FUZZ_CHECK(cond, what)                                                                              \
    do {                                                                                                    \
        if (!(cond)) {                                                                                      \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s (%s)\n", __FILE__, __LINE__, what, #cond); \
            std::abort();                                                                                   \
        }                                                                                                   \
    } while (0)

namespace fuzz {

// The folder of this process, with application paths inside it, made on
// first use and removed at exit. The UI services are scripted: every
// message is recorded, nothing waits for a user.
inline TempDir& Folder() {
    static TempDir dir;
    static const bool prepared = [] {
        SetAppPaths(dir.makeAppPaths());
        PrepareFolders();
        return true;
    }();
    (void)prepared;
    return dir;
}

// Installs fresh scripted UI services, so the messages of one input do not
// pile up over millions of inputs.
inline std::shared_ptr<ScriptedUiServices> FreshUi() { return ScriptedUiServices::Install(); }

// The input split at every unit separator (0x1F): the targets that need
// several texts take them in this order. Missing texts are empty.
inline std::vector<std::string> Split(const uint8_t* data, size_t size, size_t minimum) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0x1F) {
            parts.emplace_back();
        } else {
            parts.back() += static_cast<char>(data[i]);
        }
    }
    if (parts.size() < minimum) parts.resize(minimum);
    return parts;
}

// With FUZZ_DEBUG set in the environment, `text` goes to stderr with its
// control bytes and non-ASCII bytes escaped (for looking at a failing input).
inline void Debug(const char* label, std::string_view text) {
    if (!std::getenv("FUZZ_DEBUG")) return;
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
            if (c == '\n') out += '\n';
        }
    }
    std::fprintf(stderr, "%s: [%s]\n", label, out.c_str());
}

inline std::string Bytes(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz
