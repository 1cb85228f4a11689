/*
 * Checks the window placement helpers against tables of stored texts and screen sizes, each case
 * naming itself in the failure message. ResolveWindowPlacement turns a stored
 * "left,top,width,height,state" text into a placement with per-window defaults,
 * ResolveWindowPosition reads only the position, and FormatWindowPlacement writes the text back.
 * KeepOnScreen and PlaceOnScreen fit a placement into a screen area, allowing for frame margins
 * and a minimum size.
 */
#include <gtest/gtest.h>

#include "shell/WindowPlacement.h"

namespace {
constexpr int kW = 1920;
constexpr int kH = 1080;
// (1920 - 800) / 2 = 560 and (1080 - 600) / 2 = 240: an 800 by 600 window centred on the kW by kH
// screen, the default for windows without one of their own.
const TWindowPlacement kCentred{560, 240, 800, 600, 0};
}  // namespace

TEST(WindowPlacement, EveryBranchOfRestore) {
    struct Case {
        const char* name;
        std::string key;
        std::string stored;
        TWindowPlacement expected;
    };
    // The pairs fix the bounds: a left of 1920 is kept but 1921 is not, and a left of -301 with
    // width 300 (right edge -1) is rejected. A 9 by 9 size is rejected but 9 by 300 is kept. State
    // 2 keeps only the state and takes the default geometry. Defaults: log top 1080 - 150 - 64 =
    // 866, and 360-square forms at (1920 - 360) / 2 = 780 and (1080 - 360) / 2 = 360.
    const Case cases[] = {
        {"nothing stored", "MainForm", kDefaultPlacementValue, kCentred},
        {"stored and sensible", "MainForm", "412,442,801,542,0", {412, 442, 801, 542, 0}},
        {"blanks around numbers", "MainForm", " 412, 442 ,801,542,0", {412, 442, 801, 542, 0}},
        {"maximised", "MainForm", "10,10,300,200,2", {560, 240, 800, 600, 2}},
        {"minimised is kept", "MainForm", "10,10,300,200,1", {10, 10, 300, 200, 1}},
        {"left beyond the screen", "MainForm", "1921,10,300,200,0", kCentred},
        {"left at the screen edge", "MainForm", "1920,10,300,200,0", {1920, 10, 300, 200, 0}},
        {"left too far out", "MainForm", "-301,10,300,200,0", kCentred},
        {"top beyond the screen", "MainForm", "10,1081,300,200,0", kCentred},
        {"top too far out", "MainForm", "10,-201,300,200,0", kCentred},
        {"too small", "MainForm", "10,10,9,9,0", kCentred},
        {"narrow but tall is kept", "MainForm", "10,10,9,300,0", {10, 10, 9, 300, 0}},
        {"width not a number", "MainForm", "10,10,abc,300,0", {10, 10, 0, 300, 0}},
        {"size and left unparseable", "MainForm", "x,10,x,x,0", kCentred},
        {"left and top unparseable", "MainForm", "x,y,300,200,0", kCentred},
        {"fewer than five parts", "MainForm", "10,10,300,200", kCentred},
        {"empty value", "MainForm", "", kCentred},
        {"log window default", "LogForm", kDefaultPlacementValue, {560, 1080 - 150 - 64, 800, 150, 0}},
        {"input form default", "DbInputForm", kDefaultPlacementValue, {780, 360, 360, 360, 0}},
        {"field-name form default", "KoumokuSetup2Form", "junk", {780, 360, 360, 360, 0}},
        {"other windows default", "PreviewForm", "", kCentred},
        {"log window stored", "LogForm", "1,2,300,100,0", {1, 2, 300, 100, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveWindowPlacement(c.key, c.stored, kW, kH), c.expected) << c.name;
    }
}

TEST(WindowPlacement, CentringRoundsTowardZero) {
    // (801 - 800) / 2 = 0 and (599 - 600) / 2 = 0, not -1.
    EXPECT_EQ(ResolveWindowPlacement("MainForm", "", 801, 599), (TWindowPlacement{0, 0, 800, 600, 0}));
    // A log window on a small screen: left (700 - 800) / 2 = -50.
    EXPECT_EQ(ResolveWindowPlacement("LogForm", "", 700, 500), (TWindowPlacement{-50, 286, 800, 150, 0}));
}

// Width 300 and height 201 serve only for centring: (1920 - 300) / 2 = 810 and (1080 - 201) / 2 =
// 439. An unparseable part reads as 0, and a lone "100" gives 0,0.
TEST(WindowPlacement, PositionOnly) {
    struct Case {
        std::string stored;
        int left, top;
    };
    const Case cases[] = {
        {"100,200,5,5,2", 100, 200},  // size and state ignored, no screen check
        {"5000,-9000", 5000, -9000},
        {"x,200", 0, 200},
        {"100", 0, 0},
        {kDefaultPlacementValue, (kW - 300) / 2, (kH - 201) / 2},
    };
    for (const Case& c : cases) {
        // Starting at -1 makes an output the call never set fail the check.
        int left = -1, top = -1;
        ResolveWindowPosition(c.stored, 300, 201, kW, kH, left, top);
        EXPECT_EQ(left, c.left) << c.stored;
        EXPECT_EQ(top, c.top) << c.stored;
    }
}

TEST(WindowPlacement, FormatIsFiveNumbers) {
    EXPECT_EQ(FormatWindowPlacement({412, 442, 801, 542, 0}), "412,442,801,542,0");
    EXPECT_EQ(FormatWindowPlacement({-8, -8, 1936, 1056, 2}), "-8,-8,1936,1056,2");
}

TEST(WindowPlacement, KeptOnTheScreen) {
    // A screen with a panel of 30 pixels at the bottom, and a frame with a
    // title bar of 21 pixels and borders of 1.
    const TScreenArea area{0, 0, 1280, 770};
    // The cases read the margins as left, top, right and bottom outside the placement: 1 + 1278 +
    // 1 = 1280 wide and 21 + 748 + 1 = 770 high.
    const TFrameMargins frame{1, 21, 1, 1};
    struct Case {
        const char* name;
        TWindowPlacement stored;
        TWindowPlacement expected;
    };
    // Worked values: 1280 - 1 - 640 = 639, 770 - 1 - 480 = 289, and 1280 - 1 - 420 = 859, 770 - 1
    // - 456 = 313 once the size is raised to the 420 by 456 minimum.
    const Case cases[] = {
        {"wholly on the area", {100, 100, 640, 480, 0}, {100, 100, 640, 480, 0}},
        {"touching every edge", {1, 21, 1278, 748, 0}, {1, 21, 1278, 748, 0}},
        {"right part off", {1000, 100, 640, 480, 0}, {639, 100, 640, 480, 0}},
        {"bottom part under the panel", {100, 500, 640, 480, 2}, {100, 289, 640, 480, 2}},
        {"title bar above the screen", {100, 0, 640, 480, 0}, {100, 21, 640, 480, 0}},
        {"left part off", {-200, 100, 640, 480, 1}, {1, 100, 640, 480, 1}},
        {"stored on a larger monitor", {50, 40, 1900, 1100, 0}, {1, 21, 1278, 748, 0}},
        {"smaller than the window's minimum", {100, 100, 300, 200, 0}, {100, 100, 420, 456, 0}},
        {"grown to the minimum at the edge", {1100, 600, 300, 200, 0}, {859, 313, 420, 456, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeepOnScreen(c.stored, area, frame, 420, 456), c.expected) << c.name;
    }
    // A screen smaller than the window's minimum: the minimum wins and the top
    // left corner, with the title bar, stays on the screen.
    EXPECT_EQ(KeepOnScreen({300, 200, 640, 480, 0}, {0, 0, 400, 300}, frame, 420, 456),
              (TWindowPlacement{1, 21, 420, 456, 0}));
}

TEST(WindowPlacement, PlacedOnTheScreenItWasStoredOn) {
    const TFrameMargins frame{1, 21, 1, 1};
    // A second monitor right of the first one, with no panel.
    const TScreen right{{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}};
    struct Case {
        const char* name;
        std::string key;
        std::string stored;
        TWindowPlacement expected;
    };
    // 2559 = 1920 + 1280 - 1 - 640, and centring gives 1920 + (1280 - 800) / 2 = 2160 and (1024 -
    // 600) / 2 = 212.
    const Case cases[] = {
        {"stored there", "MainForm", "2000,100,640,480,0", {2000, 100, 640, 480, 0}},
        {"partly beyond its right edge", "MainForm", "2900,100,640,480,0", {2559, 100, 640, 480, 0}},
        // Centred on this screen, not on one at 0,0.
        {"nothing stored", "MainForm", kDefaultPlacementValue, {1920 + 240, 212, 800, 600, 0}},
        {"maximised", "MainForm", "2000,100,640,480,2", {1920 + 240, 212, 800, 600, 2}},
        {"log window default", "LogForm", kDefaultPlacementValue, {1920 + 240, 1024 - 150 - 64, 800, 150, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlaceOnScreen(c.key, c.stored, right, frame, 100, 100), c.expected) << c.name;
    }
    // A field-name dialog stored before its buttons needed more room opens
    // large enough for them.
    const TScreen laptop{{0, 0, 1366, 768}, {0, 0, 1366, 740}};
    EXPECT_EQ(PlaceOnScreen("KoumokuSetup2Form", kDefaultPlacementValue, laptop, frame, 369, 387),
              (TWindowPlacement{503, 204, 369, 387, 0}));
}
