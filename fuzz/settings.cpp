// The settings reader and writer on any file. The input is the file, then
// (after 0x1F separators) a section, a key and a value.
//
// Reading never fails; a write of a value makes it read back (when the
// value is one line), and writing the same value again leaves the file as
// it is. The settings file: what is read is written, and written again
// without a change, and reads back as written.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "shell/AppSettings.h"
#include "shell/IniFile.h"

namespace {

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A section or key name that a line of the file can hold as it is.
bool PlainName(const std::string& s) {
    return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos && Trim(s) == s;
}

void CheckSame(const TAppSettings& a, const TAppSettings& b) {
    FUZZ_CHECK(a.name == b.name && a.from == b.from && a.smtpServer == b.smtpServer &&
                   a.popServer == b.popServer && a.userId == b.userId && a.password == b.password,
               "texts read back");
    FUZZ_CHECK(a.authType == b.authType && a.smtpSecurity == b.smtpSecurity &&
                   a.popSecurity == b.popSecurity && a.encode == b.encode &&
                   a.sendContinue == b.sendContinue && a.toolbar == b.toolbar && a.ui == b.ui &&
                   a.fontSize == b.fontSize,
               "numbers read back");
    FUZZ_CHECK(a.fontName == b.fontName && a.startShortcut == b.startShortcut &&
                   a.defaultAddrBook == b.defaultAddrBook,
               "font, shortcut and book read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TempDir& dir = fuzz::Folder();
    auto ui = fuzz::FreshUi();
    const auto parts = fuzz::Split(data, size, 4);
    const std::string& section = parts[1];
    const std::string& key = parts[2];
    const std::string& value = parts[3];

    // One value.
    const std::string ini = TempDir::writeAt(dir.file("one.ini"), parts[0]);
    (void)IniReadString(ini, section, key, "default");
    (void)IniReadInteger(ini, section, key, 7);
    (void)IniReadBool(ini, "SETUP", "FirstRun", true);
    if (IniWriteString(ini, section, key, value)) {
        const std::string once = TempDir::read(ini);
        if (PlainName(section) && section.find(']') == std::string::npos && !key.empty() && PlainName(key) &&
            key.find('=') == std::string::npos && key[0] != ';' && key[0] != '#' && key[0] != '[') {
            // A value is cut at its first line break and read without blanks around it.
            const std::string expected = Trim(value.substr(0, value.find_first_of(std::string("\r\n\0", 3))));
            FUZZ_CHECK(IniReadString(ini, section, key, "\x01") == expected, "a written value reads back");
        }
        FUZZ_CHECK(IniWriteString(ini, section, key, value), "a second write succeeds");
        FUZZ_CHECK(TempDir::read(ini) == once, "writing the same value twice leaves the file unchanged");
    }

    // The settings file.
    const std::string settings = TempDir::writeAt(dir.file("settings.ini"), parts[0]);
    const TAppSettings read = LoadSettingsFile(settings, TPlatformLanguage::Japanese);
    if (!SaveSettingsFile(settings, read)) return 0;
    const std::string once = TempDir::read(settings);
    const TAppSettings back = LoadSettingsFile(settings, TPlatformLanguage::Japanese);
    CheckSame(read, back);
    FUZZ_CHECK(SaveSettingsFile(settings, back), "a second save succeeds");
    FUZZ_CHECK(TempDir::read(settings) == once, "saving the same settings twice leaves the file unchanged");
    return 0;
}
