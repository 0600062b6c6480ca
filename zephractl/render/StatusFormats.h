#pragma once

#include "StatusReading.h"

#include <nlohmann/json.hpp>

#include <string>

// One status report in each of the CLI's output formats. The numbers are the
// programmer's texts: volts with two decimals as the programmer rounds them.

// Labelled lines, one quantity a line, as a person reads them.
std::string statusText(const StatusReading& reading);

// An object for scripts: volts and degrees as numbers, firmware as "2.1",
// flag bytes as their eight-character bit texts.
nlohmann::json statusJson(const StatusReading& reading);

// The Prometheus text exposition format (for node_exporter's textfile
// collector): every metric with its HELP and TYPE lines.
std::string statusPrometheus(const StatusReading& reading);

// "2.1": major and minor version of the firmware.
std::string firmwareText(const StatusReading& reading);

// Comma-separated values: the header line and one line per report (without
// line ends); flag bytes as their bit texts.
std::string statusCsvHeader();
std::string statusCsvRow(const StatusReading& reading);

// One short line of the main quantities, for watching in a terminal.
std::string statusLine(const StatusReading& reading);
