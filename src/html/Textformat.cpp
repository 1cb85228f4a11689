/*
 * Reads and edits a template page held as one CP932 text, whose items are marked by an opening tag
 * with a label and an end tag of the same prefix. TTextFormat keeps the text and an index of where
 * the item tags start and end; Changed replaces both, and Indexed builds the index from the text
 * when it is asked for. LocateItem finds item n in the index and stores its tag positions in pos_
 * and posPrefix_, which Label, Content, ReplaceItem, RebuildItem and the per-kind write methods
 * read right after calling it. Item contents are read and written through their HTML attributes by
 * a small attribute scanner. Free functions do repeated replacement, reduce references to file
 * names, copy picked files into a folder and move a finished page from the wizard preview folder
 * to the main one.
 */
#include "html/Textformat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "shell/Codec.h"
#include "shell/Commonfunc.h"
#include "shell/IniFile.h"

namespace {

constexpr std::size_t npos = std::string::npos;

// True when `what` stands at `pos`. A pos past the end gives false instead of throwing, and a
// match cut off by the end of the text does not count.
bool At(std::string_view text, std::size_t pos, std::string_view what) {
    return pos <= text.size() && text.compare(pos, what.size(), what) == 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Folds ASCII letters only; all other bytes, including those of two-byte CP932 characters, must
// match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The first occurrence of `what` at or after `from` (a character start) that
// begins at a character start.
std::size_t FindCp932(std::string_view text, std::string_view what, std::size_t from = 0) {
    // An empty `what` finds nothing. Stepping character by character means a match never starts on
    // the second byte of a two-byte character.
    if (what.empty()) return npos;
    for (std::size_t i = from; i + what.size() <= text.size(); i += SjisCharLen(text, i)) {
        if (text.compare(i, what.size(), what) == 0) return i;
    }
    return npos;
}

// `text` as lines split at CR LF, CR or LF, each followed by CR LF.
std::string NormaliseLines(std::string_view text) {
    // An empty text stays empty, and a last line without a break gets CR LF. "a\nb\r\r\n" becomes
    // "a\r\nb\r\n\r\n": the lone CR counts as a break of its own.
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 2);
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') continue;
        out.append(text, start, i - start);
        out += "\r\n";
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) {
        out.append(text, start, npos);
        out += "\r\n";
    }
    return out;
}

// A failure to remove the file is ignored, and nothing is tried when FsName gives an empty name.
void RemoveFile(const std::string& path) {
    const std::string fs = FsName(path);
    if (!fs.empty()) ::unlink(fs.c_str());
}

// One attribute found in a text.
struct AttrSpan {
    std::size_t tag;  // which tag of the text holds it, counted from 0
    // One past the end of the name. For an attribute without a value, valueStart and valueEnd
    // equal it too.
    std::size_t nameEnd;
    bool hasValue;  // false for a bare name ("<img src>")
    bool closed;    // false when its quoted value runs to the end of the text
    // The value without its quotes, as [valueStart, valueEnd).
    std::size_t valueStart, valueEnd;
    char quote;  // '"', '\'' or 0 for an unquoted value
};

