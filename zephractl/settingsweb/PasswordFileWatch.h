#pragma once

#include <string>

// Tells when the password file was replaced or changed since it was last
// looked at (`zephractl passwd` renames a new file over it): its device,
// inode, size and change time, or its absence.
class PasswordFileWatch {
public:
    explicit PasswordFileWatch(std::string path);
    // True once after each change; takes the file as it is now.
    bool changed();

private:
    struct Identity {
        bool present = false;
        unsigned long long device = 0, inode = 0, size = 0;
        long long changeSeconds = 0, changeNanoseconds = 0;
        bool operator==(const Identity& other) const;
    };
    Identity look() const;

    const std::string path_;
    Identity known_;
};
