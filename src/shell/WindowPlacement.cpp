/*
 * Turns the stored "left,top,width,height,state" text into window bounds and back. A left and top
 * of -10000 together mean "nothing stored". PlaceOnScreen is the full path: it parses the text,
 * moves it into the screen's own coordinates, resolves it against per-window defaults and the
 * screen size, moves it back to desktop coordinates, and then keeps it on the screen's available
 * area.
 */
#include "shell/WindowPlacement.h"

#include <algorithm>
#include <vector>

#include "shell/IniFile.h"

// Only the -10000 pair is tested: ResolveWindowPlacement ignores the 800 by 600 here and uses its
// own per-key defaults.
const char* const kDefaultPlacementValue = "-10000,-10000,800,600,0";

namespace {

// Always yields at least one part. "" gives one empty part and "1,,2" gives three parts with an
// empty middle one. On the last part, comma is npos and substr clamps the count, so the part takes
// the rest of the string.
std::vector<std::string> SplitCommas(const std::string& value) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t comma = value.find(',', start);
        parts.push_back(value.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// C++ integer division already rounds toward zero.
int Centre(int screen, int window) { return (screen - window) / 2; }

}  // namespace

TWindowPlacement ParseWindowPlacement(const std::string& value) {
    TWindowPlacement p;
    std::vector<std::string> parts = SplitCommas(value);
    // Parts beyond the fifth are ignored.
    if (parts.size() < 5) return p;
    const int defaults[5] = {-10000, -10000, 0, 0, 0};
    int v[5];
    for (int i = 0; i < 5; ++i) {
        // Each part falls back on its own: "10,x,800,600,0" gives left 10 and top -10000. Because
        // left is not -10000, that result is not read as "nothing stored".
        if (!ParseInteger(parts[i], v[i])) v[i] = defaults[i];
    }
    return {v[0], v[1], v[2], v[3], v[4]};
}

TWindowPlacement ResolveWindowPlacement(const std::string& key, const std::string& stored, int screenWidth,
                                        int screenHeight) {
    return ResolveWindowPlacement(key, ParseWindowPlacement(stored), screenWidth, screenHeight);
}

TWindowPlacement ResolveWindowPlacement(const std::string& key, const TWindowPlacement& stored,
                                        int screenWidth, int screenHeight) {
    const TWindowPlacement& p = stored;
    const auto centred = [&](int w, int h, int state) {
        return TWindowPlacement{Centre(screenWidth, w), Centre(screenHeight, h), w, h, state};
    };
    // With a 1920 by 1080 screen, "LogForm" opens at left 560 and top 866, which is 214 pixels
    // above the bottom edge.
    if (p.left == -10000 && p.top == -10000) {
        if (key == "LogForm") return {Centre(screenWidth, 800), screenHeight - 150 - 64, 800, 150, 0};
        if (key == "DbInputForm" || key == "KoumokuSetup2Form") return centred(360, 360, 0);
        return centred(800, 600, 0);
    }
    // Maximised: the normal bounds behind it are 800 by 600 centred.
    if (p.state == 2) return centred(800, 600, 2);
    // Rejects a window that is tiny in both directions, or one that lies wholly off the screen. A
    // window that is only partly off the screen, such as left -100 with width 800, is kept.
    if ((p.width < 10 && p.height < 10) || p.left < -p.width || p.left > screenWidth || p.top < -p.height ||
        p.top > screenHeight) {
        return centred(800, 600, 0);
    }
    return p;
}

namespace {

// The start of a window of `size` that lies from `low` to `high` or, when it
// does not fit, starts at `low`.
int KeepWithin(int start, int size, int low, int high) {
    // When the size exceeds high minus low, the second test wins and the window starts at low.
    if (start + size > high) start = high - size;
    if (start < low) start = low;
    return start;
}

}  // namespace

TWindowPlacement KeepOnScreen(TWindowPlacement p, const TScreenArea& area, const TFrameMargins& frame,
                              int minWidth, int minHeight) {
    // The room the client area has on the area once the frame is drawn.
    const int roomWidth = area.width - frame.left - frame.right;
    const int roomHeight = area.height - frame.top - frame.bottom;
    // The outer max lets minWidth beat a narrow room. With minWidth 400 and room 300, the width is
    // 400, not 300.
    p.width = std::max(std::min(std::max(p.width, minWidth), roomWidth), minWidth);
    p.height = std::max(std::min(std::max(p.height, minHeight), roomHeight), minHeight);
    p.left = KeepWithin(p.left, p.width, area.left + frame.left, area.left + area.width - frame.right);
    p.top = KeepWithin(p.top, p.height, area.top + frame.top, area.top + area.height - frame.bottom);
    return p;
}

TWindowPlacement PlaceOnScreen(const std::string& key, const std::string& stored, const TScreen& screen,
                               const TFrameMargins& frame, int minWidth, int minHeight) {
    TWindowPlacement p = ParseWindowPlacement(stored);
    // "Nothing stored" is a marker, not a position on this screen.
    const bool nothingStored = p.left == -10000 && p.top == -10000;
    // Shifting the marker would stop ResolveWindowPlacement from recognising it.
    if (!nothingStored) {
        p.left -= screen.geometry.left;
        p.top -= screen.geometry.top;
    }
    p = ResolveWindowPlacement(key, p, screen.geometry.width, screen.geometry.height);
    p.left += screen.geometry.left;
    p.top += screen.geometry.top;
    return KeepOnScreen(p, screen.available, frame, minWidth, minHeight);
}

void ResolveWindowPosition(const std::string& stored, int windowWidth, int windowHeight, int screenWidth,
                           int screenHeight, int& left, int& top) {
    std::vector<std::string> parts = SplitCommas(stored);
    left = 0;
    top = 0;
    // With fewer than two parts, left and top stay 0 and no centring happens.
    if (parts.size() >= 2) {
        if (!ParseInteger(parts[0], left)) left = 0;
        if (!ParseInteger(parts[1], top)) top = 0;
    }
    if (left == -10000 && top == -10000) {
        left = Centre(screenWidth, windowWidth);
        top = Centre(screenHeight, windowHeight);
    }
}

// Produces the text that ParseWindowPlacement reads back unchanged.
std::string FormatWindowPlacement(const TWindowPlacement& p) {
    return std::to_string(p.left) + "," + std::to_string(p.top) + "," + std::to_string(p.width) + "," +
           std::to_string(p.height) + "," + std::to_string(p.state);
}
