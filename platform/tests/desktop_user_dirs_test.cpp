/*
 * Tests parseUserDirs, which maps each quoted directory variable to a path, with $HOME expanded
 * against the given home folder.
 */
#include <gtest/gtest.h>

#include "desktop/user_dirs.h"

namespace {

using platform::desktop::parseUserDirs;
using Dirs = std::map<std::string, std::string>;

TEST(UserDirs, HomeRelativeAndAbsolutePaths) {
    const char* text = R"(# written by xdg-user-dirs-update
XDG_DESKTOP_DIR="$HOME/Schreibtisch"
XDG_DOCUMENTS_DIR="/srv/docs/"
  XDG_MUSIC_DIR="$HOME/My \"Music\""
XDG_PUBLICSHARE_DIR="$HOME/"
)";
    // A trailing slash is dropped, $HOME/ alone gives the home folder itself, escaped quotes are
    // undone and leading blanks are allowed.
    EXPECT_EQ(parseUserDirs(text, "/home/ann"), (Dirs{{"XDG_DESKTOP_DIR", "/home/ann/Schreibtisch"},
                                                      {"XDG_DOCUMENTS_DIR", "/srv/docs"},
                                                      {"XDG_MUSIC_DIR", "/home/ann/My \"Music\""},
                                                      {"XDG_PUBLICSHARE_DIR", "/home/ann"}}));
}

TEST(UserDirs, LinesOfOtherFormsAreLeftOut) {
    const char* text = R"(XDG_DESKTOP_DIR=$HOME/Desktop
XDG_DOCUMENTS_DIR="relative/Documents"
XDG_MUSIC_DIR="$HOMEWORK/Music"
="$HOME/nameless"
XDG_VIDEOS_DIR="$HOME/Videos
XDG_PICTURES_DIR
XDG_DOWNLOAD_DIR="$HOME/Downloads"
)";
    // Unquoted, relative, $HOMEWORK, nameless, unclosed and value-less lines are all dropped; only
    // the well-formed last line is kept. Empty text gives an empty map.
    EXPECT_EQ(parseUserDirs(text, "/home/ann"),
              (Dirs{{"XDG_DOWNLOAD_DIR", "/home/ann/Downloads"}}));
    EXPECT_TRUE(parseUserDirs("", "/home/ann").empty());
}

TEST(UserDirs, LaterLineWins) {
    // Two lines set the same variable; the later value replaces the earlier one.
    EXPECT_EQ(parseUserDirs("XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME/b\"\n", "/h"),
              (Dirs{{"XDG_DESKTOP_DIR", "/h/b"}}));
}

}  // namespace
