// Fitting a camera photo to a template image: a 4000 x 3000 JPEG (about
// 12 million pixels, a smooth gradient with fine detail, as photos have) is
// loaded, placed in a 640 x 480 frame at three zooms and written as the
// quality-99 result, as the "Graphic Edit" dialog does on "OK".

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "html/Imageclip.h"
#include "html/Jpeg.h"
#include "shell/IniFile.h"

namespace {

class Photo {
public:
    Photo() {
        std::string templ = std::filesystem::temp_directory_path().string() + "/pelvane-bench-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) std::abort();
        folder_ = std::string(buf.data()) + "/";
        TBitmap b;
        b.Reset(4000, 3000, 0);
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                std::uint8_t* p = &b.pixels[(static_cast<std::size_t>(y) * b.width + x) * 3];
                p[0] = static_cast<std::uint8_t>(x * 255 / b.width);
                p[1] = static_cast<std::uint8_t>(y * 255 / b.height);
                p[2] = static_cast<std::uint8_t>(((x ^ y) & 31) * 8);
            }
        std::string data, error;
        if (!EncodeJpeg(b, 90, data, error) || !WriteFileAtomically(folder_ + "photo.jpg", data))
            std::abort();
    }
    ~Photo() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    std::string Path() const { return folder_ + "photo.jpg"; }
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};

const Photo& ThePhoto() {
    static Photo photo;
    return photo;
}

void BM_LoadPhoto(benchmark::State& state) {
    for (auto _ : state) {
        TBitmap b;
        std::string error;
        if (!LoadPicture(ThePhoto().Path(), b, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(b.pixels.data());
    }
}
BENCHMARK(BM_LoadPhoto)->Unit(benchmark::kMillisecond);

// Drawing the frame at zoom 30, 100 and 300 (the dialog redraws it after
// every step and every mouse move).
void BM_RenderFrame(benchmark::State& state) {
    TImageClip clip;
    std::string error;
    clip.SetFrameSize(640, 480, error);
    if (!clip.SetSourceFile(ThePhoto().Path(), error)) state.SkipWithError(error.c_str());
    while (clip.Zoom() < state.range(0) && clip.Magnify()) {
    }
    while (clip.Zoom() > state.range(0) && clip.Shrink()) {
    }
    for (auto _ : state) {
        TBitmap frame = clip.Render();
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(BM_RenderFrame)->Arg(30)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

// The whole "OK": load, clip at zoom 30, encode at quality 99, write.
void BM_ClipAndWrite(benchmark::State& state) {
    for (auto _ : state) {
        TImageClip clip;
        std::string error;
        clip.SetFrameSize(640, 480, error);
        if (!clip.SetSourceFile(ThePhoto().Path(), error)) state.SkipWithError(error.c_str());
        for (int i = 0; i < 7; ++i) clip.Shrink();
        if (!clip.WriteResult(ThePhoto().Folder(), error)) state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_ClipAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace
