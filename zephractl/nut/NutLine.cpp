#include "NutLine.h"

void NutLineReader::feed(const char* data, size_t size, std::vector<Line>& lines) {
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            if (skipping_) {
                skipping_ = false;
            } else {
                if (!partial_.empty() && partial_.back() == '\r')
                    partial_.pop_back();
                lines.push_back({false, std::move(partial_)});
            }
            partial_.clear();
        } else if (!skipping_) {
            if (partial_.size() >= maxLength_) {
                lines.push_back({true, {}});
                partial_.clear();
                skipping_ = true;
            } else {
                partial_.push_back(c);
            }
        }
    }
}

bool splitNutWords(std::string_view line, std::vector<std::string>& words) {
    words.clear();
    size_t i = 0;
    const size_t n = line.size();
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F)
            return false;
    }
    while (i < n) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    if (i >= n)
                        return false;
                    word.push_back(line[i++]);
                } else {
                    word.push_back(c);
                }
            }
            if (!closed)
                return false;
            // A quoted word ends at its closing quote; text straight after it
            // belongs to no word the protocol knows.
            if (i < n && line[i] != ' ' && line[i] != '\t')
                return false;
        } else {
            while (i < n && line[i] != ' ' && line[i] != '\t') {
                if (line[i] == '"')
                    return false;
                if (line[i] == '\\') {
                    if (++i >= n)
                        return false;
                }
                word.push_back(line[i++]);
            }
        }
        words.push_back(std::move(word));
    }
    return true;
}

std::string nutQuote(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}
