/*
 * Names a directory by clock tick and a counter shared by all objects, so two made within one tick
 * still differ, then switches into it and undoes both at the end.
 */
#include "ScratchDirectory.h"

#include <atomic>
#include <chrono>
#include <fstream>

ScratchDirectory::ScratchDirectory() : previous_(std::filesystem::current_path()) {
    static std::atomic<int> serial{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("zephra-popup-" + std::to_string(stamp) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // Going back comes first, as Windows does not remove a directory that is the current one. The
    // error_code overloads report failures without throwing from the destructor.
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::write(const std::string& name, const std::string& content) const {
    std::ofstream file(path_ / name, std::ios::binary);
    file << content;
}
