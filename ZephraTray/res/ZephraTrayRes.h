// Resource numbers of the tray monitor, shared by the .rc files and the code.
#pragma once

// System menu command of the About box.
#define IDM_ABOUTBOX 0x0010

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_ZEPHRATRAY_DIALOG 102
#define IDR_MAINFRAME 128
#define IDI_TRAYBASE 129
#define IDR_TRAYMENU 131
#define IDD_PROPERTIES 132
#define IDD_SKIN 133

// Tip text of the tray icon: the constructor asks for 131, the main window for
// 129. Neither is defined in the string table, so the icon has no tooltip.
#define IDS_TRAYTIP_INITIAL 131
#define IDS_TRAYTIP 129

// The maker's web address, shown and opened by the properties dialog's link.
#define IDS_MAKER_ADDRESS 1100
#define ZEPHRA_MAKER_ADDRESS "https://www.quellbright.example/"

#define IDC_TEST 1000
#define IDC_FIRMWARE 1001
#define IDC_MODE 1002
#define IDC_LINK 1003
#define IDC_SKINLIST 1004
#define IDC_TRANSPARENCY 1005
#define IDC_ALWAYSONTOP 1006

#define ID_TRAY_EXIT 32772
#define ID_TRAY_ALWAYSONTOP 32774
#define ID_TRAY_PROPERTIES 32776
#define ID_TRAY_SKIN 32778

// The notification icon's id and its callback message (WM_USER).
#define ZEPHRA_TRAY_ICON_ID 131
#define ZEPHRA_TRAY_CALLBACK 0x0400
