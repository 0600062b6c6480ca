// Report decoding on buffers of any length and content.
#include "HArray.h"
#include "ParamTable.h"
#include "ReportDecoder.h"
#include "ReportWindow.h"
#include "StatusReading.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
// A window with a full option list that checks every call it receives.
class CheckingWindow : public ReportWindow {
public:
    void setFieldText(int controlId, const std::string&) override {
        if (controlId < fieldInputVoltage ||
            (controlId > fieldState && controlId != fieldStatusHistory))
            std::abort();
    }
    void pushTextsToControls() override {}
    void setCaption(const std::string& text) override {
        if (text.empty())
            std::abort();
    }
    int optionCount() const override { return static_cast<int>(rows_.size()) + 1; }
    int optionItemData(int position) const override {
        if (position <= 0 || position >= optionCount())
            std::abort();
        return rows_[position - 1];
    }
    void selectOption(int position) override {
        if (position <= 0 || position >= optionCount())
            std::abort();
    }
    void setValueText(const std::string&) override {}
    void enableValueField(bool) override {}
    void showMessage(const std::string&) override {}
    void endDialog(int) override {}

private:
    std::vector<int> rows_ = optionListRows();
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HArray report;
    report.assign(static_cast<int32_t>(size), data);
    CheckingWindow window;
    decodeReport(report, window);
    decodeStatus(report.data, report.length);
    restoreFirstScales();
    return 0;
}
