#include "SecretFile.h"
#include "FileOwner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#ifndef _WIN32
#include <unistd.h>
#endif

bool readSecretFile(const std::string& path, std::string& content, std::string& error,
                    std::string& warning) {
    warning.clear();
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "cannot read '" + path + "': it is a folder";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        const int reason = errno;
        error = "cannot read '" + path + "': " + std::strerror(reason);
#ifndef _WIN32
        if (reason == EACCES)
            error += " (it belongs to " + userName(info.st_uid) + " with mode " +
                     modeText(info.st_mode) + ", zephractl runs as " + userName(geteuid()) +
                     ": give the file to that user, e.g. chown " + userName(geteuid()) + ")";
#endif
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    content = text.str();
#ifndef _WIN32
    if ((info.st_mode & S_IROTH) != 0)
        warning = "'" + path + "' can be read by every user of this machine (mode " +
                  modeText(info.st_mode) + "): chmod 600 '" + path + "'";
#endif
    return true;
}
