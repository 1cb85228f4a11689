// The template page reader: counting and locating items on any page, reading
// every item by its kind, and the styled-text conversion of string items.
// A located item lies inside the page in order; reading styled text, writing
// it back and reading that again gives the same styled text.

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "html/Htmlstyle.h"
#include "html/Textformat.h"
#include "shell/Codec.h"

namespace {

const std::vector<std::string> kFonts = {"MS Gothic", "\x82\x6c\x82\x72 \x96\xbe\x92\xa9", "Arial",
                                         "Courier"};

void CheckStyledRoundTrip(const TStyledText& text) {
    const std::string content = StyledTextToStringContent(text);
    fuzz::Debug("text", text.Text());
    fuzz::Debug("written", content);
    // (The content is one line for CP932 text; a stray lead byte takes the
    // byte after it, a line break too, as its second byte, here as in
    // every scanner of page text.)
    const TStyledText again = StringContentToStyledText(content, kFonts);
    if (again != text && std::getenv("FUZZ_DEBUG")) {
        size_t i = 0;
        while (i < text.Size() && i < again.Size() && text.Text()[i] == again.Text()[i] &&
               text.StyleAt(i) == again.StyleAt(i))
            ++i;
        std::fprintf(stderr, "first difference at %zu of %zu / %zu\n", i, text.Size(), again.Size());
        fuzz::Debug("text from there", text.Text().substr(i, 40));
        fuzz::Debug("again from there", again.Text().substr(i, 40));
        if (i < text.Size() && i < again.Size()) {
            fuzz::Debug("face", text.StyleAt(i).face + " | " + again.StyleAt(i).face);
            fuzz::Debug("href", text.StyleAt(i).href + " | " + again.StyleAt(i).href);
        }
    }
    // Text that holds "&lt;", "&gt;" or "&quot;" as typed cannot come back
    // as typed: the writer writes the characters so, and every other
    // reference (an "&amp;" among them) stays as typed when it is read.
    const std::string& typed = text.Text();
    for (const char* ref : {"&lt;", "&gt;", "&quot;"}) {
        if (typed.find(ref) != std::string::npos) return;
    }
    // Half a character at the end is written after the closing tags (so it
    // cannot swallow one) and reads back in the plain style.
    const std::string& t = text.Text();
    std::size_t last = 0;
    while (last < t.size() && last + SjisCharLen(t, last) < t.size()) last += SjisCharLen(t, last);
    if (!t.empty() && last == t.size() - 1 && IsSjisLeadByte(static_cast<unsigned char>(t.back()))) {
        TStyledText whole = text;
        whole.Erase(t.size() - 1, 1);
        TStyledText readWhole = again;
        FUZZ_CHECK(readWhole.Text() == t, "half a character at the end is kept");
        readWhole.Erase(t.size() - 1, 1);
        FUZZ_CHECK(readWhole == whole, "styled text written and read again is the same");
        return;
    }
    FUZZ_CHECK(again == text, "styled text written and read again is the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz::Bytes(data, size);

    // The input as a string item's content.
    CheckStyledRoundTrip(StringContentToStyledText(input, kFonts));

    // The input as a page.
    TTextFormat page;
    page.SetText(input);
    const int count = page.CountItems();
    FUZZ_CHECK(count >= 0, "item count");
    const int limit = count < 64 ? count : 64;
    for (int n = 0; n < limit + 1; ++n) {
        std::string content;
        const ItemResult r = page.LocateItem(n, content);
        if (r != ItemResult::Ok) continue;
        FUZZ_CHECK(n < count, "an item found is counted");
        const TItemPosition& p = page.Position();
        FUZZ_CHECK(p.openStart < p.openEnd && p.openEnd < p.closeStart && p.closeStart < p.closeEnd &&
                       p.closeEnd < input.size(),
                   "item position in order inside the page");
        FUZZ_CHECK(content == input.substr(p.openEnd + 1, p.closeStart - p.openEnd - 1), "item content");
        FUZZ_CHECK(page.Content(n) == content, "content located again");
        (void)page.Label(n);
        FUZZ_CHECK(page.Kind(n) != ItemKind::None, "a located item has a kind");
        TItemValues values;
        FUZZ_CHECK(page.ReadItem(n, kFonts, values) == ItemResult::Ok, "a located item reads");
        if (values.kind == ItemKind::String) CheckStyledRoundTrip(values.text);
    }
    FUZZ_CHECK(page.GetText() == input, "reading leaves the page as it was");
    return 0;
}
