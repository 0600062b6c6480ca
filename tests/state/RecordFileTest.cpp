// The bounded record file: what a restart gives back, what a crash mid-write
// or damage costs, the bound, files of another kind, and the bytes it writes.
#include "Crc32.h"
#include "RecordFile.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace fs = std::filesystem;

namespace {
const RecordFormat format{"test", 1, 8};
const uint64_t slot = 8 + 4;

std::string record(uint64_t n) {
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
    return bytes;
}

std::vector<uint64_t> numbers(const std::vector<std::string>& records) {
    std::vector<uint64_t> result;
    for (const std::string& bytes : records) {
        uint64_t n = 0;
        for (int i = 7; i >= 0; --i)
            n = (n << 8) | static_cast<unsigned char>(bytes[i]);
        result.push_back(n);
    }
    return result;
}

std::vector<uint64_t> range(uint64_t first, uint64_t last) {
    std::vector<uint64_t> result;
    for (uint64_t n = first; n <= last; ++n)
        result.push_back(n);
    return result;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void appendAll(RecordFile& file, uint64_t first, uint64_t last) {
    for (uint64_t n = first; n <= last; ++n)
        ASSERT_TRUE(file.append(record(n)));
}
} // namespace

TEST(Crc32, GivesTheStandardCheckValue) {
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32(""), 0u);
}

class RecordFileTest : public ::testing::Test {
protected:
    // What a fresh open of the file gives.
    std::vector<uint64_t> reopen(size_t limit = 100, RecordFileRecovery* recovery = nullptr) {
        RecordFile file(path, format, limit);
        std::vector<std::string> records;
        EXPECT_TRUE(file.open(records)) << file.error();
        if (recovery)
            *recovery = file.recovery();
        return numbers(records);
    }
    // Records first..last in batches of batch, each flushed.
    void writeBatches(uint64_t first, uint64_t last, uint64_t batch, size_t limit = 100) {
        RecordFile file(path, format, limit);
        std::vector<std::string> records;
        ASSERT_TRUE(file.open(records)) << file.error();
        for (uint64_t n = first; n <= last; n += batch) {
            appendAll(file, n, std::min(last, n + batch - 1));
            ASSERT_TRUE(file.flush()) << file.error();
        }
    }

    ScratchFolder scratch;
    std::string path = scratch / "test.rec";
};

TEST_F(RecordFileTest, GivesBackWhatWasWrittenOldestFirstAfterAReopen) {
    {
        RecordFile file(path, format, 100);
        std::vector<std::string> records;
        ASSERT_TRUE(file.open(records)) << file.error();
        EXPECT_TRUE(records.empty());
        EXPECT_EQ(file.recovery().message, "");
        appendAll(file, 1, 5);
        EXPECT_FALSE(file.append("short")); // another size than the format's
        ASSERT_TRUE(file.flush()) << file.error();
        appendAll(file, 6, 7);
        ASSERT_TRUE(file.flush()) << file.error();
        appendAll(file, 8, 8); // left for the destructor to flush
        EXPECT_EQ(file.pending(), 1u);
    }
    RecordFileRecovery recovery;
    EXPECT_EQ(reopen(100, &recovery), range(1, 8));
    EXPECT_EQ(recovery.message, "");
    EXPECT_EQ(fs::file_size(path), RecordFile::headerSize + 8 * slot);
}

TEST_F(RecordFileTest, ACrashMidBatchCostsOnlyThatBatchsUnwrittenRecords) {
    writeBatches(1, 8, 4);
    const std::string whole = readBytes(path);
    const size_t firstBatchEnd = RecordFile::headerSize + 4 * slot;
    ASSERT_EQ(whole.size(), firstBatchEnd + 4 * slot);
    for (size_t cut = firstBatchEnd; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        writeBytes(path, whole.substr(0, cut));
        const uint64_t complete = (cut - firstBatchEnd) / slot;
        RecordFileRecovery recovery;
        EXPECT_EQ(reopen(100, &recovery), range(1, 4 + complete));
        EXPECT_EQ(recovery.damagedRecords, (cut - firstBatchEnd) % slot ? 1u : 0u);
        // Cut back to whole records: what is appended next reads back too.
        EXPECT_EQ(fs::file_size(path), firstBatchEnd + complete * slot);
        writeBatches(100, 101, 2);
        std::vector<uint64_t> expected = range(1, 4 + complete);
        expected.insert(expected.end(), {100, 101});
        EXPECT_EQ(reopen(), expected);
    }
}

