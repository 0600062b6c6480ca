#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The NUT network protocol's lines: commands end with a newline (a carriage
// return before it is dropped); words are separated by spaces or tabs; a word
// with spaces is quoted with double quotes, inside which \" and \\ stand for
// themselves.

// Frames a byte stream into lines of at most maxLength bytes. A longer line is
// reported once as too long and its rest is skipped up to its newline, so the
// connection stays usable.
class NutLineReader {
public:
    struct Line {
        bool tooLong = false;
        std::string text; // without the newline; empty when tooLong
    };

    explicit NutLineReader(size_t maxLength) : maxLength_(maxLength) {}
    // Appends bytes and adds every line they complete to lines.
    void feed(const char* data, size_t size, std::vector<Line>& lines);
    // Bytes of an unfinished line held now (at most maxLength).
    size_t pending() const { return partial_.size(); }

private:
    const size_t maxLength_;
    std::string partial_;
    bool skipping_ = false;
};

// Splits one line into its words; false when a quote is not closed, an escape
// ends the line, or the line holds control characters (binary garbage).
bool splitNutWords(std::string_view line, std::vector<std::string>& words);

// A value as the answers carry it: in double quotes, with " and \ escaped.
std::string nutQuote(std::string_view text);
