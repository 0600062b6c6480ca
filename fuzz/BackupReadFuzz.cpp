// The backup-file reader on any text: it accepts or refuses without fault,
// and a file it accepts, written again, reads back to the same entries.
#include "BackupFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Backup backup;
    std::string error;
    if (!readBackup(text, backup, error)) {
        if (error.empty())
            std::abort(); // a refusal always says why
        return 0;
    }
    Backup again;
    if (!readBackup(writeBackup(backup), again, error) ||
        again.entries.size() != backup.entries.size() ||
        again.firmwareMajor != backup.firmwareMajor || again.mode != backup.mode)
        std::abort();
    for (size_t i = 0; i < backup.entries.size(); ++i) {
        const BackupEntry& a = backup.entries[i];
        const BackupEntry& b = again.entries[i];
        if (a.row != b.row || a.b1 != b.b1 || a.b2 != b.b2 || a.value != b.value)
            std::abort();
    }
    return 0;
}
