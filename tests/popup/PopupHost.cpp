// A small program that shows the popup as the tray monitor would: created
// modeless from template 130, shown, repainted every second and revealed
// once. It ends after the number of seconds on its command line (default
// 10). For looking at the popup and its skins on a real desktop.
#include "CPopupDialog.h"
#include "WinApp.h"
#include "ZephraLib.h"
#include "popupRes.h"

#include <cstdlib>

namespace {

constexpr UINT_PTR repaintTimer = 1;
constexpr UINT_PTR endTimer = 2;

// A hidden window that drives the popup like the tray monitor's main window.
class HostWindow : public CWnd {
public:
    explicit HostWindow(CPopupDialog& popup) : popup_(popup) {}

protected:
    void OnTimer(UINT_PTR id) override {
        if (id == endTimer) {
            PostQuitMessage(0);
        } else if (popup_.IsWindowVisible()) {
            popup_.RepaintIfChanged();
        }
    }

private:
    CPopupDialog& popup_;
};

class PopupHostApp : public CWinApp {
public:
    PopupHostApp() : CWinApp("ZephraTray") {}

    bool InitInstance() override {
        SetRegistryKey("Quellbright");
        ZephraOpenDevice();
        popup_ = new CPopupDialog;
        popup_->Create(IDD_POPUP, nullptr);
        popup_->ShowWindow(SW_SHOW);
        popup_->Reveal();

        host_ = new HostWindow(*popup_);
        HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                      m_hInstance, nullptr);
        host_->SubclassWindow(window);
        int seconds = std::atoi(m_lpCmdLine);
        host_->SetTimer(repaintTimer, 1000);
        host_->SetTimer(endTimer, static_cast<UINT>(seconds > 0 ? seconds : 10) * 1000);
        return true;
    }

    int ExitInstance() override {
        delete popup_;
        host_->DestroyWindow();
        delete host_;
        ZephraCloseDevice();
        return 0;
    }

private:
    CPopupDialog* popup_ = nullptr;
    HostWindow* host_ = nullptr;
};

PopupHostApp app;

} // namespace
