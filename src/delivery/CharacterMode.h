#pragma once

#include <string>
#include <vector>

#include "addressbook/Database.h"
#include "delivery/Locale.h"
#include "delivery/Mailcreate.h"

// The character mode of outgoing mail ("Encode"): 0 Japanese (ISO-2022-JP),
// 1 English (us-ascii).
inline constexpr int kJapaneseMode = 0;
inline constexpr int kEnglishMode = 1;

// The mode a settings file without "Encode" starts in: Japanese on a
// Japanese system, English on any other. A Japanese user who never opened
// the menu must not send Shift_JIS bytes labelled us-ascii.
int DefaultCharacterMode(TPlatformLanguage language);

// True when the mail, merged for any selected record of `book`, would carry
// a byte outside ASCII: in the header texts, the body, the HTML page (the
// template's "index.html" in the main preview folder, or an "index.html"
// attachment when there is no template), an attachment's file name, or a
// selected record's value of a field whose placeholder one of those texts
// holds. Such a mail is garbled for every recipient in English mode.
bool MailHoldsJapaneseText(const TMailHeaderTexts& headers, const std::string& templateName,
                           const std::vector<std::string>& htmlFiles,
                           const std::vector<std::string>& attachments, const std::vector<std::string>& body,
                           const TPVDatabase& book);
