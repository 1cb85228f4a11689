// The mail document reader: any bytes either load or are refused with a
// message. What loads is saved (in the version it was read in, or version 3
// for version 2) and read again: the second load must give the same
// document, and a second save the same bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "document/Datafile.h"

namespace {

std::vector<std::string> PaddedValues(const TPVRecord& r, size_t n) {
    std::vector<std::string> v = r.Values;
    if (v.size() < n) v.resize(n);
    return v;
}

void CheckSame(const TPVDataFile& a, const TPVDataFile& b, int version) {
    FUZZ_CHECK(a.FromAddress == b.FromAddress, "sender address");
    FUZZ_CHECK(a.FromName == b.FromName, "sender name");
    FUZZ_CHECK(a.Subject == b.Subject, "subject");
    FUZZ_CHECK(a.RecipientField == b.RecipientField, "recipient field");
    FUZZ_CHECK(a.ServerSmtp == b.ServerSmtp, "SMTP server");
    FUZZ_CHECK(a.ServerPop == b.ServerPop, "POP server");
    FUZZ_CHECK(a.ServerUserId == b.ServerUserId, "user id");
    // A version-3 field holds two hexadecimal digits a byte: the first 127
    // bytes of a longer password are what the format can keep.
    const size_t passwordMax = version == TPVDataFile::DocumentVersion ? 127 : std::string::npos;
    FUZZ_CHECK(a.ServerPassword.substr(0, passwordMax) == b.ServerPassword, "password");
    FUZZ_CHECK(a.Body == b.Body, "body");
    const size_t names =
        version == TPVDataFile::TemplateVersion ? TPVDatabase::FileFieldCount : TPVDatabase::FieldCount;
    for (size_t i = 0; i < names; ++i) {
        const std::string x = i < a.AddressBook.FieldNames.size() ? a.AddressBook.FieldNames[i] : "";
        const std::string y = i < b.AddressBook.FieldNames.size() ? b.AddressBook.FieldNames[i] : "";
        FUZZ_CHECK(x == y, "field name");
    }
    if (version == TPVDataFile::TemplateVersion) return;
    FUZZ_CHECK(a.Attachments == b.Attachments, "attachments");
    FUZZ_CHECK(a.HtmlTemplateName == b.HtmlTemplateName, "HTML template name");
    FUZZ_CHECK(a.AddressBook.Count == b.AddressBook.Count, "record count");
    for (int i = 0; i < a.AddressBook.Count; ++i) {
        const TPVRecord& x = a.AddressBook.Records[i];
        const TPVRecord& y = b.AddressBook.Records[i];
        FUZZ_CHECK(PaddedValues(x, TPVDatabase::FieldCount) == PaddedValues(y, TPVDatabase::FieldCount),
                   "record values");
        FUZZ_CHECK((x.Selected != 0) == (y.Selected != 0), "record selected");
        FUZZ_CHECK(x.SendState == y.SendState, "record send state");
    }
    if (version == TPVDataFile::DocumentVersion) {
        FUZZ_CHECK(a.TimerOn == b.TimerOn, "timer on");
        FUZZ_CHECK(a.TimerSetDate == b.TimerSetDate, "timer date");
        FUZZ_CHECK(a.TimerHeaderTime == b.TimerHeaderTime, "timer header time");
        FUZZ_CHECK(a.TimerStart == b.TimerStart, "timer start");
    }
}

// Name and content of every file in the main preview folder.
std::vector<std::pair<std::string, std::string>> PreviewFiles() {
    std::vector<std::string> names;
    ListFolderFiles(Paths().mainPreviewFolder, names);
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& n : names) files.emplace_back(n, TempDir::read(Paths().mainPreviewFolder + n));
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TempDir& dir = fuzz::Folder();
    auto ui = fuzz::FreshUi();
    const std::string input = TempDir::writeAt(dir.file("input.pvd"), fuzz::Bytes(data, size));

    TPVDataFile first;
    if (!first.Load(input)) {
        FUZZ_CHECK(!first.LastError.empty() || first.Version == 0, "a refused file says why");
        return 0;
    }
    const int version = first.LoadedVersion == TPVDataFile::TemplateVersion ? TPVDataFile::TemplateVersion
                                                                            : TPVDataFile::DocumentVersion;
    const auto filesAfterFirst = PreviewFiles();

    const std::string saved = dir.file("saved.pvd");
    if (!first.Save(saved, version)) return 0;  // a text that does not fit its field: refused with a message
    const std::string savedBytes = TempDir::read(saved);

    TPVDataFile second;
    FUZZ_CHECK(second.Load(saved), "a saved document loads");
    FUZZ_CHECK(second.LoadedVersion == version, "saved version");
    CheckSame(first, second, version);
    if (version == TPVDataFile::DocumentVersion && !first.HtmlTemplateName.empty()) {
        FUZZ_CHECK(PreviewFiles() == filesAfterFirst, "packed files");
    }

    const std::string again = dir.file("again.pvd");
    FUZZ_CHECK(second.Save(again, version), "a reloaded document saves");
    FUZZ_CHECK(TempDir::read(again) == savedBytes, "a second save writes the same bytes");
    return 0;
}
