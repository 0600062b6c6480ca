/*
 * Shows a supply's readings and sends its parameters, with the link as the route to the device.
 * Start-up fills the option list, then opens the supply and starts two timers: one empties the
 * link's queue, the other asks for a new status. Messages go to decodeReport, which is handed this
 * window as its ReportWindow; field texts land in member strings and reach the controls only
 * through UpdateData(false). m_pLink is null while no supply is open, so its users test it first.
 */
#include "ZephraDlg.h"

#include "AboutDlg.h"
#include "HIDDevice.h"
#include "HIDDevices.h"
#include "HIDZephra.h"
#include "ParamTable.h"
#include "ReportDecoder.h"
#include "resource.h"

namespace {
constexpr UINT_PTR drainTimerId = 1;
constexpr UINT drainPeriodMs = 200;
constexpr UINT_PTR refreshTimerId = 2;
constexpr UINT refreshPeriodMs = 1000;

// openSupply tries this id first and the alternate only when nothing was found under it.
constexpr uint16_t supplyProductId = supplyProductIds[0];
constexpr uint16_t supplyAlternateProductId = supplyProductIds[1];

// The lower band of the layout (state, flags, auto refresh, history) is left
// out of the window as shown.
constexpr int hiddenBandHeight = 204;
} // namespace

// The icon comes through the application object when there is one, otherwise straight from the
// module, so the dialog can also be constructed without an application.
CZephraDlg::CZephraDlg(CWnd* parent)
    : CDialog(IDD_ZEPHRA_DIALOG, parent),
      m_hIcon(AfxGetApp() != nullptr
                  ? AfxGetApp()->LoadIcon(IDR_MAINFRAME)
                  : LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME))) {}

// Covers a link that OnDestroy has not closed; after OnDestroy this call finds null and does
// nothing.
CZephraDlg::~CZephraDlg() {
    closeLink();
}

// One table serves both directions: UpdateData(true) copies controls into members,
// UpdateData(false) the reverse. The option controls are bound as objects instead, so an exchange
// does not overwrite a value being typed.
void CZephraDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_VOLTAGE_IN, m_strVoltageIn);
    DDX_Text(pDX, IDC_IGNITION, m_strIgnition);
    DDX_Text(pDX, IDC_TEMPERATURE, m_strTemperature);
    DDX_Text(pDX, IDC_VOLTAGE_3V, m_strVoltage3V);
    DDX_Text(pDX, IDC_VOLTAGE_5V, m_strVoltage5V);
    DDX_Text(pDX, IDC_VOLTAGE_12V, m_strVoltage12V);
    DDX_Text(pDX, IDC_STATE, m_strState);
    DDX_Text(pDX, IDC_VOLTAGE_FLAGS, m_strVoltageFlags);
    DDX_Text(pDX, IDC_STATUS_FLAGS_1, m_strStatusFlags1);
    DDX_Text(pDX, IDC_STATUS_FLAGS_2, m_strStatusFlags2);
    DDX_Text(pDX, IDC_TIMER_FLAGS, m_strTimerFlags);
    DDX_Text(pDX, IDC_INPUT_FLAGS, m_strInputFlags);
    DDX_Text(pDX, IDC_OUTPUT_FLAGS, m_strOutputFlags);
    DDX_Control(pDX, IDC_OPTION_LIST, m_cOptionList);
    DDX_Control(pDX, IDC_OPTION_VALUE, m_cOptionValue);
    DDX_Control(pDX, IDC_OPTION_UNIT, m_cOptionUnit);
    DDX_Control(pDX, IDC_OPTION_DESCRIPTION, m_cOptionDescription);
    DDX_Check(pDX, IDC_AUTO_REFRESH, m_bAutoRefresh);
    DDX_Text(pDX, IDC_STATUS_HISTORY, m_strHistory);
    DDX_Text(pDX, IDC_IO_BUFFER, m_strIOBuffer);
}

