// Resource ids of the programmer, shared by the resource script and the code.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_ZEPHRA_DIALOG 102
#define IDP_SOCKETS_INIT_FAILED 103
#define IDR_MAINFRAME 128
#define IDB_SUPPLY 130

// System-menu command of the about box; the system keeps the low four bits.
#define IDM_ABOUTBOX 0x0010

#define IDC_VOLTAGE_IN 1000
#define IDC_IGNITION 1001
#define IDC_VOLTAGE_3V 1002
#define IDC_VOLTAGE_5V 1003
#define IDC_VOLTAGE_12V 1004
#define IDC_TEMPERATURE 1005
#define IDC_VOLTAGE_FLAGS 1006
#define IDC_STATUS_FLAGS_1 1007
#define IDC_STATUS_FLAGS_2 1008
#define IDC_TIMER_FLAGS 1009
#define IDC_INPUT_FLAGS 1010
#define IDC_OUTPUT_FLAGS 1011
#define IDC_STATE 1012
#define IDC_OPTION_LIST 1013
#define IDC_OPTION_VALUE 1014
#define IDC_OPTION_UNIT 1015
#define IDC_SEND 1016
#define IDC_OPTION_DESCRIPTION 1017
#define IDC_AUTO_REFRESH 1018
#define IDC_STATUS_HISTORY 1019
#define IDC_IO_BUFFER 1020

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
