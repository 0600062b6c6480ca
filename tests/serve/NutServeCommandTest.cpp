// serve's NUT options as a user types them: --nut with its address after a
// space or '=', and a --nut-users file that cannot be read or that every user
// may read. Linux only (file modes, users).
#include "CliRun.h"
#include "ExitCodes.h"
#include "NutUsers.h"
#include "PolledSource.h"
#include "ServeFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {
namespace fs = std::filesystem;

class FixedSource : public PolledSource {
public:
    SourcePoll poll() override { return {}; }
};

class NutServeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("zephra-nut-cli-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::permissions(folder,
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string usersFile(mode_t mode) {
        const fs::path path = folder / ("users-" + std::to_string(mode));
        std::ofstream(path) << "mon s3cret primary\n";
        chmod(path.c_str(), mode);
        return path.string();
    }

    fs::path folder;
};
} // namespace

// The address after a space is taken as after '=', since serve takes no other
// word; --nut alone still means 127.0.0.1:3493.
TEST_F(NutServeCommand, NutTakesItsAddressAfterASpaceOrEquals) {
    FixedSource source;
    RunningServer running(source, {}, {}, {}, NutServer::Options{});
    ASSERT_TRUE(running.bound);
    const std::string inUse = "127.0.0.1:" + std::to_string(running.nut->port());
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {{"serve", "--listen", "none", "--nut", inUse}, "NUT server: cannot listen on "},
        {{"serve", "--listen", "none", "--nut=" + inUse}, "NUT server: cannot listen on "},
        {{"serve", "--nut", "99999"}, "--nut: '99999': expected PORT or ADDR:PORT"},
        {{"serve", "--nut", "127.0.0.1:x", "--listen", "127.0.0.1:0"},
         "--nut: '127.0.0.1:x': expected PORT or ADDR:PORT"},
        {{"serve", "--nut", "--nut-name", "a b"}, "--nut-name:"},
        {{"serve", "--nut", "3493", "extra"}, "unexpected argument 'extra'"},
    };
    for (const Case& c : cases) {
        const CliRun run = runZephractl(c.arguments);
        EXPECT_EQ(run.code, exitUsage) << c.arguments.at(2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        if (std::string(c.says).find("cannot listen") != std::string::npos) {
            EXPECT_NE(run.err.find(inUse + ": address in use"), std::string::npos) << run.err;
        }
    }
}

// As ssh does for keys: a users file every user may read is still taken, with
// a warning; one that cannot be read says why.
TEST_F(NutServeCommand, UsersFileModesAndReasons) {
    const struct {
        mode_t mode;
        bool warned;
    } modes[] = {{0600, false}, {0400, false}, {0640, false},
                 {0644, true},  {0604, true},  {0666, true}};
    for (const auto& m : modes) {
        const std::string path = usersFile(m.mode);
        std::vector<NutUser> users;
        std::string error, warning;
        ASSERT_TRUE(readNutUsersFile(path, users, error, warning)) << error;
        EXPECT_EQ(users.size(), 1u);
        EXPECT_EQ(!warning.empty(), m.warned) << std::oct << m.mode << " " << warning;
        if (m.warned) {
            EXPECT_NE(warning.find("can be read by every user"), std::string::npos) << warning;
            EXPECT_NE(warning.find("chmod 600 '" + path + "'"), std::string::npos) << warning;
        }
    }

    // The warning at start, on stderr (here before the start fails on a port in use).
    FixedSource source;
    RunningServer running(source, {}, {}, {}, NutServer::Options{});
    ASSERT_TRUE(running.bound);
    const std::string inUse = "127.0.0.1:" + std::to_string(running.nut->port());
    for (mode_t mode : {0644, 0600}) {
        const std::string path = usersFile(mode);
        const CliRun run =
            runZephractl({"serve", "--listen", "none", "--nut", inUse, "--nut-users", path});
        EXPECT_EQ(run.code, exitUsage) << run.err;
        const std::string warning = "zephractl: serve: warning: --nut-users: '" + path +
                                    "' can be read by every user of this machine (mode 0644): "
                                    "chmod 600 '" +
                                    path + "'\n";
        EXPECT_EQ(run.err.find(warning) != std::string::npos, mode == 0644) << run.err;
    }

    const CliRun missing = runZephractl({"serve", "--nut", "--nut-users", "/nonexistent/users"});
    EXPECT_EQ(missing.code, exitUsage);
    EXPECT_NE(missing.err.find(
                  "--nut-users: cannot read '/nonexistent/users': No such file or directory"),
              std::string::npos)
        << missing.err;
}

// A file the service user may not read: the reason, whose file it is and who
// asks. Root reads any file, so the read is done as nobody in a child process.
TEST_F(NutServeCommand, UnreadableUsersFileNamesOwnerAndReader) {
    const std::string path = usersFile(0600);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const bool root = geteuid() == 0;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        if (root && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        if (!root && chmod(path.c_str(), 0) != 0)
            _exit(3);
        std::vector<NutUser> users;
        std::string error, warning;
        const bool read = readNutUsersFile(path, users, error, warning);
        (void)!write(pipeEnds[1], error.data(), error.size());
        _exit(read ? 1 : 0);
    }
    close(pipeEnds[1]);
    std::string error;
    char buffer[512];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the file was read anyway";
    EXPECT_NE(error.find("cannot read '" + path + "': Permission denied"), std::string::npos)
        << error;
    EXPECT_NE(error.find("with mode 0"), std::string::npos) << error;
    EXPECT_NE(error.find("chown"), std::string::npos) << error;
}
