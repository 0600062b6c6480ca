#include "ReportDecoder.h"
#include "ParamTable.h"
#include "ParamValue.h"
#include "StatusReading.h"

#include <cstdio>
#include <string>

namespace {
void showStatus(const unsigned char* bytes, int length, ReportWindow& window) {
    const StatusReading reading = decodeStatus(bytes, length);
    window.setFieldText(fieldInputVoltage, reading.inputVoltageText);
    window.setFieldText(fieldIgnition, reading.ignitionVoltageText);
    window.setFieldText(fieldVoltage3V, reading.rail3V3Text);
    window.setFieldText(fieldVoltage5V, reading.rail5VText);
    window.setFieldText(fieldVoltage12V, reading.rail12VText);
    window.setFieldText(fieldTemperature, reading.temperatureText);
    window.setFieldText(fieldState, reading.stateText);
    window.setFieldText(fieldVoltageFlags, reading.voltageFlagsText);
    window.setFieldText(fieldStatusFlags1, reading.statusFlags1Text);
    window.setFieldText(fieldTimerFlags, reading.timerFlagsText);
    window.setFieldText(fieldStatusFlags2, reading.statusFlags2Text);
    window.setFieldText(fieldInputFlags, reading.inputFlagsText);
    window.setFieldText(fieldOutputFlags, reading.outputFlagsText);
    window.pushTextsToControls();
    window.setCaption(reading.caption);
}

// Selects the option list entry whose row has the reply's index and shows the
// value; the fixed first entry is never compared, and a reply for a row that
// is not in the list is dropped.
void showParameterReply(const unsigned char* bytes, ReportWindow& window) {
    const int count = window.optionCount();
    for (int position = 1; position < count; ++position) {
        const int row = window.optionItemData(position);
        if (row < 0 || row >= paramRowCount)
            continue;
        if ((paramTable[row].index & 0xFF) != bytes[2])
            continue;
        window.selectOption(position);
        window.setValueText(formatParamValue(paramTable[row], bytes[4], bytes[5]));
        window.enableValueField(true);
        return;
    }
}

// "[05] 01 02 03 (04) 05 ... 16 ": the entry at position p in parentheses.
void showStatusHistory(const unsigned char* bytes, ReportWindow& window) {
    const int marked = bytes[1];
    char piece[16];
    std::snprintf(piece, sizeof piece, "[%02d] ", marked);
    std::string text = piece;
    for (int i = 2; i < reportLength; ++i) {
        std::snprintf(piece, sizeof piece, i == marked ? "(%02x) " : "%02x ", bytes[i]);
        text += piece;
    }
    window.setFieldText(fieldStatusHistory, text);
    window.pushTextsToControls();
}

void handleDisconnect(const unsigned char* bytes, ReportWindow& window) {
    if (!isDisconnectMessage(bytes, reportLength))
        return;
    window.showMessage("Device disconnected!");
    window.endDialog(0);
}
} // namespace

bool isDisconnectMessage(const unsigned char* bytes, int length) {
    return bytes != nullptr && length >= reportLength && bytes[0] == disconnectKind &&
           bytes[1] == 0x01;
}

void decodeReport(const HArray& report, ReportWindow& window) {
    if (report.data == nullptr || report.length < reportLength)
        return;
    const unsigned char* bytes = report.data;
    switch (bytes[0]) {
    case statusReportKind:
        showStatus(bytes, report.length, window);
        break;
    case parameterReplyKind:
        showParameterReply(bytes, window);
        break;
    case statusHistoryKind:
        showStatusHistory(bytes, window);
        break;
    case disconnectKind:
        handleDisconnect(bytes, window);
        break;
    default:
        break;
    }
}