TEST_F(RecordFileTest, DropsDamagedRecordsAndRepairsTheFileOnce) {
    struct DamageCase {
        const char* what;
        std::function<void(std::string&)> damage;
        std::vector<uint64_t> kept;
        uint64_t damaged;
    };
    const size_t header = RecordFile::headerSize;
    const DamageCase cases[] = {
        {"the last record's CRC", [&](std::string& b) { b[header + 5 * slot + 9] ^= 0x01; },
         range(1, 5), 1},
        {"the last record's data", [&](std::string& b) { b[header + 5 * slot] ^= 0x80; },
         range(1, 5), 1},
        {"a record amid good ones",
         [&](std::string& b) { b[header + 2 * slot + 3] ^= 0x10; },
         {1, 2, 4, 5, 6},
         1},
        {"zeros after the end (a crash after the size grew)",
         [&](std::string& b) { b.append(3 * slot, '\0'); }, range(1, 6), 3},
        {"zeros over the last two",
         [&](std::string& b) { b.replace(header + 4 * slot, 2 * slot, 2 * slot, '\0'); },
         range(1, 4), 2},
        {"a few stray bytes at the end", [&](std::string& b) { b += "xyz"; }, range(1, 6), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path);
        writeBatches(1, 6, 3);
        std::string bytes = readBytes(path);
        c.damage(bytes);
        writeBytes(path, bytes);

        RecordFileRecovery recovery;
        EXPECT_EQ(reopen(100, &recovery), c.kept);
        EXPECT_EQ(recovery.damagedRecords, c.damaged);
        EXPECT_NE(recovery.message.find("dropped " + std::to_string(c.damaged) + " damaged"),
                  std::string::npos)
            << recovery.message;
        // Repaired on disk: the next open finds nothing wrong and loses nothing more.
        EXPECT_EQ(fs::file_size(path), header + c.kept.size() * slot);
        EXPECT_EQ(reopen(100, &recovery), c.kept);
        EXPECT_EQ(recovery.damagedRecords, 0u);
    }
}

TEST_F(RecordFileTest, KeepsItsBoundByRewritingTheNewestNowAndThen) {
    const size_t limit = 10, grownTo = 15; // a rewrite beyond 1.5 times the limit
    {
        RecordFile file(path, format, limit);
        std::vector<std::string> records;
        ASSERT_TRUE(file.open(records)) << file.error();
        uint64_t rewrites = 0, previousSize = fs::file_size(path);
        for (uint64_t n = 1; n <= 100; n += 3) {
            appendAll(file, n, n + 2);
            ASSERT_TRUE(file.flush()) << file.error();
            const uint64_t size = fs::file_size(path);
            EXPECT_LE(size, RecordFile::headerSize + grownTo * slot) << "after " << n + 2;
            if (size < previousSize)
                ++rewrites;
            previousSize = size;
            EXPECT_EQ(file.size(), std::min<size_t>(n + 2, limit));
        }
        // 102 records, 10 kept: a rewrite every 5 or 6 records beyond the first 15.
        EXPECT_GE(rewrites, 14u);
        EXPECT_LE(rewrites, 18u);
    }
    EXPECT_EQ(reopen(limit), range(93, 102));

    // A smaller limit on a later run: the newest only, and the file shrinks at
    // the next flush.
    EXPECT_EQ(reopen(4), range(99, 102));
    {
        RecordFile file(path, format, 4);
        std::vector<std::string> records;
        ASSERT_TRUE(file.open(records)) << file.error();
        appendAll(file, 103, 103);
        ASSERT_TRUE(file.flush()) << file.error();
        EXPECT_EQ(fs::file_size(path), RecordFile::headerSize + 4 * slot);
    }
    EXPECT_EQ(reopen(100), range(100, 103));
}

