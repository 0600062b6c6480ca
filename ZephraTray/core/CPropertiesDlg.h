#pragma once

#include "CStaticLink.h"
#include "Dialog.h"

#include <string>

// "Zephra Properties": the supply's firmware version and operating mode as
// the monitoring library reports them, and a link to the maker's web site.
class CPropertiesDlg : public CDialog {
public:
    // Reads the version and mode from the library, once.
    explicit CPropertiesDlg(CWnd* parent = nullptr);

    CStaticLink m_link;
    std::string m_strFirmware;
    std::string m_strMode;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    // Reflects the link's colour request to it (the framework has no message
    // reflection of its own).
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
