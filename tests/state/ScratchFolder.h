#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <cstdlib>
#else
#include <random>
#endif

// A new folder of the test's own under the system's temporary folder (mode
// 0700 where folders have modes), removed with its content.
class ScratchFolder {
public:
    ScratchFolder() {
        namespace fs = std::filesystem;
#ifndef _WIN32
        std::string pattern = (fs::temp_directory_path() / "zephra-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
#else
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const fs::path candidate =
                fs::temp_directory_path() / ("zephra-test-" + std::to_string(random()));
            std::error_code failure;
            if (fs::create_directory(candidate, failure))
                path_ = candidate.string();
        }
#endif
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const {
        return path_;
    }
    std::string operator/(const std::string& name) const {
        return path_ + "/" + name;
    }

private:
    std::string path_;
};
