#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Readings waiting for the broker, oldest first, each with a sequence number
// that is never reused, also across restarts.
//
// On disk (when a folder is given): append-only segment files
// "segment-<first sequence>.jsonl", one JSON reading per line, each line
// flushed to the disk before append() returns; and "cursor", replaced
// atomically, holding the highest sequence removed (delivered or dropped) and
// how many were dropped and not yet reported. A reading is gone only once the
// cursor that passes it is on the disk; a segment is deleted once the cursor
// passes its last line. A line cut short by a crash is discarded when the
// spool is opened again. Without a folder the same rules hold in memory.
class Spool {
public:
    struct Record {
        uint64_t sequence;
        std::string json; // one line, no line end
    };

    // capacity: readings kept at most; the oldest go first beyond it.
    // segmentRecords: lines per segment file (0: a twentieth of the capacity).
    explicit Spool(size_t capacity, size_t segmentRecords = 0);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Creates the folder if needed and loads what a previous run left there.
    // False with the reason in error(): nothing is created then beyond the folder.
    bool open(const std::string& folder);
    const std::string& error() const { return error_; }

    // Stores one reading (a JSON object; its "sequence" is set here). False
    // when the disk refused it: error() says why, and it is kept in memory only.
    bool append(nlohmann::json reading);

    // Up to count of the oldest readings, in order.
    std::vector<Record> oldest(size_t count) const;
    // Removes every reading up to and including sequence (delivered); also
    // clears the dropped count that delivery reported.
    bool acknowledge(uint64_t sequence, uint64_t droppedReported);

    size_t size() const { return records_.size(); }
    size_t capacity() const { return capacity_; }
    uint64_t dropped() const { return dropped_; } // dropped and not yet reported
    uint64_t nextSequence() const { return nextSequence_; }

private:
    struct Segment {
        uint64_t first;
        uint64_t last;
        std::string path;
    };
    bool loadSegment(const std::string& path, uint64_t first);
    bool writeCursor();
    void removeDeadSegments();
    bool appendLine(const std::string& line, uint64_t sequence);
    bool fail(const std::string& what);

    size_t capacity_;
    size_t segmentRecords_;
    std::string folder_; // empty: memory only
    std::string error_;
    std::deque<Record> records_;
    std::deque<Segment> segments_;
    int segmentFd_ = -1; // the newest segment, open for appending
    size_t segmentLines_ = 0;
    uint64_t removedThrough_ = 0;
    uint64_t dropped_ = 0;
    uint64_t nextSequence_ = 1;
};
