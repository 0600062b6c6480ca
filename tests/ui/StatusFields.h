#pragma once

#include "StatusReading.h"
#include "resource.h"

#include <string>

// Each display field of the programmer's window and the text of a status
// reading that it shows.
struct StatusFieldText {
    int id;
    std::string StatusReading::*text;
};
inline const StatusFieldText statusFields[] = {
    {IDC_VOLTAGE_IN, &StatusReading::inputVoltageText},
    {IDC_IGNITION, &StatusReading::ignitionVoltageText},
    {IDC_VOLTAGE_3V, &StatusReading::rail3V3Text},
    {IDC_VOLTAGE_5V, &StatusReading::rail5VText},
    {IDC_VOLTAGE_12V, &StatusReading::rail12VText},
    {IDC_TEMPERATURE, &StatusReading::temperatureText},
    {IDC_STATE, &StatusReading::stateText},
    {IDC_VOLTAGE_FLAGS, &StatusReading::voltageFlagsText},
    {IDC_STATUS_FLAGS_1, &StatusReading::statusFlags1Text},
    {IDC_STATUS_FLAGS_2, &StatusReading::statusFlags2Text},
    {IDC_TIMER_FLAGS, &StatusReading::timerFlagsText},
    {IDC_INPUT_FLAGS, &StatusReading::inputFlagsText},
    {IDC_OUTPUT_FLAGS, &StatusReading::outputFlagsText},
};