// Every attribute named `name` (without regard to case) in the tags of `text`.
std::vector<AttrSpan> ScanAttributes(std::string_view text, std::string_view name, bool firstOnly) {
    // A tag begins with "<" and an ASCII letter. Item tags such as "<!image=", end tags such as
    // "</p>" and the text between tags are therefore stepped over character by character, and
    // tagNo counts only the tags found this way. With firstOnly the scan stops at the first match.
    std::vector<AttrSpan> found;
    std::size_t tagNo = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        if (!(text[i] == '<' && i + 1 < n && IsAsciiLetter(text[i + 1]))) {
            i += SjisCharLen(text, i);
            continue;
        }
        // Inside a tag: its name, then attributes up to ">".
        std::size_t j = i + 1;
        while (j < n && !IsBlank(text[j]) && text[j] != '>') j += SjisCharLen(text, j);
        // Blanks and slashes between attributes are skipped, so a closing "/>" ends the tag just
        // as ">" does.
        for (;;) {
            while (j < n && (IsBlank(text[j]) || text[j] == '/')) ++j;
            if (j >= n) break;
            if (text[j] == '>') {
                ++j;
                break;
            }
            if (text[j] == '"' || text[j] == '\'' || text[j] == '=') {
                // Something that is no attribute name: a quoted part is skipped whole.
                const char q = text[j];
                // For "=", close is j itself, so only that byte is skipped. A stray quote skips to
                // its partner, or to the end of the text when it has none.
                std::size_t close = q == '=' ? j : text.find(q, j + 1);
                j = close == npos ? n : close + 1;
                continue;
            }
            const std::size_t nameStart = j;
            while (j < n && !IsBlank(text[j]) && text[j] != '=' && text[j] != '>' && text[j] != '"' &&
                   text[j] != '\'')
                j += SjisCharLen(text, j);
            AttrSpan a{tagNo, j, false, true, j, j, 0};
            std::size_t k = j;
            while (k < n && IsBlank(text[k])) ++k;
            if (k < n && text[k] == '=') {
                ++k;
                while (k < n && IsBlank(text[k])) ++k;
                a.hasValue = true;
                // A quoted value runs to the next quote of the same kind, so a ">" inside it does
                // not end the tag. An unclosed value runs to the end of the text and ends the
                // scan.
                if (k < n && (text[k] == '"' || text[k] == '\'')) {
                    a.quote = text[k];
                    std::size_t close = text.find(a.quote, k + 1);
                    a.valueStart = k + 1;
                    a.closed = close != npos;
                    a.valueEnd = a.closed ? close : n;
                    j = a.closed ? close + 1 : n;
                } else {
                    // An unquoted value ends at a blank or a ">".
                    a.valueStart = k;
                    while (k < n && !IsBlank(text[k]) && text[k] != '>') k += SjisCharLen(text, k);
                    a.valueEnd = k;
                    j = k;
                }
            }
            if (EqualsIgnoringCase(text.substr(nameStart, a.nameEnd - nameStart), name)) {
                found.push_back(a);
                if (firstOnly) return found;
            }
        }
        ++tagNo;
        // Scanning resumes after the tag's ">".
        i = j;
    }
    return found;
}

// Only "&quot;" and "&#39;" are turned back into quotes, the two references EncodeAttrValue
// writes; any other reference stays as written.
std::string DecodeAttrValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size();) {
        if (At(value, i, "&quot;")) {
            out += '"';
            i += 6;
        } else if (At(value, i, "&#39;")) {
            out += '\'';
            i += 5;
        } else {
            std::size_t n = SjisCharLen(value, i);
            out.append(value, i, n);
            i += n;
        }
    }
    return out;
}

// `value` written inside `quote`. A double quote is always written as a
// reference: the page's item tags are found by counting double quotes.
std::string EncodeAttrValue(std::string_view value, char quote) {
    // A single quote becomes "&#39;" only inside single quotes. With quote '"', `it's "x"` is
    // written `it's &quot;x&quot;`.
    std::string out;
    for (std::size_t i = 0; i < value.size();) {
        std::size_t n = SjisCharLen(value, i);
        if (n == 1 && value[i] == '"') {
            out += "&quot;";
        } else if (n == 1 && value[i] == '\'' && quote == '\'') {
            out += "&#39;";
        } else {
            out.append(value, i, n);
        }
        i += n;
    }
    return out;
}

std::string ValueOf(std::string_view text, const AttrSpan& a) {
    return DecodeAttrValue(text.substr(a.valueStart, a.valueEnd - a.valueStart));
}

