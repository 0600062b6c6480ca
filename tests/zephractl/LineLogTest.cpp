#include "LineLog.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// serve's threads each log through their own LineLog onto the one stderr: the
// lines must come out whole, whichever log and thread wrote them.
TEST(LineLog, LinesOfManyThreadsAndLogsComeOutWhole) {
    std::ostringstream out;
    const LineLog first(out, "zephractl: serve: ");
    const LineLog second(out, "zephractl: serve: mqtt: ");
    constexpr int threads = 4;
    constexpr int linesEach = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < linesEach; ++i) {
                const std::string text =
                    "thread " + std::to_string(t) + " line " + std::to_string(i);
                if (t % 3 == 0)
                    writeLine(out, text);
                else
                    (t % 2 ? first : second)(text);
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();

    std::set<std::string> expected;
    for (int t = 0; t < threads; ++t) {
        const std::string prefix =
            t % 3 == 0 ? "" : (t % 2 ? "zephractl: serve: " : "zephractl: serve: mqtt: ");
        for (int i = 0; i < linesEach; ++i)
            expected.insert(prefix + "thread " + std::to_string(t) + " line " + std::to_string(i));
    }
    std::istringstream lines(out.str());
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(expected.count(line), 1u) << "a mixed line: " << line;
        seen.insert(line);
    }
    EXPECT_EQ(seen, expected);
}
