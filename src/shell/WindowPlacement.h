#pragma once

#include <string>

// Window placements as the settings file stores them under "WINDOW": five
// integers joined by commas, "left,top,width,height,state".

struct TWindowPlacement {
    int left = -10000;
    int top = -10000;
    int width = 0;
    int height = 0;
    int state = 0;  // 0 normal, 1 minimised, 2 maximised
    bool operator==(const TWindowPlacement&) const = default;
};

// The value read when nothing is stored.
extern const char* const kDefaultPlacementValue;  // "-10000,-10000,800,600,0"

// Parses a stored value. A part that is not a number gives -10000 for left
// and top and 0 for the others; fewer than five parts give all five defaults.
TWindowPlacement ParseWindowPlacement(const std::string& value);

// Where a window with placement key `key` opens, given the stored value and
// the screen size: the stored bounds when they are sensible, the window's
// default bounds when nothing is stored, 800 by 600 centred otherwise.
TWindowPlacement ResolveWindowPlacement(const std::string& key, const std::string& stored, int screenWidth,
                                        int screenHeight);
TWindowPlacement ResolveWindowPlacement(const std::string& key, const TWindowPlacement& stored,
                                        int screenWidth, int screenHeight);

// A rectangle of the desktop in pixels.
struct TScreenArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The frame the window manager draws around a window's client area.
struct TFrameMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// One screen: all of it, and the part windows may use (without panels).
struct TScreen {
    TScreenArea geometry;
    TScreenArea available;
};

// The client bounds of `p` changed as little as possible so that the window,
// with its frame, lies wholly on `area` and is at least minWidth by
// minHeight: a smaller window grows, a window larger than the area shrinks
// to it (never below the minimum; such a window keeps its top left corner on
// the area, so its title bar can be reached), and then it moves onto the
// area. The state is kept.
TWindowPlacement KeepOnScreen(TWindowPlacement p, const TScreenArea& area, const TFrameMargins& frame,
                              int minWidth, int minHeight);

// Where a window with placement key `key` opens on `screen`: the stored value
// resolved as ResolveWindowPlacement does, in the screen's own coordinates
// (a screen need not start at 0,0), then kept on the screen's available area.
TWindowPlacement PlaceOnScreen(const std::string& key, const std::string& stored, const TScreen& screen,
                               const TFrameMargins& frame, int minWidth, int minHeight);

// Position-only form: left and top of `stored` (a non-number part, or fewer
// than two parts, gives 0); both -10000 means centre a window of the given
// size. Size and state are the caller's.
void ResolveWindowPosition(const std::string& stored, int windowWidth, int windowHeight, int screenWidth,
                           int screenHeight, int& left, int& top);

std::string FormatWindowPlacement(const TWindowPlacement& p);