// `text` with every attribute `name` given `value`.
std::string WithAttributeValues(std::string_view text, std::string_view name, std::string_view value) {
    // Spans come in text order, and the text between them is copied unchanged. A bare name gets
    // ="value" after it, an unquoted value is replaced by a double-quoted one, and a quoted value
    // keeps its quote. With "b.gif", both `<img src=a.gif>` and `<img src>` become `<img
    // src="b.gif">`.
    const std::vector<AttrSpan> spans = ScanAttributes(text, name, false);
    if (spans.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size() + spans.size() * (value.size() + 3));
    std::size_t done = 0;
    for (const AttrSpan& a : spans) {
        if (!a.closed) continue;  // a broken value is left as it is
        if (!a.hasValue) {
            out.append(text, done, a.nameEnd - done);
            out += "=\"" + EncodeAttrValue(value, '"') + "\"";
            done = a.nameEnd;
        } else if (a.quote == 0) {
            out.append(text, done, a.valueStart - done);
            out += "\"" + EncodeAttrValue(value, '"') + "\"";
            done = a.valueEnd;
        } else {
            out.append(text, done, a.valueStart - done);
            out += EncodeAttrValue(value, a.quote);
            done = a.valueEnd;
        }
    }
    out.append(text, done, npos);
    return out;
}

}  // namespace

// ---------------------------------------------------------------- kinds and results

ItemKind KindOfPrefix(std::string_view prefix) {
    // kKinds[p] is the kind of kItemPrefixes[p]. A text that matches no prefix gives None; this
    // includes the empty prefix that KindPrefix returns for an item it cannot locate.
    static constexpr ItemKind kKinds[] = {ItemKind::Image,   ItemKind::Image,  ItemKind::String,
                                          ItemKind::String,  ItemKind::Back,   ItemKind::Back,
                                          ItemKind::BgColor, ItemKind::BgColor};
    for (std::size_t p = 0; p < kItemPrefixes.size(); ++p) {
        if (prefix == kItemPrefixes[p]) return kKinds[p];
    }
    return ItemKind::None;
}

// `n` counts from 0 while the message counts from 1; Ok gives an empty text.
std::string ItemProblemText(ItemResult result, int n) {
    const std::string item = "Item " + std::to_string(n + 1) + " of the template";
    switch (result) {
        case ItemResult::Ok:
            return std::string();
        case ItemResult::NoItems:
            return "This template page has no items (no <!image=, <!string=, <!back= or <!bgcolor= tags), "
                   "so there is nothing in it to edit.";
        case ItemResult::NoSuchItem:
            return item +
                   " cannot be found: its opening tag stands inside double quotes, or the page has fewer "
                   "items.";
        case ItemResult::OpeningNotClosed:
            return item + " cannot be edited: its opening tag has no closing \">\".";
        case ItemResult::NoClosingTag:
            return item + " cannot be edited: its end tag (such as <!image-end>) is missing.";
        case ItemResult::ClosingNotClosed:
            return item + " cannot be edited: its end tag has no closing \">\".";
        case ItemResult::WrongKind:
            return item + " is of another kind than the change made to it.";
    }
    return std::string();
}

// ---------------------------------------------------------------- the page

void TTextFormat::Changed(std::string text) {
    // Every change of the text passes through here, and the index built from the old text is
    // dropped with it.
    text_ = std::move(text);
    index_ = Index();
}

void TTextFormat::SetText(std::string page) { Changed(std::move(page)); }

// Every line gets CR LF, the last one included. The size is counted first so the page is allocated
// once.
void TTextFormat::SetLines(const std::vector<std::string>& lines) {
    std::string page;
    std::size_t size = 0;
    for (const std::string& l : lines) size += l.size() + 2;
    page.reserve(size);
    for (const std::string& l : lines) {
        page += l;
        page += "\r\n";
    }
    Changed(std::move(page));
}

// On a failed read the page stays as it was; otherwise its line breaks become CR LF.
bool TTextFormat::LoadFromFile(const std::string& path) {
    std::string data;
    if (!ReadWholeFile(path, data)) return false;
    Changed(NormaliseLines(data));
    return true;
}

// Breaks are normalised again, since SetText and the edits may bring in a bare CR or LF.
bool TTextFormat::SaveToFile(const std::string& path) const {
    return WriteFileAtomically(path, NormaliseLines(text_));
}

