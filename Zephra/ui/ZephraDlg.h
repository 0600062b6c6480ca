#pragma once

#include "Framework.h"
#include "ReportWindow.h"

#include <string>

class HIDZephra;

// The programmer's main window: finds and opens the supply, shows its live
// measurements (drained from the link every 200 ms, requested every second
// while "Auto refresh" is on) and edits its stored parameters.
class CZephraDlg : public CDialog, private ReportWindow {
public:
    explicit CZephraDlg(CWnd* parent = nullptr);
    ~CZephraDlg() override;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    void OnSysCommand(UINT id, LPARAM lParam) override;
    void OnPaint() override;
    HCURSOR OnQueryDragIcon() override;
    void OnDestroy() override;

    // Option editing.
    void OnSelchangeOptionList();
    void OnSend();

private:
    void fillOptionList();
    void openSupply();
    void drainMessages();
    void closeLink();

    // ReportWindow: what decoding an incoming message does to this window.
    void setFieldText(int controlId, const std::string& text) override;
    void pushTextsToControls() override;
    void setCaption(const std::string& text) override;
    int optionCount() const override;
    int optionItemData(int position) const override;
    void selectOption(int position) override;
    void setValueText(const std::string& text) override;
    void enableValueField(bool enabled) override;
    void showMessage(const std::string& text) override;
    void endDialog(int result) override;

    HIDZephra* m_pLink = nullptr;
    int m_nTimer1 = -1;
    int m_nTimer2 = -1;
    HICON m_hIcon;

    std::string m_strVoltageIn;
    std::string m_strIgnition;
    std::string m_strTemperature;
    std::string m_strVoltage3V;
    std::string m_strVoltage5V;
    std::string m_strVoltage12V;
    std::string m_strState;

    std::string m_strVoltageFlags;
    std::string m_strStatusFlags1;
    std::string m_strStatusFlags2;
    std::string m_strTimerFlags;
    std::string m_strInputFlags;
    std::string m_strOutputFlags;

    CComboBox m_cOptionList;
    CWnd m_cOptionValue;
    CWnd m_cOptionUnit;
    CWnd m_cOptionDescription;

    bool m_bAutoRefresh = true;
    std::string m_strHistory;
    std::string m_strIOBuffer;
};
