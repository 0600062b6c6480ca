/*
 * Pairs each display control with the function that formats its part of a status reading, so that
 * a test can loop over the table and compare every field with the text expected for a given
 * reading.
 */
#pragma once

#include "StatusReading.h"
#include "StatusTexts.h"
#include "resource.h"

#include <string>

// Each display field of the programmer's window and the text of a status
// reading that it shows.
struct StatusFieldText {
    int id;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    std::string (*text)(const StatusReading&);
};
// Being inline, the table can be included in several source files and still be one object. A new
// display field needs its own row here.
inline const StatusFieldText statusFields[] = {
    {IDC_VOLTAGE_IN, [](const StatusReading& r) { return voltageText(r.inputVoltage); }},
    {IDC_IGNITION, [](const StatusReading& r) { return voltageText(r.ignitionVoltage); }},
    {IDC_VOLTAGE_3V, [](const StatusReading& r) { return voltageText(r.rail3V3); }},
    {IDC_VOLTAGE_5V, [](const StatusReading& r) { return voltageText(r.rail5V); }},
    {IDC_VOLTAGE_12V, [](const StatusReading& r) { return voltageText(r.rail12V); }},
    {IDC_TEMPERATURE, [](const StatusReading& r) { return twoDigitText(r.temperature); }},
    {IDC_STATE, [](const StatusReading& r) { return twoDigitText(r.state); }},
    {IDC_VOLTAGE_FLAGS, [](const StatusReading& r) { return flagText(r.voltageFlags); }},
    {IDC_STATUS_FLAGS_1, [](const StatusReading& r) { return flagText(r.statusFlags1); }},
    {IDC_STATUS_FLAGS_2, [](const StatusReading& r) { return flagText(r.statusFlags2); }},
    {IDC_TIMER_FLAGS, [](const StatusReading& r) { return flagText(r.timerFlags); }},
    {IDC_INPUT_FLAGS, [](const StatusReading& r) { return flagText(r.inputFlags); }},
    {IDC_OUTPUT_FLAGS, [](const StatusReading& r) { return flagText(r.outputFlags); }},
};
