/*
 * Picks the default outgoing character mode from the platform language, and decides whether a mail
 * would carry bytes outside ASCII once merged. MailHoldsJapaneseText gathers the header texts,
 * body lines and HTML page into one list. It checks attachment file names and those texts first,
 * then the values of selected records, but only for fields whose placeholder appears in one of the
 * texts.
 */
#include "delivery/CharacterMode.h"

#include <string_view>

#include "shell/Commonfunc.h"

namespace {

constexpr std::string_view kIndexHtml = "index.html";

// Any byte with the high bit set counts; the bytes are never decoded.
bool HoldsNonAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return true;
    }
    return false;
}

std::string FileNameOf(const std::string& path) {
    // Only '/' splits the path, and a path without one is its own file name.
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The HTML page the mail would carry, as BuildMergedMail finds it; empty
// when there is none or it cannot be read (the send reports that itself).
std::string HtmlPage(const std::string& templateName, const std::vector<std::string>& htmlFiles,
                     const std::vector<std::string>& attachments) {
    // When several entries match, the last one wins, because each match overwrites path.
    std::string path;
    if (!templateName.empty()) {
        for (const std::string& f : htmlFiles) {
            if (f == kIndexHtml) path = Paths().mainPreviewFolder + f;
        }
    } else {
        for (const std::string& a : attachments) {
            if (FileNameOf(a) == kIndexHtml) path = a;
        }
    }
    std::string page;
    ReadWholeFile(path, page);
    return page;
}

}  // namespace

int DefaultCharacterMode(TPlatformLanguage language) {
    return language == TPlatformLanguage::Japanese ? kJapaneseMode : kEnglishMode;
}

bool MailHoldsJapaneseText(const TMailHeaderTexts& headers, const std::string& templateName,
                           const std::vector<std::string>& htmlFiles,
                           const std::vector<std::string>& attachments, const std::vector<std::string>& body,
                           const TPVDatabase& book) {
    // The page is added to the texts so that its placeholders also count in the field scan below.
    std::vector<std::string> texts = {headers.senderAddress, headers.senderName, headers.subject,
                                      headers.recipient};
    texts.insert(texts.end(), body.begin(), body.end());
    texts.push_back(HtmlPage(templateName, htmlFiles, attachments));
    for (const std::string& a : attachments) {
        if (HoldsNonAscii(FileNameOf(a))) return true;
    }
    for (const std::string& t : texts) {
        if (HoldsNonAscii(t)) return true;
    }

    // Field values count only where a text names their field.
    std::vector<int> used;
    // Only the first kMergedFieldCount field names are considered, and never more than the book
    // has.
    for (int f = 0; f < kMergedFieldCount && f < static_cast<int>(book.FieldNames.size()); ++f) {
        // A field named Name, for example, counts as used when any text contains [[Name]].
        const std::string placeholder = "[[" + book.FieldNames[f] + "]]";
        for (const std::string& t : texts) {
            if (t.find(placeholder) != std::string::npos) {
                used.push_back(f);
                // The search stops at the first text that names the field, so each field is listed
                // once in used.
                break;
            }
        }
    }
    for (int i = 0; i < book.Count; ++i) {
        const auto& record = book.Records[i];
        // Unselected records are never merged, so their values cannot affect the mail.
        if (!record.Selected) continue;
        for (int f : used) {
            if (f < static_cast<int>(record.Values.size()) && HoldsNonAscii(record.Values[f])) return true;
        }
    }
    return false;
}
