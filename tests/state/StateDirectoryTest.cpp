// Where the state folder is found, and what preparing it proves or says.
#include "StateDirectory.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
struct DirectoryCase {
    const char* what;
    PathStyle style;
    std::string option;
    Environment environment;
    std::string expected;
};

const Environment everything = {{"STATE_DIRECTORY", "/var/lib/zephra"},
                                {"XDG_STATE_HOME", "/home/ann/.xdg-state"},
                                {"HOME", "/home/ann"},
                                {"LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local"}};
} // namespace

TEST(StateDirectory, FollowsOptionThenSystemdThenXdgThenHome) {
    const PathStyle posix = PathStyle::posix, windows = PathStyle::windows;
    const DirectoryCase cases[] = {
        {"the option over everything", posix, "/srv/zephra", everything, "/srv/zephra"},
        {"a relative option as given", posix, "state", everything, "state"},
        {"systemd's folder", posix, "", everything, "/var/lib/zephra"},
        {"the first of several systemd folders",
         posix,
         "",
         {{"STATE_DIRECTORY", "/var/lib/zephra:/var/lib/other"}, {"HOME", "/home/ann"}},
         "/var/lib/zephra"},
        {"an empty first systemd folder: XDG",
         posix,
         "",
         {{"STATE_DIRECTORY", ":/var/lib/other"}, {"XDG_STATE_HOME", "/x"}},
         "/x/zephra"},
        {"empty STATE_DIRECTORY: XDG",
         posix,
         "",
         {{"STATE_DIRECTORY", ""}, {"XDG_STATE_HOME", "/home/ann/.xdg-state"}},
         "/home/ann/.xdg-state/zephra"},
        {"relative STATE_DIRECTORY: XDG",
         posix,
         "",
         {{"STATE_DIRECTORY", "zephra"}, {"XDG_STATE_HOME", "/x"}},
         "/x/zephra"},
        {"XDG without systemd",
         posix,
         "",
         {{"XDG_STATE_HOME", "/home/ann/.xdg-state"}, {"HOME", "/home/ann"}},
         "/home/ann/.xdg-state/zephra"},
        {"XDG with a trailing slash", posix, "", {{"XDG_STATE_HOME", "/x//"}}, "/x/zephra"},
        {"empty XDG: HOME",
         posix,
         "",
         {{"XDG_STATE_HOME", ""}, {"HOME", "/home/ann"}},
         "/home/ann/.local/state/zephra"},
        {"relative XDG: HOME",
         posix,
         "",
         {{"XDG_STATE_HOME", "state"}, {"HOME", "/home/ann"}},
         "/home/ann/.local/state/zephra"},
        {"HOME alone", posix, "", {{"HOME", "/home/ann/"}}, "/home/ann/.local/state/zephra"},
        {"HOME at the root", posix, "", {{"HOME", "/"}}, "/.local/state/zephra"},
        {"empty HOME: none", posix, "", {{"HOME", ""}}, ""},
        {"nothing set: none", posix, "", {}, ""},
        {"LOCALAPPDATA is not for POSIX",
         posix,
         "",
         {{"LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local"}},
         ""},
        {"Windows: LOCALAPPDATA", windows, "", everything,
         "C:\\Users\\ann\\AppData\\Local\\Zephra"},
        {"Windows: LOCALAPPDATA with a trailing backslash",
         windows,
         "",
         {{"LOCALAPPDATA", "D:\\Local\\"}},
         "D:\\Local\\Zephra"},
        {"Windows: the option first", windows, "D:\\zephra", everything, "D:\\zephra"},
        {"Windows: no LOCALAPPDATA, none",
         windows,
         "",
         {{"STATE_DIRECTORY", "/var/lib/zephra"}, {"HOME", "/home/ann"}},
         ""},
        {"Windows: empty LOCALAPPDATA, none", windows, "", {{"LOCALAPPDATA", ""}}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stateDirectory(c.option, c.environment, c.style), c.expected) << c.what;
}

class PreparedStateFolder : public ::testing::Test {
protected:
    ScratchFolder scratch;
};

TEST_F(PreparedStateFolder, IsCreatedWithItsParentsForItsOwnerAndLeftEmpty) {
    const std::string path = scratch / "a/b/zephra";
    std::string error;
    ASSERT_TRUE(prepareStateDirectory(path, error)) << error;
    ASSERT_TRUE(std::filesystem::is_directory(path));
    EXPECT_TRUE(std::filesystem::is_empty(path)); // the probe is gone
#ifndef _WIN32
    for (const std::string& created : {scratch / "a", scratch / "a/b", path}) {
        struct stat status {};
        ASSERT_EQ(::stat(created.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << created;
    }
#endif
    // Again, with something in it: kept.
    std::ofstream(path + "/kept") << "x";
    ASSERT_TRUE(prepareStateDirectory(path, error)) << error;
    EXPECT_TRUE(std::filesystem::exists(path + "/kept"));
}

TEST_F(PreparedStateFolder, ThatCannotBeMadeSaysWhichAndWhy) {
    // Under a regular file: refused even to root.
    const std::string file = scratch / "file";
    std::ofstream(file) << "not a folder";
    for (const std::string& path : {file + "/sub", file}) {
        std::string error;
        EXPECT_FALSE(prepareStateDirectory(path, error));
        const std::string start = "cannot create the state folder '" + path + "': ";
        EXPECT_EQ(error.substr(0, start.size()), start) << error;
        EXPECT_GT(error.size(), start.size()) << "no reason given";
#ifndef _WIN32
        EXPECT_EQ(error, start + std::strerror(ENOTDIR));
#endif
    }
    std::string error;
    EXPECT_FALSE(prepareStateDirectory("", error));
    EXPECT_NE(error.find("--state-dir"), std::string::npos) << error;
}

#ifndef _WIN32
TEST_F(PreparedStateFolder, ThatIsReadOnlySaysSo) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const std::string path = scratch / "read-only";
    ASSERT_EQ(::mkdir(path.c_str(), 0500), 0);
    std::string error;
    EXPECT_FALSE(prepareStateDirectory(path, error));
    EXPECT_EQ(error, "cannot write the state folder '" + path + "': " + std::strerror(EACCES));
}
#endif
