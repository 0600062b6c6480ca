// The skin reader and skin loading on any file content.
#include "ProfileStore.h"
#include "SkinLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace {
class MemoryStore : public ProfileStore {
public:
    int readInt(const char* key, int defaultValue) override {
        auto it = values.find(key);
        return it == values.end() ? defaultValue : it->second;
    }
    void writeInt(const char* key, int value) override { values[key] = value; }
    std::map<std::string, int> values;
};

// Skins are read from the current directory: work in a private one.
const bool inScratchDirectory = [] {
    auto dir =
        std::filesystem::temp_directory_path() / ("zephra-skin-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    return true;
}();
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen("skin7.qbs", "wb");
    if (file == nullptr)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    MemoryStore store;
    SkinLayout layout;
    bool complete = loadSkinLayout(7, store, layout);
    bool saved = store.values.count(settingKey::skin) != 0;
    if (complete != saved || (saved && store.values[settingKey::skin] != 7))
        std::abort(); // "Skin" is written exactly when the file loaded in full
    if (!complete && !(layout == builtInSkin()))
        std::abort(); // an incomplete file leaves the built-in skin
    return 0;
}
