#pragma once

#include "ComboBox.h"
#include "SliderCtrl.h"
#include "Dialog.h"

// "Appearance": the popup's skin, its always-on-top mode and its
// transparency. The dialog only collects the choices; the caller applies them.
class CSkinDlg : public CDialog {
public:
    explicit CSkinDlg(CWnd* parent = nullptr);
    ~CSkinDlg() override = default;

    int m_nSkin = 0; // chosen entry = skin number; -1 for none
    CComboBox m_comboSkin;
    int m_bAlwaysOnTop = 0;
    int m_nTransparency = 0; // 10 to 100
    CSliderCtrl m_sliderTransparency;

    // Skin numbers the list offers, from 0 up.
    static constexpr int maxSkins = 10;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override;
};
