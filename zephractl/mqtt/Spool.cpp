#include "Spool.h"
#include "DurableFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
const char* const segmentPrefix = "segment-";
const char* const segmentSuffix = ".jsonl";

std::string segmentName(uint64_t first) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%020llu%s", segmentPrefix,
                  static_cast<unsigned long long>(first), segmentSuffix);
    return name;
}
} // namespace

Spool::Spool(size_t capacity, size_t segmentRecords)
    : capacity_(std::max<size_t>(capacity, 1)),
      segmentRecords_(segmentRecords ? segmentRecords : std::max<size_t>(capacity_ / 20, 1)) {}

Spool::~Spool() {
    if (segmentFd_ >= 0)
        durable::closeFile(segmentFd_);
}

bool Spool::fail(const std::string& what) {
    error_ = what + (errno ? std::string(": ") + std::strerror(errno) : std::string());
    return false;
}

bool Spool::open(const std::string& folder) {
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure || !fs::is_directory(folder)) {
        error_ = "cannot create the spool folder '" + folder + "'" +
                 (failure ? ": " + failure.message() : std::string());
        return false;
    }
    folder_ = folder;

    const std::string cursorPath = folder_ + "/cursor";
    if (fs::exists(cursorPath)) {
        std::ifstream in(cursorPath);
        nlohmann::json cursor = nlohmann::json::parse(in, nullptr, false);
        if (!in || cursor.is_discarded() || !cursor.is_object() ||
            !cursor.value("through", nlohmann::json()).is_number_unsigned()) {
            errno = 0;
            error_ = "the spool's cursor '" + cursorPath + "' cannot be read";
            folder_.clear();
            return false;
        }
        removedThrough_ = cursor["through"].get<uint64_t>();
        dropped_ = cursor.value("dropped", uint64_t{0});
    }

    std::vector<std::pair<uint64_t, std::string>> found;
    for (const auto& entry : fs::directory_iterator(folder_, failure)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(segmentPrefix, 0) != 0 || name.size() <= std::strlen(segmentSuffix) ||
            name.compare(name.size() - std::strlen(segmentSuffix), std::string::npos,
                         segmentSuffix) != 0)
            continue;
        const std::string digits = name.substr(std::strlen(segmentPrefix), 20);
        if (digits.size() != 20 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        found.emplace_back(std::stoull(digits), entry.path().string());
    }
    std::sort(found.begin(), found.end());
    for (const auto& [first, path] : found)
        if (!loadSegment(path, first))
            return false;
    nextSequence_ =
        std::max(removedThrough_, records_.empty() ? uint64_t{0} : records_.back().sequence) + 1;
    // A smaller capacity than the previous run had: the oldest go.
    while (records_.size() > capacity_) {
        removedThrough_ = records_.front().sequence;
        records_.pop_front();
        ++dropped_;
    }
    // Also proves the folder writable before anything is published.
    if (!writeCursor()) {
        folder_.clear();
        return false;
    }
    removeDeadSegments();
    return true;
}

bool Spool::loadSegment(const std::string& path, uint64_t first) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    Segment segment{first, first ? first - 1 : 0, path};
    size_t start = 0, complete = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break; // cut short by a crash: never acknowledged as stored
        const std::string line = text.substr(start, end - start);
        start = complete = end + 1;
        const nlohmann::json reading = nlohmann::json::parse(line, nullptr, false);
        if (reading.is_discarded() || !reading.is_object() ||
            !reading.value("sequence", nlohmann::json()).is_number_unsigned())
            continue;
        const uint64_t sequence = reading["sequence"].get<uint64_t>();
        segment.last = std::max(segment.last, sequence);
        if (sequence > removedThrough_ && (records_.empty() || sequence > records_.back().sequence))
            records_.push_back({sequence, line});
    }
    if (complete < text.size() && !durable::truncateFile(path, complete))
        return fail("cannot repair the spool file '" + path + "'");
    segments_.push_back(segment);
    return true;
}

bool Spool::writeCursor() {
    if (folder_.empty())
        return true;
    const nlohmann::json cursor = {{"through", removedThrough_}, {"dropped", dropped_}};
    errno = 0;
    if (!durable::replaceFile(folder_ + "/cursor", cursor.dump() + "\n"))
        return fail("cannot write the spool's cursor in '" + folder_ + "'");
    durable::syncFolder(folder_);
    return true;
}

void Spool::removeDeadSegments() {
    while (!segments_.empty() && segments_.front().last <= removedThrough_) {
        const bool isOpen = segments_.size() == 1 && segmentFd_ >= 0;
        if (isOpen) {
            durable::closeFile(segmentFd_);
            segmentFd_ = -1;
        }
        durable::removeFile(segments_.front().path);
        segments_.pop_front();
    }
}

bool Spool::appendLine(const std::string& line, uint64_t sequence) {
    if (folder_.empty())
        return true;
    errno = 0;
    if (segmentFd_ < 0 || segmentLines_ >= segmentRecords_) {
        if (segmentFd_ >= 0)
            durable::closeFile(segmentFd_);
        const std::string path = folder_ + "/" + segmentName(sequence);
        segmentFd_ = durable::createFile(path, true);
        if (segmentFd_ < 0)
            return fail("cannot create the spool file '" + path + "'");
        durable::syncFolder(folder_);
        segments_.push_back({sequence, sequence - 1, path});
        segmentLines_ = 0;
    }
    if (!durable::writeAll(segmentFd_, line + "\n") || !durable::syncData(segmentFd_))
        return fail("cannot write the spool file '" + segments_.back().path + "'");
    segments_.back().last = sequence;
    ++segmentLines_;
    return true;
}

bool Spool::append(nlohmann::json reading) {
    bool ok = true;
    if (records_.size() >= capacity_) {
        removedThrough_ = records_.front().sequence;
        records_.pop_front();
        ++dropped_;
        ok = writeCursor();
        removeDeadSegments();
    }
    const uint64_t sequence = nextSequence_++;
    reading["sequence"] = sequence;
    std::string line = reading.dump();
    records_.push_back({sequence, line});
    return appendLine(line, sequence) && ok;
}

std::vector<Spool::Record> Spool::oldest(size_t count) const {
    const size_t n = std::min(count, records_.size());
    return {records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(n)};
}

bool Spool::acknowledge(uint64_t sequence, uint64_t droppedReported) {
    while (!records_.empty() && records_.front().sequence <= sequence)
        records_.pop_front();
    removedThrough_ = std::max(removedThrough_, sequence);
    dropped_ -= std::min(dropped_, droppedReported);
    const bool ok = writeCursor();
    removeDeadSegments();
    return ok;
}
