/* The parts of the HID minidriver interface this driver uses, written from the
 * public documentation of the Windows driver kit (MinGW-w64 has no hidport.h,
 * and its hidclass.h carries wrong request codes). */
#pragma once

#include <ntddk.h>

#define HID_REVISION_1 0x00000001

typedef struct {
    ULONG Revision;
    PDRIVER_OBJECT DriverObject;
    PUNICODE_STRING RegistryPath;
    ULONG DeviceExtensionSize;
    BOOLEAN DevicesArePolled;
    UCHAR Reserved[3];
} HidMinidriverRegistration;

/* What hidclass puts at the start of each device object's extension. */
typedef struct {
    PDEVICE_OBJECT PhysicalDeviceObject;
    PDEVICE_OBJECT NextDeviceObject;
    PVOID MiniDeviceExtension;
} HidDeviceExtension;

#pragma pack(push, 1)
typedef struct {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdHID;
    UCHAR bCountry;
    UCHAR bNumDescriptors;
    UCHAR bReportType;
    USHORT wReportLength;
} HidDescriptor;
#pragma pack(pop)

typedef struct {
    ULONG Size;
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
    USHORT Reserved[11];
} HidDeviceAttributes;

typedef struct {
    PUCHAR reportBuffer;
    ULONG reportBufferLen;
    UCHAR reportId;
} HidXferPacket;

/* The requests hidclass sends its minidriver. */
#define HID_MINI_CTL(n) CTL_CODE(FILE_DEVICE_KEYBOARD, (n), METHOD_NEITHER, FILE_ANY_ACCESS)
#define HID_MINI_GET_DEVICE_DESCRIPTOR HID_MINI_CTL(0)
#define HID_MINI_GET_REPORT_DESCRIPTOR HID_MINI_CTL(1)
#define HID_MINI_READ_REPORT HID_MINI_CTL(2)
#define HID_MINI_WRITE_REPORT HID_MINI_CTL(3)
#define HID_MINI_GET_STRING HID_MINI_CTL(4)
#define HID_MINI_ACTIVATE_DEVICE HID_MINI_CTL(7)
#define HID_MINI_DEACTIVATE_DEVICE HID_MINI_CTL(8)
#define HID_MINI_GET_DEVICE_ATTRIBUTES HID_MINI_CTL(9)

/* String ids of the get-string request (low word of its argument). Windows
 * asks with 14/15/16; Wine 8 with 1/2/3. */
#define HID_STRING_MANUFACTURER 14
#define HID_STRING_PRODUCT 15
#define HID_STRING_SERIAL 16

NTSTATUS NTAPI HidRegisterMinidriver(HidMinidriverRegistration* registration);
