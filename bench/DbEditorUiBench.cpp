// The address book editor on a full book of 1,000 realistic Japanese
// records: each command of the editor unit, and opening the editor window.
// Every command should take well under a frame (16 ms), the window under
// 100 ms. Run: build/bench/DbEditorUiBench (it sets the offscreen platform
// itself when no display is given).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <random>
#include <string>
#include <vector>

#include "addressbook/DbEditor.h"
#include "addressbook/forms/TPVDBForm.h"
#include "shell/AppSettings.h"
#include "shell/Codec.h"
#include "shell/Commonfunc.h"
#include "shell/UiServices.h"

namespace {

// Answers every message silently, as the default services do, but counts
// nothing and shows nothing.
class QuietUi : public UiServices {
public:
    MessageResult ShowMessage(MessageKind, const std::string&, const std::string&) override {
        return MessageResult::Ok;
    }
    void ProgressOpen(const std::string&, const std::string&) override {}
    void ProgressSetRange(int, int) override {}
    void ProgressSetPosition(int) override {}
    void ProgressSetCaption(const std::string&) override {}
    void ProgressSetLabel(const std::string&) override {}
    void ProgressClose() override {}
    void SetBusyCursor(bool) override {}
    bool ChooseFile(FileDialogKind, const std::string&, const std::string&, const std::string&,
                    std::string&) override {
        return false;
    }
};

std::string Sjis(const char* utf8) { return Utf8ToCp932(utf8); }

// 1,000 customers: mail address, name, kana, postal code, prefecture,
// address, phone, company, note, a date; about one in twenty mail addresses
// and a tenth of the companies occur twice.
TPVDatabase RealisticBook() {
    const char* family[] = {"山田", "佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "中村", "小林", "加藤",
                            "髙橋", "吉田", "山本", "松本", "井上", "木村", "林",   "斎藤", "清水", "山崎"};
    const char* given[] = {"太郎", "花子", "一郎", "美咲", "健太", "由美", "翔太", "さくら", "大輔", "陽子"};
    const char* kana[] = {"ヤマダ", "サトウ", "スズキ",   "タカハシ",
                          "タナカ", "イトウ", "ワタナベ", "ナカムラ"};
    const char* pref[] = {"東京都", "大阪府", "北海道", "愛知県", "福岡県", "神奈川県", "京都府", "沖縄県"};
    const char* town[] = {"千代田区丸の内１－２－３", "中央区日本橋２丁目",   "北区梅田３－４",
                          "表参道ソフトビル５Ｆ",     "港区芝公園４－２－８", "ｼﾌﾞﾔｸ道玄坂１－１"};
    const char* company[] = {
        "㈱ペルベーン", "有限会社さくら商店", "株式会社髙島屋商事", "合同会社①番館", "個人", ""};
    std::mt19937 rng(7);
    TPVDatabase db;
    db.LoadDefaultFieldNames();
    for (int i = 0; i < TPVDatabase::MaxRecords; ++i) {
        db.ResetRecord(i);
        auto& v = db.Records[i].Values;
        const int mailNo = rng() % 20 == 0 ? i / 2 : i;
        v[0] = "customer" + std::to_string(mailNo) + "@example.co.jp";
        v[1] = Sjis(family[rng() % 20]) + Sjis("　") + Sjis(given[rng() % 10]);
        v[2] = Sjis(kana[rng() % 8]);
        v[3] = std::to_string(100 + rng() % 900) + "-" + std::to_string(1000 + rng() % 9000);
        v[4] = Sjis(pref[rng() % 8]);
        v[5] = Sjis(town[rng() % 6]);
        v[6] = "0" + std::to_string(3 + rng() % 6) + "-" + std::to_string(1000 + rng() % 9000) + "-" +
               std::to_string(1000 + rng() % 9000);
        v[7] = Sjis(company[rng() % 6]);
        v[8] = Sjis("いつもお世話になっております。来月のご案内を送付予定。");
        v[9] = "2026/" + std::to_string(1 + rng() % 12) + "/" + std::to_string(1 + rng() % 28);
        db.Records[i].SendState = static_cast<int32_t>(rng() % 3);
        db.Records[i].Selected = static_cast<uint8_t>(rng() % 2);
        db.Records[i].OriginId = i;
    }
    db.Count = TPVDatabase::MaxRecords;
    return db;
}

const TPVDatabase& Book() {
    static const TPVDatabase book = RealisticBook();
    return book;
}

void BM_SortByName(benchmark::State& state) {
    TDbEditor ed;
    for (auto _ : state) {
        state.PauseTiming();
        ed.Load(Book());
        state.ResumeTiming();
        ed.Sort(3, false);
    }
}
BENCHMARK(BM_SortByName)->Unit(benchmark::kMillisecond);

void BM_SortByStateDescending(benchmark::State& state) {
    TDbEditor ed;
    for (auto _ : state) {
        state.PauseTiming();
        ed.Load(Book());
        state.ResumeTiming();
        ed.Sort(0, true);
    }
}
BENCHMARK(BM_SortByStateDescending)->Unit(benchmark::kMillisecond);

// Every pair compared on the phone column, whose values are (nearly) all
// different, so the dialog is never needed.
void BM_FindDuplicatesWithoutDialog(benchmark::State& state) {
    TDbEditor ed;
    ed.Load(Book());
    int asked = 0;
    for (auto _ : state) {
        ed.FindDuplicates(8, [&](const std::string&, const std::string&) {
            ++asked;
            return TDbEditor::KeepBoth;
        });
    }
    state.counters["asked"] = asked / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FindDuplicatesWithoutDialog)->Unit(benchmark::kMillisecond);

void BM_DeleteAllDuplicatesOfMailAddress(benchmark::State& state) {
    TDbEditor ed;
    for (auto _ : state) {
        state.PauseTiming();
        ed.Load(Book());
        state.ResumeTiming();
        ed.DeleteAllDuplicates(2);
    }
    state.counters["kept"] = ed.Book().Count;
}
BENCHMARK(BM_DeleteAllDuplicatesOfMailAddress)->Unit(benchmark::kMillisecond);

void BM_CheckMailAddresses(benchmark::State& state) {
    TDbEditor ed;
    ed.Load(Book());
    for (auto _ : state) benchmark::DoNotOptimize(ed.CheckMailAddresses(2));
}
BENCHMARK(BM_CheckMailAddresses)->Unit(benchmark::kMillisecond);

// "Include" on the address column, then "Filtering Off".
void BM_FilterOnAndOff(benchmark::State& state) {
    TDbEditor ed;
    ed.Load(Book());
    const std::string part = Sjis("区");
    for (auto _ : state) {
        ed.BeginFilter();
        ed.ApplyFilter(5, part, 1);
        ed.FilteringOff();
    }
}
BENCHMARK(BM_FilterOnAndOff)->Unit(benchmark::kMillisecond);

// Creating the editor on 1,000 records, showing it and painting it once.
void BM_OpenEditorWindow(benchmark::State& state) {
    TPVDatabase live = Book();
    TAppSettings settings;
    for (auto _ : state) {
        TPVDBForm form(nullptr, live, settings, "customers.csv");
        form.show();
        form.grab();
        state.PauseTiming();
        form.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenEditorWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(resources);
    QTemporaryDir dir;
    AppPaths paths;
    paths.dataFolder = dir.path().toStdString() + "/";
    paths.settingsFile = paths.dataFolder + "pelvane.ini";
    paths.installFile = paths.dataFolder + "install.ini";
    SetAppPaths(paths);
    SetUiServices(std::make_shared<QuietUi>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