// The index is built once for each text and kept until the next Changed. Two-byte characters are
// stepped over whole, so their second byte never counts as "<", ">" or a quote. Double quotes
// toggle `quoted` across the whole page, inside tags and outside them, and nothing inside quotes
// is recorded as a tag or ends one.
const TTextFormat::Index& TTextFormat::Indexed() const {
    if (index_.valid) return index_;
    Index ix;
    // Tags still waiting for their ">": the next ">" outside double quotes.
    std::vector<std::size_t> openWaiting;
    std::vector<std::pair<int, std::size_t>> closeWaiting;
    const std::string_view text = text_;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = SjisCharLen(text, i);
        const char c = text[i];
        if (len == 2) {
            i += 2;
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '>' && !quoted) {
            for (std::size_t o : openWaiting) ix.openings[o].end = i;
            for (const auto& [p, k] : closeWaiting) ix.closings[p][k].end = i;
            openWaiting.clear();
            closeWaiting.clear();
        } else if (c == '<' && At(text, i + 1, "!")) {
            for (int p = 0; p < static_cast<int>(kItemPrefixes.size()); ++p) {
                const std::string_view prefix = kItemPrefixes[p];
                if (!At(text, i, prefix)) continue;
                if (At(text, i + prefix.size(), "=")) {
                    // count includes openings inside double quotes. Only openings outside quotes
                    // are recorded, and only they can be located: NoItems depends on count,
                    // NoSuchItem on the recorded list.
                    ++ix.count;
                    if (!quoted) {
                        openWaiting.push_back(ix.openings.size());
                        ix.openings.push_back({i, npos, p});
                    }
                } else if (At(text, i + prefix.size(), "-end") && !quoted) {
                    // Closings are appended per prefix in text order, which the binary search in
                    // LocateItem needs.
                    closeWaiting.emplace_back(p, ix.closings[p].size());
                    ix.closings[p].push_back({i, npos});
                }
            }
        }
        i += len;
    }
    ix.valid = true;
    index_ = std::move(ix);
    return index_;
}

int TTextFormat::CountItems() const { return Indexed().count; }

// Pairs item n, counted among the recorded openings, with the first closing tag of the same prefix
// that starts after the opening's ">". Items of one kind therefore cannot nest: two openings
// before one end tag both pair with that end tag. The positions go to pos_ and posPrefix_ for the
// methods that call this first.
ItemResult TTextFormat::LocateItem(int n) {
    const Index& ix = Indexed();
    if (ix.count == 0) return ItemResult::NoItems;
    if (n < 0 || static_cast<std::size_t>(n) >= ix.openings.size()) return ItemResult::NoSuchItem;
    const Opening& o = ix.openings[n];
    if (o.end == npos) return ItemResult::OpeningNotClosed;
    const std::vector<Tag>& closings = ix.closings[o.prefix];
    auto c = std::upper_bound(closings.begin(), closings.end(), o.end,
                              [](std::size_t pos, const Tag& t) { return pos < t.pos; });
    if (c == closings.end()) return ItemResult::NoClosingTag;
    if (c->end == npos) return ItemResult::ClosingNotClosed;
    pos_ = {o.pos, o.end, c->pos, c->end};
    posPrefix_ = o.prefix;
    return ItemResult::Ok;
}

ItemResult TTextFormat::LocateItem(int n, std::string& content) {
    ItemResult r = LocateItem(n);
    if (r == ItemResult::Ok) {
        // The content is what lies between the opening's ">" and the closing's "<".
        content = text_.substr(pos_.openEnd + 1, pos_.closeStart - pos_.openEnd - 1);
    } else {
        content.clear();
    }
    return r;
}

std::string TTextFormat::KindPrefix(int n) {
    // The prefix the opening was found by: a label that mentions another
    // prefix does not change the item's kind.
    if (LocateItem(n) != ItemResult::Ok) return std::string();
    return std::string(kItemPrefixes[posPrefix_]);
}

ItemKind TTextFormat::Kind(int n) { return KindOfPrefix(KindPrefix(n)); }

