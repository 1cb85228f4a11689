// Template pages: counting, locating and rebuilding the items of a 200 KB
// page, as the wizard does when it opens a page and steps through its items.

#include <benchmark/benchmark.h>

#include <string>

#include "html/Textformat.h"
#include "shell/Codec.h"

namespace {

constexpr std::size_t kPageSize = 200 * 1024;

// A newsletter page of about 200 KB: table rows of Japanese text with an
// item of each kind in every row (one row is about 1 KB, so about 200 rows
// and 800 items).
const std::string& Page() {
    static const std::string page = [] {
        std::string p = Utf8ToCp932(
            "<html><head><meta charset=\"Shift_JIS\"></head>\r\n"
            "<!bgcolor=\"背景色\"><body bgcolor=\"#FFFFFF\"><!bgcolor-end>\r\n"
            "<table width=\"600\" cellpadding=\"0\" cellspacing=\"0\" style=\"font-family:sans-serif\">\r\n");
        for (int row = 0; p.size() < kPageSize; ++row) {
            const std::string n = std::to_string(row);
            p += Utf8ToCp932(
                "<tr><!back=\"行の背景 " + n + "\"><td background=\"row" + n +
                ".gif\" style=\"padding:8px\">" + "<!back-end>\r\n<!image=\"写真 " + n +
                "\"><img src=\"photo" + n +
                ".jpg\" width=\"200\" height=\"150\" alt=\"表紙\"><!image-end>\r\n" + "<!string=\"見出し " +
                n + "\"><font size=\"4\" color=\"#003366\"><b>[[Name]]様、新製品のご案内 " + n +
                "</b></font><!string-end>\r\n" + "<!string=\"本文 " + n +
                "\">いつもご利用いただきありがとうございます。今月の新製品をご紹介します。" +
                "<br>表示価格はすべて税込みです。ソフトウェアの更新もございます。<br>" +
                "<a href=\"http://example.jp/item" + n + "\">詳しくはこちら</a><!string-end>\r\n" +
                "<!BGCOLOR=\"枠の色 " + n + "\"><td BGCOLOR=\"#EEEEEE\"><!BGCOLOR-end>\r\n" +
                "<p style=\"color:#666666\">高品質な髙橋製作所の部品を使用しています。</p></td></tr>\r\n");
        }
        p += "</table></body></html>\r\n";
        return p;
    }();
    return page;
}

const std::vector<std::string> kFonts = {"Arial", "Courier New", "IPAGothic"};

void BM_CountItems(benchmark::State& state) {
    for (auto _ : state) {
        TTextFormat p;
        p.SetText(Page());
        benchmark::DoNotOptimize(p.CountItems());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
}
BENCHMARK(BM_CountItems);

void BM_LocateEveryItem(benchmark::State& state) {
    std::string content;
    int items = 0;
    for (auto _ : state) {
        TTextFormat p;
        p.SetText(Page());
        items = p.CountItems();
        for (int n = 0; n < items; ++n) benchmark::DoNotOptimize(p.LocateItem(n, content));
    }
    state.counters["items"] = items;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
}
BENCHMARK(BM_LocateEveryItem);

// The wizard stepping through every item without a change: read by kind and
// write back.
void BM_ReadAndWriteBackEveryItem(benchmark::State& state) {
    for (auto _ : state) {
        TTextFormat p;
        p.SetText(Page());
        const int items = p.CountItems();
        for (int n = 0; n < items; ++n) {
            TItemValues v;
            p.ReadItem(n, kFonts, v);
            p.WriteItem(n, v, v);
        }
        benchmark::DoNotOptimize(p.GetText().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
}
BENCHMARK(BM_ReadAndWriteBackEveryItem);

// One edited string item: locate, load as styled text, write back, rebuild
// (the page is indexed again after the change).
void BM_RebuildOneStringItem(benchmark::State& state) {
    TTextFormat p;
    p.SetText(Page());
    int n = p.CountItems() / 2;  // a string item in the middle of the page
    while (p.Kind(n) != ItemKind::String) ++n;
    HTMLAttr bold;
    bold.bold = true;
    int round = 0;
    for (auto _ : state) {
        TItemValues v;
        p.ReadItem(n, kFonts, v);
        v.text.Erase(0, v.text.Size() > 40 ? 2 : 0);
        v.text.Append(round++ % 2 ? "!" : "?", bold);
        p.WriteItem(n, v, v);
        benchmark::DoNotOptimize(p.CountItems());
    }
}
BENCHMARK(BM_RebuildOneStringItem);

// Every item edited in turn, the page indexed again after each.
void BM_EditEveryItem(benchmark::State& state) {
    for (auto _ : state) {
        TTextFormat p;
        p.SetText(Page());
        const int items = p.CountItems();
        for (int n = 0; n < items; ++n) {
            TItemValues read, now;
            p.ReadItem(n, kFonts, read);
            now = read;
            now.reference = "new.jpg";
            now.color = 0x123456;
            now.text.Append("!", HTMLAttr{});
            p.WriteItem(n, read, now);
        }
        benchmark::DoNotOptimize(p.GetText().size());
    }
}
BENCHMARK(BM_EditEveryItem)->Unit(benchmark::kMillisecond);

}  // namespace
