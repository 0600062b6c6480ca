#pragma once

#include <cstdint>
#include <string>

// The few file operations the spool needs; those that write have their data
// on the disk when they return true. One implementation per platform (DurableFilesPosix.cpp,
// DurableFilesWin32.cpp). Failures leave errno set for the message.
namespace durable {

// Creates or empties path for writing (binary, not inherited by children);
// append: every write goes to the end. -1 on failure.
int createFile(const std::string& path, bool append);
bool writeAll(int fd, const std::string& data);
// The file's data (and what is needed to read it back) on the disk.
bool syncData(int fd);
void closeFile(int fd);

// Writes content to a temporary file beside path, syncs it and renames it over
// path: afterwards path holds the old or the new content, whole.
bool replaceFile(const std::string& path, const std::string& content);
// Cuts path to size bytes.
bool truncateFile(const std::string& path, uint64_t size);
void removeFile(const std::string& path);
// A name created in or removed from folder survives a power loss.
void syncFolder(const std::string& folder);

} // namespace durable