std::string TTextFormat::Label(int n) {
    if (LocateItem(n) != ItemResult::Ok) return std::string();
    // What stands between the opening tag's "=" and its ">". That holds an
    // even number of double quotes (the tag ends at the first ">" outside
    // them), so a label taken from inside its quotes keeps the page's quoting
    // when the item is rebuilt. Only the opening tag is looked at.
    std::string_view body = std::string_view(text_).substr(pos_.openStart, pos_.openEnd - pos_.openStart);
    // With the prefix and "=" removed, `<!image= "pic 1" >` leaves "pic 1" once the blanks and the
    // outer quotes are gone.
    body.remove_prefix(kItemPrefixes[posPrefix_].size() + 1);  // the prefix and "="
    while (!body.empty() && IsBlank(body.front())) body.remove_prefix(1);
    while (!body.empty() && IsBlank(body.back())) body.remove_suffix(1);
    if (body.size() >= 2 && body.front() == '"' && body.back() == '"') {
        return std::string(body.substr(1, body.size() - 2));
    }
    // A tag not written prefix="label">: its text without the quotes.
    std::string label;
    // `<!image=a"b"c>` gives "abc", since every quote is dropped.
    for (char c : body) {
        if (c != '"') label += c;
    }
    return label;
}

std::string TTextFormat::Content(int n) {
    std::string content;
    LocateItem(n, content);
    return content;
}

ItemResult TTextFormat::ReplaceItem(int n, std::string_view text) {
    ItemResult r = LocateItem(n);
    if (r != ItemResult::Ok) return r;
    // The item runs from the opening's "<" through the closing's ">", both included, so its length
    // is one more than the difference. `text` must be a whole item, its tags included.
    const std::size_t len = pos_.closeEnd - pos_.openStart + 1;
    // Writing an item back as it was keeps the index (and the positions).
    if (std::string_view(text_).substr(pos_.openStart, len) == text) return r;
    std::string page;
    page.reserve(text_.size() - len + text.size());
    page.append(text_, 0, pos_.openStart);
    page.append(text);
    page.append(text_, pos_.closeEnd + 1, npos);
    Changed(std::move(page));
    return r;
}

void TTextFormat::ReplaceAll(std::string_view find, std::string_view replacement) {
    // When nothing is found there is no rebuild, so the index stays. Matches are taken left to
    // right at character starts and never overlap: "aa" in "aaa" is replaced once and the last "a"
    // is kept, and a replacement is never searched again.
    if (find.empty() || FindCp932(text_, find) == npos) return;
    std::string out;
    out.reserve(text_.size());
    const std::string_view text = text_;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, find.size(), find) == 0) {
            out.append(replacement);
            i += find.size();
        } else {
            std::size_t n = SjisCharLen(text, i);
            out.append(text, i, n);
            i += n;
        }
    }
    Changed(std::move(out));
}

void TTextFormat::ReplaceAttributeValues(std::string_view name, std::string_view value) {
    std::string out = WithAttributeValues(text_, name, value);
    // Compared first so that an unchanged page keeps its index.
    if (out != text_) Changed(std::move(out));
}

// The item is rewritten in one fixed form, such as `<!image="top">C<!image-end>`, whatever spacing
// or quoting its tags had before. The label from Label keeps any inner quotes, so the opening
// stays balanced. Label and ReplaceItem locate the item again, and they get the same positions
// because the text has not changed in between.
ItemResult TTextFormat::RebuildItem(int n, std::string_view content) {
    ItemResult r = LocateItem(n);
    if (r != ItemResult::Ok) return r;
    const std::string prefix(kItemPrefixes[posPrefix_]);
    const std::string label = Label(n);
    std::string item;
    item.reserve(prefix.size() * 2 + label.size() + content.size() + 10);
    item += prefix;
    item += "=\"";
    item += label;
    item += "\">";
    item += content;
    item += prefix;
    item += "-end>";
    return ReplaceItem(n, item);
}

