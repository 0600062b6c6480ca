#include "ReportDecoder.h"
#include "MessageKinds.h"
#include "ParamTable.h"
#include "ParamValue.h"
#include "StatusReading.h"
#include "StatusTexts.h"

#include <cstdio>
#include <string>

namespace {
void showStatus(const unsigned char* bytes, int length, ReportWindow& window) {
    const StatusReading reading = decodeStatus(bytes, length);
    window.setFieldText(fieldInputVoltage, voltageText(reading.inputVoltage));
    window.setFieldText(fieldIgnition, voltageText(reading.ignitionVoltage));
    window.setFieldText(fieldVoltage3V, voltageText(reading.rail3V3));
    window.setFieldText(fieldVoltage5V, voltageText(reading.rail5V));
    window.setFieldText(fieldVoltage12V, voltageText(reading.rail12V));
    window.setFieldText(fieldTemperature, twoDigitText(reading.temperature));
    window.setFieldText(fieldState, twoDigitText(reading.state));
    window.setFieldText(fieldVoltageFlags, flagText(reading.voltageFlags));
    window.setFieldText(fieldStatusFlags1, flagText(reading.statusFlags1));
    window.setFieldText(fieldTimerFlags, flagText(reading.timerFlags));
    window.setFieldText(fieldStatusFlags2, flagText(reading.statusFlags2));
    window.setFieldText(fieldInputFlags, flagText(reading.inputFlags));
    window.setFieldText(fieldOutputFlags, flagText(reading.outputFlags));
    window.pushTextsToControls();
    window.setCaption(captionText(reading));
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
    for (int i = 2; i < supplyReportLength; ++i) {
        std::snprintf(piece, sizeof piece, i == marked ? "(%02x) " : "%02x ", bytes[i]);
        text += piece;
    }
    window.setFieldText(fieldStatusHistory, text);
    window.pushTextsToControls();
}

void handleDisconnect(const unsigned char* bytes, ReportWindow& window) {
    if (!isDisconnectMessage(bytes, supplyReportLength))
        return;
    window.showMessage("Device disconnected!");
    window.endDialog(0);
}
} // namespace

bool isDisconnectMessage(const unsigned char* bytes, int length) {
    return bytes != nullptr && length >= supplyReportLength && bytes[0] == kindDisconnect &&
           bytes[1] == 0x01;
}

void decodeReport(const HArray& report, ReportWindow& window) {
    if (report.data == nullptr || report.length < supplyReportLength)
        return;
    const unsigned char* bytes = report.data;
    switch (bytes[0]) {
    case kindStatusReport:
        showStatus(bytes, report.length, window);
        break;
    case kindParameterReply:
        showParameterReply(bytes, window);
        break;
    case kindStatusHistory:
        showStatusHistory(bytes, window);
        break;
    case kindDisconnect:
        handleDisconnect(bytes, window);
        break;
    default:
        break;
    }
}
