#pragma once

#include <string>
#include <vector>

// A text file of a supply's settings that a person can read and diff:
//
//   # comment lines
//   zephractl-backup 1
//   date 2026-12-16T03:40:00Z
//   firmware 2.1
//   mode 3
//   parameters 38
//   0 41 10.09 [V] Ignition HIGH limit      <- index, raw bytes (hex, high
//   ...                                         byte first), value, unit, name
//   end
//
// The value text and unit are the programmer's for the raw bytes under the
// scale set of the firmware written in the file.

inline constexpr int backupFormatVersion = 1;

struct BackupEntry {
    int row = 0;          // row number in the parameter table
    unsigned char b1 = 0; // value bytes as a reply carries them (b2 0 for one-byte rows)
    unsigned char b2 = 0;
    std::string value; // value text, as written in the file
};

struct Backup {
    std::string date;
    int firmwareMajor = 0;
    int firmwareMinor = 0;
    int mode = 0;
    std::vector<BackupEntry> entries;
};

// The file's text. Value texts are made here from the bytes, under the
// backup's own scale set.
std::string writeBackup(const Backup& backup);

// Reads and checks a whole file: its header, every entry's index (a value
// row, given once), size, name and unit, that the raw bytes are a value the
// row's conversion gives and takes back, and that the value text is the one
// the bytes show; a file without its last line or with fewer entries than it
// announces is truncated. False with the first problem (and its line) in error.
bool readBackup(const std::string& text, Backup& backup, std::string& error);

// The value text of raw bytes under the first (firmware 1) or second (firmware
// 2 and later) scale set, whichever the table holds now.
std::string valueInScaleSet(int row, unsigned char b1, unsigned char b2, bool firmware2);

// Converts a value text under a scale set, as parseParamValue does; false
// when refused. Bytes as a reply carries them.
bool parseInScaleSet(int row, const std::string& text, bool firmware2, unsigned char& b1,
                     unsigned char& b2);