ItemResult TTextFormat::ReadItem(int n, const std::vector<std::string>& installedFonts, TItemValues& values) {
    // Reset first, so a failed locate returns default values.
    values = TItemValues();
    std::string content;
    ItemResult r = LocateItem(n, content);
    if (r != ItemResult::Ok) return r;
    values.kind = KindOfPrefix(kItemPrefixes[posPrefix_]);
    switch (values.kind) {
        case ItemKind::Image:
            ReadImageContent(content, values.reference, values.width, values.height);
            break;
        case ItemKind::Back:
            values.reference = ReadBackContent(content);
            break;
        case ItemKind::BgColor:
            values.color = ReadBgColorContent(content);
            break;
        case ItemKind::String:
            values.text = StringContentToStyledText(content, installedFonts);
            break;
        case ItemKind::None:
            break;
    }
    return r;
}

ItemResult TTextFormat::WriteImageItem(int n, std::string_view reference) {
    std::string content;
    ItemResult r = LocateItem(n, content);
    if (r != ItemResult::Ok) return r;
    if (KindOfPrefix(kItemPrefixes[posPrefix_]) != ItemKind::Image) return ItemResult::WrongKind;
    // Every "src" in the content is set to the picture's page reference, which is its file name
    // for a local path. The kind check before it leaves the page untouched on WrongKind.
    return RebuildItem(n, WithAttributeValues(content, "src", PageReference(reference)));
}

ItemResult TTextFormat::WriteBackItem(int n, std::string_view reference) {
    std::string content;
    ItemResult r = LocateItem(n, content);
    if (r != ItemResult::Ok) return r;
    if (KindOfPrefix(kItemPrefixes[posPrefix_]) != ItemKind::Back) return ItemResult::WrongKind;
    return RebuildItem(n, WithAttributeValues(content, "background", PageReference(reference)));
}

ItemResult TTextFormat::WriteBgColorItem(int n, std::int32_t read, std::int32_t chosen) {
    std::string content;
    ItemResult r = LocateItem(n, content);
    if (r != ItemResult::Ok) return r;
    if (KindOfPrefix(kItemPrefixes[posPrefix_]) != ItemKind::BgColor) return ItemResult::WrongKind;
    // -1 (no choice) or the colour that was read leaves bgcolor as written, but the item is still
    // rebuilt in the fixed form.
    if (chosen != read && chosen != -1)
        content = WithAttributeValues(content, "bgcolor", FormatHtmlColor(chosen));
    return RebuildItem(n, content);
}

ItemResult TTextFormat::WriteStringItem(int n, const TStyledText& text) {
    ItemResult r = LocateItem(n);
    if (r != ItemResult::Ok) return r;
    if (KindOfPrefix(kItemPrefixes[posPrefix_]) != ItemKind::String) return ItemResult::WrongKind;
    return RebuildItem(n, StyledTextToStringContent(text));
}

ItemResult TTextFormat::WriteItem(int n, const TItemValues& read, const TItemValues& edited) {
    ItemResult r = LocateItem(n);
    if (r != ItemResult::Ok) return r;
    // The kind comes from the located item's prefix, not from edited.kind; `read` matters only for
    // the colour comparison.
    switch (KindOfPrefix(kItemPrefixes[posPrefix_])) {
        case ItemKind::Image:
            return WriteImageItem(n, edited.reference);
        case ItemKind::Back:
            return WriteBackItem(n, edited.reference);
        case ItemKind::BgColor:
            return WriteBgColorItem(n, read.color, edited.color);
        case ItemKind::String:
            return WriteStringItem(n, edited.text);
        case ItemKind::None:
            break;
    }
    return ItemResult::WrongKind;
}

// ---------------------------------------------------------------- contents

bool AttributeValue(std::string_view text, std::string_view name, std::string& value) {
    // Takes the first attribute named `name` in any tag; one whose quoted value never closes
    // counts as absent.
    value.clear();
    const std::vector<AttrSpan> spans = ScanAttributes(text, name, true);
    if (spans.empty() || !spans[0].closed) return false;
    value = ValueOf(text, spans[0]);
    return true;
}

