/*
 * Reads and writes the "SETUP" section of an INI settings file, one key at a time through the
 * IniRead/IniWrite helpers. Loading first removes temporary copies that an interrupted write left
 * beside the file. It then decodes the stored password and passes both security values through
 * ClampSecurity. Defaults come from the language and the string table. Saving writes each key in a
 * fixed order and reports whether every write succeeded.
 */
#include "shell/AppSettings.h"

#include "delivery/CharacterMode.h"
#include "delivery/Net.h"
#include "document/Passwordcoder.h"
#include "shell/Commonfunc.h"
#include "shell/IniFile.h"
#include "shell/StringTable.h"

namespace {

const char kSetup[] = "SETUP";

// `v` starts at `def` and is returned only when ParseInteger accepts the text, so a string-table
// entry such as "x" gives the fallback (12 for the font size).
int StrToIntDef(const std::string& text, int def) {
    int v = def;
    return ParseInteger(text, v) ? v : def;
}

}  // namespace

TAppSettings LoadSettingsFile(const std::string& path, TPlatformLanguage language) {
    // Copies that a killed write of the file left beside it.
    RemoveStaleTempFiles(path);
    TAppSettings s;
    // Both lambdas fix the file and the section, so each line below names only its key and
    // default.
    const auto str = [&](const char* key, const std::string& def) { return IniReadString(path, kSetup, key, def); };
    const auto num = [&](const char* key, int def) { return IniReadInteger(path, kSetup, key, def); };
    s.name = str("Name", "");
    s.from = str("From", "");
    s.smtpServer = str("SMTPServer", "");
    s.popServer = str("POPServer", "");
    s.userId = str("UserID", "");
    // The file keeps the encoded form; the settings hold the decoded text.
    s.password = DecodePassword(str("Password", ""));
    s.authType = num("AuthType", 1);
    s.smtpSecurity = ClampSecurity(num("SMTPSecurity", kSecurityNone));
    s.popSecurity = ClampSecurity(num("POPSecurity", kSecurityNone));
    // Only a file without an "Encode" key takes the language's default character mode.
    s.encode = num("Encode", DefaultCharacterMode(language));
    s.sendContinue = num("SendContinue", 2);
    s.toolbar = num("Toolbar", 0);
    s.ui = num("UI", 0);
    // The default font name and size come from the string table; a size entry that does not parse
    // gives 12.
    s.fontName = str("Font", LoadStr(5101));
    s.fontSize = num("FontSize", StrToIntDef(LoadStr(5102), 12));
    s.fontStyle.clear();
    s.startShortcut = num("StartShortcut", 1) != 0;
    // Read as a boolean with default true; because the save always writes 0, a file written by
    // SaveSettingsFile reads false here.
    s.firstRun = IniReadBool(path, kSetup, "FirstRun", true);
    s.defaultAddrBook = str("DefaultAddrBook", "");
    return s;
}

bool SaveSettingsFile(const std::string& path, const TAppSettings& s) {
    bool ok = true;
    // `ok &=` keeps any earlier failure while the remaining keys are still written.
    const auto str = [&](const char* key, const std::string& v) { ok &= IniWriteString(path, kSetup, key, v); };
    const auto num = [&](const char* key, int v) { ok &= IniWriteInteger(path, kSetup, key, v); };
    num("IniVersion", 3000);
    str("Name", s.name);
    str("From", s.from);
    str("SMTPServer", s.smtpServer);
    str("POPServer", s.popServer);
    str("UserID", s.userId);
    str("Password", EncodePassword(s.password));
    num("AuthType", s.authType);
    // A file that never chose a connection security keeps its specified
    // keys only; once written, the choice is always kept up to date.
    if (s.smtpSecurity != kSecurityNone || !IniReadString(path, kSetup, "SMTPSecurity", "").empty())
        num("SMTPSecurity", s.smtpSecurity);
    if (s.popSecurity != kSecurityNone || !IniReadString(path, kSetup, "POPSecurity", "").empty())
        num("POPSecurity", s.popSecurity);
    num("Encode", s.encode);
    num("SendContinue", s.sendContinue);
    num("Toolbar", s.toolbar);
    num("UI", s.ui);
    str("Font", s.fontName);
    num("FontSize", s.fontSize);
    num("StartShortcut", s.startShortcut ? 1 : 0);
    num("FirstRun", 0);
    str("DefaultAddrBook", s.defaultAddrBook);
    return ok;
}
