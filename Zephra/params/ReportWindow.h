#pragma once

#include <string>

// Control ids of the programmer window's fields that incoming reports fill.
enum ReportField : int {
    fieldInputVoltage = 1000,
    fieldIgnition = 1001,
    fieldVoltage3V = 1002,
    fieldVoltage5V = 1003,
    fieldVoltage12V = 1004,
    fieldTemperature = 1005,
    fieldVoltageFlags = 1006,
    fieldStatusFlags1 = 1007,
    fieldStatusFlags2 = 1008,
    fieldTimerFlags = 1009,
    fieldInputFlags = 1010,
    fieldOutputFlags = 1011,
    fieldState = 1012,
    fieldStatusHistory = 1019,
};

// What decoding an incoming report does to the programmer's main window. The
// main window implements it; tests record the calls.
class ReportWindow {
public:
    virtual ~ReportWindow() = default;

    // Sets the text behind a display field (a ReportField id); it reaches the
    // control with the next pushTextsToControls.
    virtual void setFieldText(int controlId, const std::string& text) = 0;
    // Copies every display text into its control.
    virtual void pushTextsToControls() = 0;
    virtual void setCaption(const std::string& text) = 0;

    // The option list: number of entries, an entry's item data (a row number of
    // paramTable, -1 for the first entry), and moving the selection without
    // running the window's own selection handling.
    virtual int optionCount() const = 0;
    virtual int optionItemData(int position) const = 0;
    virtual void selectOption(int position) = 0;

    // The parameter value field.
    virtual void setValueText(const std::string& text) = 0;
    virtual void enableValueField(bool enabled) = 0;

    // A modal message box with an OK button; returns once it is closed.
    virtual void showMessage(const std::string& text) = 0;
    // Ends the main dialog with the given result.
    virtual void endDialog(int result) = 0;
};