void ReadImageContent(std::string_view content, std::string& reference, std::int32_t& width,
                      std::int32_t& height) {
    reference.clear();
    width = height = 0;
    const std::vector<AttrSpan> src = ScanAttributes(content, "src", true);
    if (src.empty() || !src[0].closed) return;
    reference = ValueOf(content, src[0]);
    // The size of the picture the src belongs to, not of some other tag
    // (a table's width) before it.
    auto sizeOf = [&](std::string_view name) {
        // Only the first such attribute in the src's tag decides, and a value that is not a
        // positive whole number gives 0. In `<table width=600><img src="a.jpg" width=120>`, width
        // is 120 and height is 0.
        for (const AttrSpan& a : ScanAttributes(content, name, false)) {
            if (a.tag != src[0].tag) continue;
            std::int32_t v = 0;
            if (a.closed && ParseWholeNumber(ValueOf(content, a), v) && v > 0) return v;
            return 0;
        }
        return 0;
    };
    width = sizeOf("width");
    height = sizeOf("height");
}

std::string ReadBackContent(std::string_view content) {
    std::string value;
    AttributeValue(content, "background", value);
    return value;
}

std::int32_t ReadBgColorContent(std::string_view content) {
    std::string value;
    // -1 when there is no closed bgcolor attribute; otherwise whatever ParseHtmlColor makes of its
    // text.
    if (!AttributeValue(content, "bgcolor", value)) return -1;
    return ParseHtmlColor(value);
}

std::string ReplaceAllRepeated(std::string_view text, std::string_view find, std::string_view replacement) {
    if (find.empty()) return std::string(text);
    // A replacement of exactly "0" stands for removing the find text.
    const std::string_view repl = replacement == "0" ? std::string_view() : replacement;
    if (FindCp932(repl, find) != npos) {
        // Repeating would never end: one pass over the original text.
        TTextFormat once;
        once.SetText(std::string(text));
        once.ReplaceAll(find, repl);
        return once.GetText();
    }
    // Removing the leftmost occurrence and searching again from the start is
    // the same as reading the text once, left to right, into `done` and
    // looking for the find text only where `done` now ends: the text before
    // the last replacement held no occurrence, so a new one must reach into
    // what was inserted or what follows. The inserted text is read again
    // (pushed back onto `rest`), so occurrences it makes are found too.
    std::string done;
    std::vector<bool> charStart;                   // for each byte of `done`: does a character start there
    std::string rest(text.rbegin(), text.rend());  // what is still to read, reversed
    done.reserve(text.size());
    charStart.reserve(text.size());
    // Each replacement spends the find length plus the replacement length from this budget, which
    // grows with the input. The loop therefore ends even when replacements keep making new
    // occurrences, and whatever is left is then appended unread.
    std::size_t budget = 16 * (text.size() + repl.size()) + 65536;
    while (!rest.empty()) {
        // A lead byte and its trail byte are moved as one character, so charStart marks only where
        // characters begin and a match cannot start on a trail byte.
        const bool pair = IsSjisLeadByte(static_cast<unsigned char>(rest.back())) && rest.size() >= 2;
        for (int k = 0; k < (pair ? 2 : 1); ++k) {
            done.push_back(rest.back());
            rest.pop_back();
            charStart.push_back(k == 0);
        }
        const std::size_t at = done.size() >= find.size() ? done.size() - find.size() : npos;
        if (at == npos || !charStart[at] || done.compare(at, find.size(), find) != 0) continue;
        if (budget < find.size() + repl.size()) {
            // A replacement that keeps making new occurrences: stop here.
            break;
        }
        budget -= find.size() + repl.size();
        // Take the text "aab", find "ab" and replacement "b". After "aab" is read, the tail "ab"
        // matches: done becomes "a" and "b" is pushed back. Reading it makes "ab" again, so done
        // becomes "" and "b" goes back once more. The result is "b", just as removing the leftmost
        // match twice gives.
        done.resize(at);
        charStart.resize(at);
        rest.append(repl.rbegin(), repl.rend());
    }
    done.append(rest.rbegin(), rest.rend());
    return done;
}

