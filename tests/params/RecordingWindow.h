/*
 * Stands in for the report dialog in tests, so decoding can be checked without a real window.
 * Calls that change the window are logged as short texts in one shared list, which lets a test
 * compare their order. Field, caption, selection and value calls also keep the latest state for
 * direct checks. The queries answer from the item list, which a test may replace before decoding.
 */
#pragma once

#include "ParamTable.h"
#include "ReportWindow.h"

#include <map>
#include <string>
#include <vector>

// A window that keeps what decoding did to it, in order, with an option list
// filled the way the programmer fills its own.
class RecordingWindow : public ReportWindow {
public:
    RecordingWindow() {
        // Position 0 holds the first item's data, so the row entries start at position 1.
        items.push_back(optionListFirstItemData);
        for (int row : optionListRows())
            items.push_back(row);
    }

    void setFieldText(int controlId, const std::string& text) override {
        fields[controlId] = text;
        events.push_back("field " + std::to_string(controlId) + " " + text);
    }
    void pushTextsToControls() override { events.push_back("push"); }
    void setCaption(const std::string& text) override {
        caption = text;
        events.push_back("caption " + text);
    }
    int optionCount() const override { return static_cast<int>(items.size()); }
    // at() throws std::out_of_range for a bad position, so code that runs past the list fails the
    // test.
    int optionItemData(int position) const override { return items.at(position); }
    void selectOption(int position) override {
        selected = position;
        events.push_back("select " + std::to_string(position));
    }
    void setValueText(const std::string& text) override {
        valueText = text;
        events.push_back("value " + text);
    }
    void enableValueField(bool enabled) override {
        valueEnabled = enabled;
        events.push_back(enabled ? "enable" : "disable");
    }
    void showMessage(const std::string& text) override { events.push_back("message " + text); }
    void endDialog(int result) override { events.push_back("end " + std::to_string(result)); }

    // Position of a row's entry in the option list, or -1.
    int positionOf(int row) const {
        for (int position = 0; position < optionCount(); ++position) {
            if (items[position] == row)
                return position;
        }
        return -1;
    }

    std::vector<int> items;
    std::map<int, std::string> fields;
    std::vector<std::string> events;
    std::string caption;
    int selected = 0;
    std::string valueText;
    bool valueEnabled = false;
};
