#pragma once

#include "ParamTable.h"

#include <string>
#include <vector>

// The rows the CLI shows, reads and writes: the listed rows of the table, as
// the programmer offers them, without the factory reset (its own command).
std::vector<int> valueRows();

// The row's name as one word: lower case, every run of other characters a
// dash ("PWRSW \"push-down\" time" gives pwrsw-push-down-time).
std::string paramSlug(const ParamInfo& row);

// Finds a value row by its name (any letter case), its slug, a prefix of
// either that only one row has, or its index number. Returns the row number,
// or -1 with the reason in error.
int findValueRow(const std::string& key, std::string& error);

// What parseParamValue accepts for the row, with its range, for messages:
// "a number from 0.00 to 28.64 [V]".
std::string acceptedForm(const ParamInfo& row);

// The value bytes of a reply or a write as formatParamValue takes them: a
// one-byte row's value is its low byte.
std::string formatValueBytes(const ParamInfo& row, unsigned char high, unsigned char low);