// ---------------------------------------------------------------- references and files

bool IsWebReference(std::string_view reference) {
    // Looks for "http:" or "https:" anywhere in the text, not only at its start.
    return FindCp932(reference, "http:") != npos || FindCp932(reference, "https:") != npos;
}

std::string PageReference(std::string_view reference) {
    if (IsWebReference(reference)) return std::string(reference);
    std::size_t nameStart = 0;
    // Keeps the part after the last "/" or "\" found at a character start: "C:\pics\a.jpg" gives
    // "a.jpg". A second byte equal to "\" inside a two-byte character is not taken for a
    // separator.
    for (std::size_t i = 0; i < reference.size(); i += SjisCharLen(reference, i)) {
        if (reference[i] == '/' || reference[i] == '\\') nameStart = i + 1;
    }
    return std::string(reference.substr(nameStart));
}

bool CopyPickedFile(const std::string& picked, const std::string& folder, std::string& name) {
    name = PageReference(picked);
    // `name` is set even when false is returned. Web references and paths ending in a separator
    // are refused.
    if (name.empty() || IsWebReference(picked)) return false;
    std::string target = folder;
    if (!target.empty() && target.back() != '/') target += '/';
    target += name;
    const std::string fsFrom = FsName(picked);
    const std::string fsTo = FsName(target);
    if (fsFrom.empty() || fsTo.empty()) return false;
    struct stat from {
    }, to{};
    // Only regular files are copied.
    if (::stat(fsFrom.c_str(), &from) != 0 || !S_ISREG(from.st_mode)) return false;
    // The file the user picked may be the one already in the folder: copying
    // it onto itself would empty it.
    if (::stat(fsTo.c_str(), &to) == 0 && from.st_dev == to.st_dev && from.st_ino == to.st_ino) return true;
    int in = ::open(fsFrom.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // The bytes go to a temporary file beside the target, named after the process. It replaces the
    // target by rename only when every read, write and close succeeded; otherwise it is removed
    // and the target stays as it was.
    const std::string tmp = fsTo + ".copy-" + std::to_string(::getpid());
    int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        // Reads and writes interrupted by a signal are retried, and a short write continues from
        // where it stopped.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t off = 0; off < n;) {
            ssize_t w = ::write(out, buf + off, static_cast<std::size_t>(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok) break;
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), fsTo.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// The steps run in this order: check the preview folders, remove Temp.html and index.tmp from the
// wizard folder, save the page there as index.html, clear the main preview, copy the wizard
// folder's files into it, and compare each copy's size with its source. Only then is the wizard
// folder cleared. A failure after saving returns false and keeps the wizard folder, so the edited
// page is not lost.
bool FinishTemplatePage(const TTextFormat& page, std::string& problem) {
    problem.clear();
    const std::string wizard = Paths().wizardPreviewFolder;
    const std::string main = Paths().mainPreviewFolder;
    if (wizard.empty() || main.empty() || !FolderExists(wizard)) {
        problem = "The working folder of the HTML template is missing; the page was not saved.";
        return false;
    }
    RemoveFile(wizard + "Temp.html");
    RemoveFile(wizard + "index.tmp");
    if (!page.SaveToFile(wizard + "index.html")) {
        problem =
            "The page could not be saved as " + wizard + "index.html; the mail's HTML was left as it was.";
        return false;
    }
    ClearMainPreview();
    CopyFolderFiles(wizard, main);
    std::vector<std::string> files;
    ListFolderFiles(wizard, files);
    for (const std::string& f : files) {
        struct stat a {
        }, b{};
        const std::string from = FsName(wizard + f), to = FsName(main + f);
        // A copy is judged by its size alone, and a file missing on either side also counts as a
        // failure.
        if (::stat(from.c_str(), &a) != 0 || ::stat(to.c_str(), &b) != 0 || a.st_size != b.st_size) {
            problem = "The file " + f + " could not be copied to " + main +
                      "; the edited template was kept in " + wizard + ".";
            return false;
        }
    }
    ClearWizardPreview();
    return true;
}