bool CZephraDlg::OnInitDialog() {
    // Must come first: the initial data exchange binds the option controls that the lines below
    // use.
    CDialog::OnInitDialog();

    if (HMENU systemMenu = GetSystemMenu(false)) {
        const std::string about = AfxLoadString(IDS_ABOUTBOX);
        if (!about.empty()) {
            AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuA(systemMenu, MF_STRING, IDM_ABOUTBOX, about.c_str());
        }
    }

    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    m_nTimer1 = -1;
    m_nTimer2 = -1;

    // The list is filled but stays disabled until openSupply succeeds, so without a supply no
    // parameter can be picked.
    fillOptionList();
    m_cOptionValue.EnableWindow(false);
    m_cOptionList.EnableWindow(false);

    openSupply();

    // Only the height changes: a window 700 pixels high becomes 496, its top left corner staying
    // in place.
    const RECT rect = GetWindowRect();
    MoveWindow(rect.left, rect.top, rect.right - rect.left,
               rect.bottom - rect.top - hiddenBandHeight, true);
    return true;
}

void CZephraDlg::fillOptionList() {
    const int first = m_cOptionList.AddString(optionListFirstEntry);
    m_cOptionList.SetItemData(first, static_cast<DWORD_PTR>(optionListFirstItemData));
    for (int row = 0; row < paramRowCount; ++row) {
        const ParamInfo& info = paramTable[row];
        if (info.size == 0 || !info.listed)
            continue;
        // Skipped rows make position and row differ, so the row number is kept as item data. If
        // rows 0 and 2 are listed and row 1 is not, row 2 sits at position 2, after the fixed
        // entry and row 0.
        const int position = m_cOptionList.AddString(info.name);
        m_cOptionList.SetItemData(position, static_cast<DWORD_PTR>(row));
    }
    m_cOptionList.SetCurSel(0);
}

void CZephraDlg::openSupply() {
    HIDDescriptor* descriptor = nullptr;
    {
        // The block ends the enumerator before any message box or device opening; the descriptor
        // it found is used beyond it.
        HIDDevices devices;
        descriptor = devices.find(supplyManufacturer, supplyProduct, supplyProductId);
        if (descriptor == nullptr)
            descriptor = devices.find(supplyManufacturer, supplyProduct, supplyAlternateProductId);
    }
    if (descriptor == nullptr) {
        AfxMessageBox("Device not found");
        return;
    }
    auto* device = new HIDDevice(descriptor);
    m_pLink = new HIDZephra(device);
    m_nTimer1 = static_cast<int>(SetTimer(drainTimerId, drainPeriodMs));
    m_nTimer2 = static_cast<int>(SetTimer(refreshTimerId, refreshPeriodMs));
    // Asks at once instead of leaving the window blank until the first refresh tick a second
    // later.
    m_pLink->sendCommand(commandStatusRequest);
    m_cOptionList.EnableWindow(true);
}

bool CZephraDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (id == IDC_SEND && code == BN_CLICKED) {
        OnSend();
        return true;
    }
    if (id == IDC_OPTION_LIST && code == CBN_SELCHANGE) {
        OnSelchangeOptionList();
        return true;
    }
    if (id == IDC_AUTO_REFRESH && code == BN_CLICKED) {
        // Brings the check box state into m_bAutoRefresh, which OnTimer reads at each refresh
        // tick.
        UpdateData(true);
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CZephraDlg::OnTimer(UINT_PTR id) {
    if (m_pLink != nullptr) {
        if (static_cast<int>(id) == m_nTimer1)
            drainMessages();
        else if (static_cast<int>(id) == m_nTimer2 && m_bAutoRefresh)
            m_pLink->sendCommand(commandStatusRequest);
    }
    CDialog::OnTimer(id);
}

void CZephraDlg::drainMessages() {
    // The link may go while a message is decoded (the disconnect message box
    // runs a message loop), so it is looked at again for every message.
    while (m_pLink != nullptr) {
        // A taken message belongs to this loop, which deletes it after decoding; null means the
        // queue is empty.
        HArray* message = m_pLink->takeMessage();
        if (message == nullptr)
            break;
        decodeReport(*message, *this);
        delete message;
    }
    UpdateData(false);
}

void CZephraDlg::OnSysCommand(UINT id, LPARAM lParam) {
    // The low four bits are masked off before comparing, so 0x0013 also counts as 0x0010.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
        return;
    }
    CDialog::OnSysCommand(id, lParam);
}

void CZephraDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int iconWidth = GetSystemMetrics(SM_CXICON);
    const int iconHeight = GetSystemMetrics(SM_CYICON);
    const RECT client = GetClientRect();
    // Centres the icon, rounding an odd gap up: a client width of 37 with a 32-pixel icon gives
    // (37 - 32 + 1) / 2 = 3.
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
}

HCURSOR CZephraDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

void CZephraDlg::OnDestroy() {
    CDialog::OnDestroy();
    // Closes the link while the dialog object still lives, without waiting for the destructor.
    if (m_pLink != nullptr) {
        KillTimer(static_cast<UINT_PTR>(m_nTimer2));
        closeLink();
    }
}

void CZephraDlg::closeLink() {
    if (m_pLink == nullptr)
        return;
    // The link unbinds from the device first; the device then closes and
    // ends its reader thread.
    HIDPort* device = m_pLink->device;
    // The device pointer was read out above because the link is gone after this. m_pLink is
    // cleared before the device is deleted, so nothing reached meanwhile can use the old link.
    delete m_pLink;
    m_pLink = nullptr;
    delete device;
}

// Only stores the text; the control changes at the next UpdateData(false). An id without a case is
// ignored.
void CZephraDlg::setFieldText(int controlId, const std::string& text) {
    switch (controlId) {
    case fieldInputVoltage:
        m_strVoltageIn = text;
        break;
    case fieldIgnition:
        m_strIgnition = text;
        break;
    case fieldVoltage3V:
        m_strVoltage3V = text;
        break;
    case fieldVoltage5V:
        m_strVoltage5V = text;
        break;
    case fieldVoltage12V:
        m_strVoltage12V = text;
        break;
    case fieldTemperature:
        m_strTemperature = text;
        break;
    case fieldState:
        m_strState = text;
        break;
    case fieldVoltageFlags:
        m_strVoltageFlags = text;
        break;
    case fieldStatusFlags1:
        m_strStatusFlags1 = text;
        break;
    case fieldStatusFlags2:
        m_strStatusFlags2 = text;
        break;
    case fieldTimerFlags:
        m_strTimerFlags = text;
        break;
    case fieldInputFlags:
        m_strInputFlags = text;
        break;
    case fieldOutputFlags:
        m_strOutputFlags = text;
        break;
    case fieldStatusHistory:
        m_strHistory = text;
        break;
    default:
        break;
    }
}

void CZephraDlg::pushTextsToControls() {
    UpdateData(false);
}

void CZephraDlg::setCaption(const std::string& text) {
    SetWindowText(text.c_str());
}

// Counts the fixed first entry too, so parameters start at position 1.
int CZephraDlg::optionCount() const {
    return m_cOptionList.GetCount();
}

// Gives the paramTable row for a parameter, or optionListFirstItemData for the fixed entry.
int CZephraDlg::optionItemData(int position) const {
    return static_cast<int>(m_cOptionList.GetItemData(position));
}

// Selecting from code sends no CBN_SELCHANGE, so this does not run OnSelchangeOptionList and
// requests nothing from the supply.
void CZephraDlg::selectOption(int position) {
    m_cOptionList.SetCurSel(position);
}

// Writes to the control directly, since the value field has no member string and UpdateData would
// not carry the text.
void CZephraDlg::setValueText(const std::string& text) {
    m_cOptionValue.SetWindowText(text.c_str());
}

void CZephraDlg::enableValueField(bool enabled) {
    m_cOptionValue.EnableWindow(enabled);
}

// Blocks its caller until the box is closed, while timer messages are still dispatched;
// drainMessages can therefore be entered again during decoding.
void CZephraDlg::showMessage(const std::string& text) {
    AfxMessageBox(text.c_str());
}

// Only marks the modal loop to end; the caller runs on, and DoModal returns the result afterwards.
void CZephraDlg::endDialog(int result) {
    EndDialog(result);
}