TEST_F(RecordFileTest, SetsAsideAFileOfAnotherKindVersionOrSize) {
    const auto writtenAs = [&](RecordFormat other) {
        {
            RecordFile file(path, other, 10);
            std::vector<std::string> records;
            EXPECT_TRUE(file.open(records)) << file.error();
            EXPECT_TRUE(file.append(std::string(other.recordSize, 'r')));
        }
        return readBytes(path);
    };
    std::string damagedHeader = writtenAs(format);
    damagedHeader[10] ^= 0x01;
    std::string laterLayout = writtenAs(format);
    laterLayout[4] = 2;
    const struct {
        const char* what;
        std::string content;
        std::string reason;
    } cases[] = {
        {"another kind", writtenAs({"other", 1, 8}), "it holds 'other' records, not 'test'"},
        {"another version", writtenAs({"test", 2, 8}),
         "it holds version 2 of the 'test' records; this program reads version 1"},
        {"another record size", writtenAs({"test", 1, 16}), "its records are 16 bytes, not 8"},
        {"not a record file", "timeMs,input\n1700000000000,12.5\n", "it is not a record file"},
        {"a damaged header", damagedHeader, "its header is damaged"},
        {"a later layout", laterLayout, "it is in layout 2 of record files"},
        {"too short", "ZRE", "it is too short for a record file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path, c.content);
        {
            RecordFile file(path, format, 10);
            std::vector<std::string> records;
            ASSERT_TRUE(file.open(records)) << file.error();
            EXPECT_TRUE(records.empty());
            EXPECT_EQ(file.recovery().setAsidePath, path + ".bad");
            EXPECT_NE(file.recovery().message.find(c.reason), std::string::npos)
                << file.recovery().message;
            EXPECT_NE(file.recovery().message.find(path + ".bad"), std::string::npos);
            appendAll(file, 1, 1);
        }
        EXPECT_EQ(readBytes(path + ".bad"), c.content); // kept as it was
        RecordFileRecovery recovery;
        EXPECT_EQ(reopen(10, &recovery), range(1, 1)); // the new file is this kind's
        EXPECT_EQ(recovery.message, "");
        fs::remove(path);
    }
}

TEST_F(RecordFileTest, CountsTheBytesItWrites) {
    const uint64_t header = RecordFile::headerSize;
    {
        RecordFile file(path, format, 4); // a rewrite beyond 6 records
        std::vector<std::string> records;
        ASSERT_TRUE(file.open(records)) << file.error();
        EXPECT_EQ(file.bytesWritten(), header); // a new file's header
        appendAll(file, 1, 4);
        ASSERT_TRUE(file.flush());
        EXPECT_EQ(file.bytesWritten(), header + 4 * slot);
        appendAll(file, 5, 6);
        ASSERT_TRUE(file.flush());
        EXPECT_EQ(file.bytesWritten(), header + 6 * slot);
        appendAll(file, 7, 7);
        ASSERT_TRUE(file.flush()); // 7 > 6: the newest 4 in a new file
        EXPECT_EQ(file.bytesWritten(), 2 * header + 10 * slot);
        EXPECT_TRUE(file.flush()); // nothing pending, nothing written
        EXPECT_EQ(file.bytesWritten(), 2 * header + 10 * slot);
    }
    RecordFile file(path, format, 4);
    std::vector<std::string> records;
    ASSERT_TRUE(file.open(records)) << file.error();
    EXPECT_EQ(numbers(records), range(4, 7));
    EXPECT_EQ(file.bytesWritten(), 0u); // opening a sound file writes nothing
}

TEST_F(RecordFileTest, KeepsTheNewestOfTheBatchWhileTheFileCannotBeWritten) {
    RecordFile file(path, format, 8);
    std::vector<std::string> records;
    ASSERT_TRUE(file.open(records)) << file.error();
    appendAll(file, 1, 3);
    ASSERT_TRUE(file.flush());
    const std::string saved = readBytes(path);
    fs::remove(path);
    fs::create_directory(path); // in the file's place: nothing can be appended
    appendAll(file, 4, 5);
    EXPECT_FALSE(file.flush());
    EXPECT_EQ(file.error().rfind("cannot write the state file '" + path + "': ", 0), 0u)
        << file.error();
    EXPECT_EQ(file.pending(), 2u);
    appendAll(file, 6, 20); // no more than the limit waits: the newest
    EXPECT_FALSE(file.flush());
    EXPECT_EQ(file.pending(), 8u);

    fs::remove(path);
    writeBytes(path, saved);
    EXPECT_TRUE(file.flush()) << file.error();
    EXPECT_EQ(reopen(8), range(13, 20));
}

#ifndef _WIN32
// A write cut short by a full disk leaves some of a batch; it is cut off
// before the next write, or every record after it would be misread.
TEST_F(RecordFileTest, CutsOffWhatAFailedWriteLeftBeforeWritingAgain) {
    RecordFile file(path, format, 100);
    std::vector<std::string> records;
    ASSERT_TRUE(file.open(records)) << file.error();
    appendAll(file, 1, 2);
    ASSERT_TRUE(file.flush());

    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = RecordFile::headerSize + 3 * slot + 5; // room for a record and a bit
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    appendAll(file, 3, 6);
    const bool flushed = file.flush();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(flushed);
    EXPECT_NE(file.error().find("cannot write the state file"), std::string::npos);
    EXPECT_EQ(fs::file_size(path), RecordFile::headerSize + 2 * slot);
    ASSERT_TRUE(file.flush()) << file.error();
    EXPECT_EQ(reopen(), range(1, 6));
}
#endif
