#include "PasswordFile.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string thePassword = "correct horse battery";

// A real hash, made cheaply: the file does not care about the limits.
std::string quickHash() {
    char text[crypto_pwhash_STRBYTES];
    EXPECT_GE(sodium_init(), 0);
    EXPECT_EQ(crypto_pwhash_str(text, thePassword.data(), thePassword.size(),
                                crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN),
              0);
    return text;
}

std::string contentOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& content, mode_t mode) {
    std::ofstream(path, std::ios::binary) << content;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous_(umask(mask)) {}
    ~UmaskScope() { umask(previous_); }

private:
    mode_t previous_;
};

TEST(PasswordFile, HoldsTheHashAloneWithMode0600WhateverTheUmask) {
    const std::string hash = quickHash();
    for (const mode_t mask : {00, 022, 0277}) {
        ScratchFolder folder;
        const std::string path = passwordFilePath(folder.path());
        EXPECT_EQ(path, folder / "password");
        std::string error;
        {
            const UmaskScope scope(mask);
            ASSERT_TRUE(writePasswordFile(path, hash, error)) << error;
        }
        EXPECT_EQ(modeOf(path), 0600u) << "umask " << mask;
        EXPECT_EQ(contentOf(path), hash + "\n");
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"password"});
        std::string read;
        ASSERT_TRUE(readPasswordFile(path, read, error)) << error;
        EXPECT_EQ(read, hash);
    }
}

TEST(PasswordFile, ReplacesTheOldFileByRenameNotInPlace) {
    ScratchFolder folder;
    const std::string path = passwordFilePath(folder.path());
    writeFile(path, "old content\n", 0644);
    // A reader of the old file keeps reading the old file.
    const int oldFile = open(path.c_str(), O_RDONLY);
    ASSERT_GE(oldFile, 0);
    std::string error;
    ASSERT_TRUE(writePasswordFile(path, quickHash(), error)) << error;
    char buffer[32] = {};
    EXPECT_EQ(pread(oldFile, buffer, sizeof buffer - 1, 0), 12);
    EXPECT_STREQ(buffer, "old content\n");
    close(oldFile);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"password"});
}

TEST(PasswordFile, WritesNothingButAHashAndSaysWhereItFailed) {
    ScratchFolder folder;
    std::string error;
    const std::string path = passwordFilePath(folder.path());
    EXPECT_FALSE(writePasswordFile(path, thePassword, error));
    EXPECT_NE(error.find("not an Argon2id password hash"), std::string::npos) << error;
    EXPECT_EQ(error.find(thePassword), std::string::npos) << error;
    EXPECT_TRUE(namesIn(folder.path()).empty());

    const std::string missing = folder / "no-such-folder/password";
    EXPECT_FALSE(writePasswordFile(missing, quickHash(), error));
    EXPECT_NE(error.find("cannot write '" + missing + "'"), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST(PasswordFile, ReadsAHashWithoutItsFinalNewline) {
    ScratchFolder folder;
    const std::string path = passwordFilePath(folder.path());
    const std::string hash = quickHash();
    writeFile(path, hash, 0600);
    std::string read, error;
    ASSERT_TRUE(readPasswordFile(path, read, error)) << error;
    EXPECT_EQ(read, hash);
}

TEST(PasswordFile, RefusesWhatOthersMayReadOrChangeAndWhatIsNoPasswordFile) {
    const std::string hash = quickHash();
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make; // nothing: no file
        const char* said;
    };
    const std::vector<Case> cases = {
        {"missing", nullptr, "no password is set: set one with 'zephractl passwd'"},
        {"world-readable", [&](const std::string& p) { writeFile(p, hash + "\n", 0604); },
         "other users of this machine may read or change it (mode 0604): chmod 600"},
        {"group-readable", [&](const std::string& p) { writeFile(p, hash + "\n", 0640); },
         "(mode 0640): chmod 600"},
        {"world-writable", [&](const std::string& p) { writeFile(p, hash + "\n", 0602); },
         "(mode 0602): chmod 600"},
        {"empty", [](const std::string& p) { writeFile(p, "", 0600); }, "is empty: no password"},
        {"a password in the clear", [](const std::string& p) { writeFile(p, "hunter2\n", 0600); },
         "is not a password file: expected one line with an Argon2id hash"},
        {"two lines", [&](const std::string& p) { writeFile(p, hash + "\n" + hash + "\n", 0600); },
         "is not a password file"},
        {"huge", [](const std::string& p) { writeFile(p, std::string(100000, '$'), 0600); },
         "is not a password file"},
        {"a folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); },
         "not a regular file"},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = passwordFilePath(folder.path());
        if (c.make)
            c.make(path);
        std::string read = "untouched", error;
        EXPECT_FALSE(readPasswordFile(path, read, error));
        EXPECT_EQ(read, "untouched");
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    }
}

TEST(PasswordFile, RefusesAnotherUsersFile) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    ScratchFolder folder;
    const std::string path = passwordFilePath(folder.path());
    writeFile(path, quickHash() + "\n", 0600);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    std::string read, error;
    EXPECT_FALSE(readPasswordFile(path, read, error));
    EXPECT_NE(error.find("belongs to"), std::string::npos) << error;
    EXPECT_NE(error.find("who could change the password"), std::string::npos) << error;
}

} // namespace
