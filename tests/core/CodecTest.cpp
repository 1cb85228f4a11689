#include <gtest/gtest.h>

#include "shell/Codec.h"
#include "support/JapaneseNames.h"

TEST(Codec, LeadBytes) {
    for (int b = 0; b < 256; ++b) {
        bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        EXPECT_EQ(IsSjisLeadByte(static_cast<unsigned char>(b)), lead) << b;
    }
    EXPECT_EQ(SjisCharLen("\x83\x5c", 0), 2u);
    EXPECT_EQ(SjisCharLen("a\x83", 1), 1u);  // a lead byte that ends the text
}

TEST(Codec, ConvertsBothWays) {
    // "表示" (0x955C 0x8EA6): the first has a backslash as its trail byte.
    const std::string sjis = "\x95\x5c\x8e\xa6 abc \xb1";  // ... and a half-width katakana ｱ
    const std::string utf8 = "\xe8\xa1\xa8\xe7\xa4\xba abc \xef\xbd\xb1";
    EXPECT_EQ(Cp932ToUtf8(sjis), utf8);
    bool lossy = true;
    EXPECT_EQ(Utf8ToCp932(utf8, &lossy), sjis);
    EXPECT_FALSE(lossy);
}

TEST(Codec, WhatCannotBeConvertedIsReported) {
    bool lossy = false;
    // An emoji has no CP932 form: it is dropped, the rest is kept, and the caller is told.
    EXPECT_EQ(Utf8ToCp932("a\xf0\x9f\x98\x80" "b", &lossy), "ab");
    EXPECT_TRUE(lossy);
    // A lone lead byte at the end becomes a replacement character.
    EXPECT_EQ(Cp932ToUtf8("ab\x83"), "ab\xef\xbf\xbd");
}

// A path as the core holds it (CP932) and the name the file has on disk (UTF-8).
struct FileNameCase {
    const char* what;
    std::string cp932;
    std::string fs;
};

TEST(CodecFileNames, ConvertBothWays) {
    const FileNameCase cases[] = {
        {"ASCII", "/tmp/a b/c.pdf", "/tmp/a b/c.pdf"},
        {"Japanese file name", "/home/u/" + kAnnaiCp932, "/home/u/" + kAnnaiUtf8},
        {"IBM extension and 0x5C trail bytes in a folder", "/" + kTrickyFolderCp932 + "/x.txt",
         "/" + kTrickyFolderUtf8 + "/x.txt"},
        {"a 0x5C trail byte just before the separator", "/d/\x95\x5c/\x83\x5c",
         "/d/\xE8\xA1\xA8/\xE3\x82\xBD"},
        {"half-width katakana", "/\xB1\xB2.txt", "/\xEF\xBD\xB1\xEF\xBD\xB2.txt"},
        {"NEC row 13", "/\x87\x40.txt", "/\xE2\x91\xA0.txt"},
    };
    for (const FileNameCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FsName(c.cp932), c.fs);
        std::string back = "left over";
        EXPECT_TRUE(PathFromFsName(c.fs, back));
        EXPECT_EQ(back, c.cp932);
    }
}

TEST(CodecFileNames, NamesCp932CannotHoldAreRefused) {
    const FileNameCase cases[] = {
        {"an emoji", "", "/home/u/" + kEmojiNameUtf8},
        {"Hangul", "", "/\xED\x95\x9C.txt"},
        // These have CP932 forms that come back as other characters, and so
        // would name other files.
        {"a yen sign, which CP932 gives back as a backslash", "", "/a\xC2\xA5.txt"},
        {"a wave dash, which comes back as a full-width tilde", "",
         "/10\xE3\x80\x9C"
         "12.txt"},
        {"bytes that are no UTF-8", "", "/a\xFF.txt"},
        {"a zero byte", "", std::string("/a\0b", 4)},
    };
    for (const FileNameCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = "left over";
        EXPECT_FALSE(PathFromFsName(c.fs, path));
        EXPECT_EQ(path, "");
    }
}

TEST(CodecFileNames, TextThatIsNoCp932NamesNoFile) {
    // The UTF-8 bytes of 案内状.pdf read as CP932, as a document written
    // without this conversion holds them: never a file name of its own.
    EXPECT_EQ(FsName("/home/u/" + kAnnaiUtf8), "");
    EXPECT_EQ(FsName("/a\x83"), "");  // a lead byte that ends the text
    EXPECT_EQ(FsName(std::string("/a\0b", 4)), "");
}

TEST(CodecFileNames, MessagesShowWhatCp932CannotHoldAsQuestionMarks) {
    EXPECT_EQ(FsNameForMessage("/home/u/" + kEmojiNameUtf8), "/home/u/\x88\xC4\x93\xE0?.pdf");
    EXPECT_EQ(FsNameForMessage("/a\xC2\xA5\xFF\xE6z.txt"),
              "/a??"
              "?z.txt");
    EXPECT_EQ(FsNameForMessage(kAnnaiUtf8), kAnnaiCp932);
}
