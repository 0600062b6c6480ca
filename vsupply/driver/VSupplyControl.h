/* What the virtual supply's driver and its user-mode side agree on: the
 * control device, its requests and the identity record the driver reads from
 * its service key when a supply is plugged in. Plain C, shared by both sides. */
#pragma once

#define VSUPPLY_SERVICE_NAME L"ZephraVSupply"
#define VSUPPLY_HARDWARE_ID L"ROOT\\ZEPHRAVSUPPLY"
#define VSUPPLY_CONTROL_DEVICE L"\\Device\\ZephraVSupply"
#define VSUPPLY_CONTROL_LINK L"\\DosDevices\\ZephraVSupply"
#define VSUPPLY_CONTROL_PATH "\\\\.\\ZephraVSupply"
/* Under the service key: REG_BINARY, one VSupplyIdentity. */
#define VSUPPLY_IDENTITY_KEY L"Parameters"
#define VSUPPLY_IDENTITY_VALUE L"Identity"

#define VSUPPLY_MAX_REPORT 64
#define VSUPPLY_MAX_STRING 64

#define VSUPPLY_HAS_MANUFACTURER 0x1
#define VSUPPLY_HAS_PRODUCT 0x2

typedef struct VSupplyIdentity {
    unsigned short vendorId;
    unsigned short productId;
    unsigned short versionNumber;
    /* Both count the report-number byte, as HidP_GetCaps does. */
    unsigned short inputReportLength;
    unsigned short outputReportLength;
    unsigned short flags;
    /* UTF-16, zero-terminated. */
    unsigned short manufacturer[VSUPPLY_MAX_STRING];
    unsigned short product[VSUPPLY_MAX_STRING];
} VSupplyIdentity;

/* FILE_DEVICE_UNKNOWN, METHOD_BUFFERED, FILE_ANY_ACCESS. */
#define VSUPPLY_CTL(n) ((0x22u << 16) | (((n) + 0x800u) << 2))
/* Out: the next output report the host wrote; waits for one. */
#define IOCTL_VSUPPLY_TAKE_OUTPUT VSUPPLY_CTL(1)
/* In: one input report for the host. */
#define IOCTL_VSUPPLY_SEND_INPUT VSUPPLY_CTL(2)
/* The cable is pulled: pending and later I/O fail with "not connected". */
#define IOCTL_VSUPPLY_UNPLUG VSUPPLY_CTL(3)
/* Out: one VSupplyState. */
#define IOCTL_VSUPPLY_QUERY VSUPPLY_CTL(4)

typedef struct VSupplyState {
    unsigned long plugged;       /* a supply is started and its cable in */
    unsigned long refusedWrites; /* host writes failed as "not connected" since the pull */
} VSupplyState;
