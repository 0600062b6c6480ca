#pragma once

#include <fstream>
#include <string>

// A file that a long-running command appends lines to (`watch --output`,
// `serve --log`). It is opened for appending, so a restarted logger continues
// its file; the header line (if any) goes into an empty or new file only,
// never into one that has lines. reopen() opens the path anew, for log
// rotation: a file moved away keeps its lines, a new one gets the header.
class LogFile {
public:
    // False with what went wrong in error.
    bool open(const std::string& path, const std::string& header, std::string& error);
    bool reopen(std::string& error);
    // One whole line, flushed at once; false when it could not be written.
    bool write(const std::string& line);
    bool isOpen() const { return file_.is_open(); }
    const std::string& path() const { return path_; }

private:
    bool openPath(std::string& error);

    std::ofstream file_;
    std::string path_;
    std::string header_;
};
