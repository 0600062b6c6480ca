#include "PasswordCommand.h"
#include "PasswordFile.h"
#include "PasswordHash.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct PasswdRun {
    int exitCode;
    std::string out;
    std::string err;
};

PasswdRun runPasswd(const std::vector<std::string>& arguments, const std::string& stateFolder,
                    const std::string& input, bool terminal = false,
                    ReadHiddenLine readHidden = {}) {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int exitCode =
        runPasswordCommand(arguments, stateFolder, {in, terminal, out, err, std::move(readHidden)});
    return {exitCode, out.str(), err.str()};
}

TEST(PasswordCommand, SetsThePasswordFromStandardInputInANewStateFolder) {
    ScratchFolder scratch;
    const std::string state = scratch / "state/zephra";
    const PasswdRun run = runPasswd({}, state, "correct horse battery\n");
    ASSERT_EQ(run.exitCode, passwordCommandOk) << run.err;
    const std::string path = passwordFilePath(state);
    EXPECT_EQ(run.out, "password set in " + path + "\n");
    EXPECT_EQ(run.err, "");
    struct stat info {};
    ASSERT_EQ(stat(state.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    std::string hash, error;
    ASSERT_TRUE(readPasswordFile(path, hash, error)) << error;
    EXPECT_FALSE(needsRehash(hash));
    EXPECT_TRUE(verifyPassword(hash, "correct horse battery"));
}

TEST(PasswordCommand, RefusesAndLeavesTheOldPasswordAlone) {
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        int exitCode;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"hunter2hunter2"}, "", passwordCommandUsage, "passwd takes no argument"},
        {{"--", "hunter2hunter2"}, "", passwordCommandUsage, "Try 'zephractl passwd --help'"},
        {{}, "", passwordCommandFailed, "no password on standard input"},
        {{}, "hunter2\n", passwordCommandFailed, "too short: it needs at least 8 characters"},
        {{}, "\n", passwordCommandFailed, "empty"},
    };
    ScratchFolder state;
    const std::string path = passwordFilePath(state.path());
    const std::string before = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g\n";
    std::ofstream(path) << before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const PasswdRun run = runPasswd(c.arguments, state.path(), c.input);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("hunter2"), std::string::npos) << run.err;
        EXPECT_EQ(contentOf(path), before);
    }
    EXPECT_EQ(runPasswd({}, "", "correct horse battery\n").exitCode, passwordCommandUsage);
}

TEST(PasswordCommand, OnATerminalAsksTwiceOnStandardError) {
    ScratchFolder state;
    std::vector<std::string> typed = {"correct horse battery", "correct horse batterie"};
    std::size_t asked = 0;
    const PasswdRun run =
        runPasswd({}, state.path(), "", true, [&](std::string& line, std::string&) {
            line = typed.at(asked++);
            return true;
        });
    EXPECT_EQ(run.exitCode, passwordCommandFailed);
    EXPECT_EQ(asked, 2u);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "New password for the settings page: The same password again: "
                       "zephractl: the two passwords differ; nothing changed\n");
    EXPECT_FALSE(std::ifstream(passwordFilePath(state.path())).is_open());
}

TEST(PasswordCommand, SaysWhenTheStateFolderCannotBeMade) {
    ScratchFolder scratch;
    const std::string notAFolder = scratch / "state";
    std::ofstream(notAFolder) << "a file\n";
    const PasswdRun run = runPasswd({}, notAFolder, "correct horse battery\n");
    EXPECT_EQ(run.exitCode, passwordCommandFailed);
    EXPECT_NE(run.err.find("cannot create the folder '" + notAFolder + "'"), std::string::npos)
        << run.err;
    EXPECT_EQ(contentOf(notAFolder), "a file\n");
}

} // namespace
