#pragma once

#include "ParamType.h"

#include <cstdint>
#include <string_view>
#include <vector>

// One stored parameter of the supply as the programmer knows it.
struct ParamInfo {
    int32_t index;           // number on the device; only the low byte is sent and compared
    int32_t size;            // value bytes on the wire (1 or 2, high byte first); 0 = absent
    const char* name;        // entry in the option list
    bool listed;             // offered in the option list at all
    ParamType type;          // how the value is shown and entered
    double factor;           // display units per raw unit
    const char* description; // shown while the row is selected
    const char* unit;        // unit label next to the value field
};

inline constexpr int paramRowCount = 47;

// The parameter rows, addressed by row number. Writable only because the
// voltage factors change with the supply's firmware (useFirmware2Scales).
// Read and written on one thread only.
extern ParamInfo paramTable[paramRowCount];

// Installs the factors of firmware major version 2 and later in the twelve
// voltage rows. Calling it again changes nothing further.
void useFirmware2Scales();

// Puts the first scale set (the table's initial content) back. A running
// program never goes back on its own: this is for tests, and for an owner that
// starts decoding a newly opened device and wants the initial state.
void restoreFirstScales();

// True once useFirmware2Scales has installed the second set.
bool firmware2ScalesInUse();

// The two sets of voltage factors, as a value: what a client that talks to
// one supply keeps for it instead of switching the table.
enum class ScaleSet { first, firmware2 };

// The set a supply with this firmware major version uses: the second from 2 on.
ScaleSet scaleSetFor(int firmwareMajor);

// Row `row` of the table with the factor it has in `scales`, whatever set
// the table holds now; what the conversions take for a known supply.
ParamInfo paramRow(int row, ScaleSet scales);

// The row whose name is exactly `name`, or -1: how code names the rows it reads.
int paramRowNamed(std::string_view name);

// The fixed first entry of the option list; its item data is -1.
inline constexpr char optionListFirstEntry[] = "Select a message ...";
inline constexpr int optionListFirstItemData = -1;

// Row numbers of the rows the option list offers after its first entry, in
// list order: every row with a size and the listed flag, in table order.
std::vector<int> optionListRows();
