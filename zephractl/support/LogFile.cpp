#include "LogFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

bool LogFile::open(const std::string& path, const std::string& header, std::string& error) {
    path_ = path;
    header_ = header;
    return openPath(error);
}

bool LogFile::reopen(std::string& error) {
    file_.close();
    file_.clear();
    return openPath(error);
}

bool LogFile::openPath(std::string& error) {
    file_.open(path_, std::ios::binary | std::ios::app);
    if (!file_) {
        error = path_ + ": cannot be opened for appending: " + std::strerror(errno);
        return false;
    }
    if (header_.empty())
        return true;
    std::error_code failure;
    // A device or a pipe has no size: it gets the header as standard output would.
    const auto size = std::filesystem::file_size(path_, failure);
    if ((failure || size == 0) && !write(header_)) {
        error = path_ + ": writing failed";
        return false;
    }
    return true;
}

bool LogFile::write(const std::string& line) {
    if (!file_.is_open())
        return false;
    file_ << line << '\n' << std::flush;
    return static_cast<bool>(file_);
}
