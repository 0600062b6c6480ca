#pragma once

#include <filesystem>
#include <string>

// A fresh directory made the current one for the life of the object, since
// skin files and bitmaps are looked up in the current directory.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();

    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // Writes content byte for byte (binary), so that line ends stay as given.
    void write(const std::string& name, const std::string& content) const;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};
