#include "LineLog.h"

#include <mutex>
#include <ostream>
#include <string>

namespace {
std::mutex& lineMutex() {
    static std::mutex mutex;
    return mutex;
}
} // namespace

void writeLine(std::ostream& out, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line += '\n';
    std::lock_guard lock(lineMutex());
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
}

void LineLog::operator()(std::string_view text) const {
    std::string line;
    line.reserve(prefix_.size() + text.size());
    line.append(prefix_);
    line.append(text);
    writeLine(*out_, line);
}
