#pragma once

#include <iosfwd>
#include <string_view>

// Writes text and a newline to out as one write under a process-wide lock, and
// flushes it. serve's threads (the monitor loop, the network loop, the MQTT
// and announcement threads) all log to stderr: each line through here comes
// out whole, never mixed with another thread's.
void writeLine(std::ostream& out, std::string_view text);

// writeLine with a fixed prefix ("zephractl: serve: ", say).
class LineLog {
public:
    LineLog(std::ostream& out, std::string_view prefix) : out_(&out), prefix_(prefix) {}
    void operator()(std::string_view text) const;

private:
    std::ostream* out_;
    std::string_view prefix_; // a literal's, or another that outlives the log
};
