#include "PasswordFileWatch.h"

#include <sys/stat.h>

PasswordFileWatch::PasswordFileWatch(std::string path) : path_(std::move(path)), known_(look()) {}

bool PasswordFileWatch::Identity::operator==(const Identity& other) const {
    return present == other.present && device == other.device && inode == other.inode &&
           size == other.size && changeSeconds == other.changeSeconds &&
           changeNanoseconds == other.changeNanoseconds;
}

PasswordFileWatch::Identity PasswordFileWatch::look() const {
    Identity identity;
    struct stat info {};
    if (stat(path_.c_str(), &info) != 0)
        return identity;
    identity.present = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = static_cast<unsigned long long>(info.st_size);
    identity.changeSeconds = info.st_ctim.tv_sec;
    identity.changeNanoseconds = info.st_ctim.tv_nsec;
    return identity;
}

bool PasswordFileWatch::changed() {
    const Identity now = look();
    if (now == known_)
        return false;
    known_ = now;
    return true;
}
