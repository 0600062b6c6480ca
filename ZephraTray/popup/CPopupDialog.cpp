// The popup's life, opacity, fading, dragging and keyboard commands.
#include "CPopupDialog.h"

#include "AppProfileStore.h"
#include "PopupSettings.h"
#include "popupRes.h"

#include <windowsx.h>

namespace {
// Pixels of exactly this colour are not shown at all, whatever the alpha value.
constexpr COLORREF colourKey = RGB(255, 0, 255);
constexpr UINT_PTR fadeTimer = 1;
} // namespace

CPopupDialog::CPopupDialog() : CDialog(IDD_POPUP, nullptr) {
    AppProfileStore store;
    PopupSettings settings = readPopupSettings(store);
    m_nTransparency = settings.transparency;
    m_bAlwaysOnTop = settings.alwaysOnTop;
    m_nOpacity = settings.opacity;
    m_nX = settings.x;
    m_nY = settings.y;
    LoadSkin(settings.skin);
}

CPopupDialog::~CPopupDialog() {
    // The window goes while the whole object still exists; then its skin.
    DestroyWindow();
    releaseSkin();
}

bool CPopupDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    LONG exStyle = GetWindowLongA(m_hWnd, GWL_EXSTYLE);
    SetWindowLongA(m_hWnd, GWL_EXSTYLE, exStyle & ~WS_EX_APPWINDOW);
    m_bDocked = false;
    // A saved place counts only if both coordinates are present. It is clamped because the screen
    // or the skin's size may have changed since it was saved.
    if (m_nX != noPosition && m_nY != noPosition) {
        RECT rect{m_nX, m_nY, m_nX + m_nWidth, m_nY + m_nHeight};
        ClampToWorkArea(rect);
        moveTo(rect);
    } else {
        PlaceInCorner();
    }
    SetOpacity(m_nOpacity);
    StorePosition(false);
    SetWindowText("ZephraTitle");
    return true;
}

void CPopupDialog::OnOK() {
    ShowWindow(SW_HIDE);
}

void CPopupDialog::OnCancel() {
    ShowWindow(SW_HIDE);
}

void CPopupDialog::SetOpacity(int percent) {
    // Before the window exists there is nothing to apply; OnInitDialog later applies the level
    // kept in m_nOpacity.
    if (m_hWnd != nullptr)
        showAlpha(opacityAlpha(percent));
}

void CPopupDialog::showAlpha(int alpha) {
    LONG exStyle = GetWindowLongA(m_hWnd, GWL_EXSTYLE);
    SetWindowLongA(m_hWnd, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    // The alpha has to be within 0 to 255 already, as the cast keeps only the low byte: 382 would
    // become 126.
    SetLayeredWindowAttributes(m_hWnd, colourKey, static_cast<BYTE>(alpha),
                               LWA_COLORKEY | LWA_ALPHA);
}

void CPopupDialog::SetAlwaysOnTop(bool on) {
    m_bAlwaysOnTop = on;
    // The resting level is the chosen transparency in this mode and 0, invisible, outside it.
    m_nOpacity = on ? m_nTransparency : 0;
    SetOpacity(m_nOpacity); // a running fade carries on from here
    AppProfileStore().writeInt(settingKey::alwaysOnTop, on ? 1 : 0);
}

FadeState CPopupDialog::fadeState() const {
    return {m_nTimerId != -1, m_bRising, m_nOpacity, m_bAlwaysOnTop, m_nTransparency};
}

// Takes back only the direction and the level. Starting and stopping the timer is left to Reveal
// and OnTimer, which act on the step they are given.
void CPopupDialog::setFadeState(const FadeState& fade) {
    m_bRising = fade.rising;
    m_nOpacity = fade.opacity;
}

void CPopupDialog::Reveal() {
    if (m_hWnd == nullptr)
        return; // a timer needs the window
    FadeState fade = fadeState();
    RevealStep step = fadeReveal(fade);
    if (step == RevealStep::alreadyRising)
        return;
    // The work area may have changed while the popup was invisible, so it is pulled back in before
    // it fades up.
    RECT rect = GetWindowRect();
    if (ClampToWorkArea(rect))
        moveTo(rect);
    setFadeState(fade);
    if (step == RevealStep::startTimer) {
        UINT_PTR id = SetTimer(fadeTimer, fadeTimerPeriodMs);
        // SetTimer returns 0 on failure, while the fade state takes -1 to mean that no timer runs,
        // so the one is turned into the other.
        m_nTimerId = id != 0 ? static_cast<int>(id) : -1;
        if (m_nTimerId == -1)
            m_bRising = false; // no timer, no fade
    }
}

void CPopupDialog::OnTimer(UINT_PTR) {
    FadeState fade = fadeState();
    FadeTick tick = fadeTick(fade);
    setFadeState(fade);
    if (tick.stopTimer) {
        // The id is needed to stop the timer and may be reset only afterwards.
        KillTimer(static_cast<UINT_PTR>(m_nTimerId));
        m_nTimerId = -1;
    }
    showAlpha(tick.alpha);
    Default();
}

void CPopupDialog::OnButtonDown(int x, int y) {
    // Only the first button pressed starts a drag; a second one pressed meanwhile must not move
    // the anchor.
    if (GetCapture() == nullptr) {
        m_ptAnchor = {x, y};
        SetCapture(m_hWnd);
    }
}

void CPopupDialog::OnMouseMove(int x, int y) {
    Reveal();
    if (GetCapture() != m_hWnd)
        return;
    RECT rect = GetWindowRect();
    // Moves the window by the pointer's distance from the anchor. With the anchor at (10, 5) and
    // the pointer at (14, 5) it goes 4 to the right, which puts the pointer over the anchor again.
    OffsetRect(&rect, x - m_ptAnchor.x, y - m_ptAnchor.y);
    ClampToWorkArea(rect);
    moveTo(rect);
    // The position is only recorded during the drag; it is saved once, when the button is
    // released.
    StorePosition(false);
}

void CPopupDialog::OnButtonUp() {
    if (GetCapture() != m_hWnd)
        return;
    ReleaseCapture();
    StorePosition(true);
}

void CPopupDialog::moveTo(const RECT& rect) {
    MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, true);
}

LRESULT CPopupDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        // A nonzero result tells Windows that the background is already erased.
        return OnEraseBkgnd(reinterpret_cast<HDC>(wParam)) ? 1 : 0;
    case WM_PRINTCLIENT: // drawing into a surface of the caller's
        if (lParam & PRF_ERASEBKGND)
            drawBackground(reinterpret_cast<HDC>(wParam));
        if (lParam & PRF_CLIENT)
            drawTexts(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_MOUSEMOVE:
        // These macros keep the sign. During a captured drag the pointer can be left of or above
        // the window, and LOWORD would turn -3 into 65533.
        OnMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return Default();
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        OnButtonDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return Default();
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        OnButtonUp();
        return Default();
    case WM_KEYDOWN:
        // Keys reach the popup directly when no dialog loop translates them
        // for it (it is not the program's modal window): the same commands.
        if (wParam == VK_ESCAPE || wParam == VK_RETURN) {
            // Sends what a click on the button would send, so the keys also end in OnOK or
            // OnCancel and hide the popup.
            SendMessage(WM_COMMAND, MAKEWPARAM(wParam == VK_ESCAPE ? IDCANCEL : IDOK, BN_CLICKED));
            return 0;
        }
        break;
    default:
        break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
