// Clips a picture as the "Graphic Edit" dialog does and writes the result,
// for another JPEG decoder to read back (tests/interop/test_clip_decode.py).
//
//   clip_picture <picture> <width> <height> <zoom> <dx> <dy> <RRGGBB> <folder>
//
// Frame of width x height, zoom reached in steps of ten from 100, the
// picture moved by dx, dy, background colour RRGGBB (hexadecimal), result
// written into folder. Prints the result's path; exit status 1 with the
// message when the picture cannot be loaded or the result written.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "html/Imageclip.h"
#include "shell/Codec.h"

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr,
                     "usage: clip_picture <picture> <width> <height> <zoom> <dx> <dy> <RRGGBB> <folder>\n");
        return 2;
    }
    std::string picture, folder;
    if (!PathFromFsName(argv[1], picture) || !PathFromFsName(argv[8], folder)) {
        std::fprintf(stderr, "clip_picture: CP932 cannot name the paths\n");
        return 2;
    }
    TImageClip clip;
    std::string error;
    if (!clip.SetFrameSize(std::atoi(argv[2]), std::atoi(argv[3]), error) ||
        !clip.SetSourceFile(picture, error)) {
        std::fprintf(stderr, "%s\n", Cp932ToUtf8(error).c_str());
        return 1;
    }
    const int zoom = std::atoi(argv[4]);
    while (clip.Zoom() < zoom && clip.Magnify()) {
    }
    while (clip.Zoom() > zoom && clip.Shrink()) {
    }
    clip.MoveBy(std::atoi(argv[5]), std::atoi(argv[6]));
    clip.SetBackground(static_cast<std::uint32_t>(std::strtoul(argv[7], nullptr, 16)));
    if (!clip.WriteResult(folder + "/", error)) {
        std::fprintf(stderr, "%s\n", Cp932ToUtf8(error).c_str());
        return 1;
    }
    std::printf("%s\n", FsName(clip.ResultFile()).c_str());
    return 0;
}
