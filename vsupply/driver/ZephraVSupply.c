/* HID minidriver of the virtual supply: a thin relay between the host's HID
 * stack and a user-mode supply process. It presents the identity and report
 * descriptor read from its service key when a supply is plugged in, hands
 * every output report the host writes to the supply process and every input
 * report the supply process sends to the host. A control device carries that
 * exchange and the pulling of the cable. One supply at a time. */
#include "HidMinidriver.h"
#include "VSupplyControl.h"

#define QUEUE_DEPTH 32

typedef struct {
    USHORT length;
    UCHAR bytes[VSUPPLY_MAX_REPORT];
} Report;

typedef struct {
    Report items[QUEUE_DEPTH];
    ULONG head;
    ULONG count;
} ReportQueue;

/* hidclass's per-device extension for this minidriver. */
typedef struct {
    VSupplyIdentity identity;
    UCHAR reportDescriptor[64];
    USHORT reportDescriptorLength;
} SupplyDevice;

typedef enum { CableNone, CablePlugged, CablePulled } CableState;

static struct {
    KSPIN_LOCK lock;
    PDEVICE_OBJECT control;
    PDEVICE_OBJECT current; /* the started HID device, or none */
    CableState cable;
    ULONG refusedWrites;
    PIRP hostRead;   /* hidclass's pending read-report request */
    PIRP supplyTake; /* the supply process's pending take-output request */
    ReportQueue toHost;
    ReportQueue toSupply;
    PDRIVER_DISPATCH hidCreate;
    PDRIVER_DISPATCH hidClose;
    PDRIVER_DISPATCH hidDeviceControl;
    UNICODE_STRING parametersPath;
    WCHAR parametersPathBuffer[512];
} g;

static NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

/* --- Report queues (caller holds g.lock) --------------------------------- */

static void queuePush(ReportQueue* queue, const UCHAR* bytes, ULONG length) {
    Report* slot;
    if (length > VSUPPLY_MAX_REPORT)
        length = VSUPPLY_MAX_REPORT;
    if (queue->count == QUEUE_DEPTH) { /* full: the oldest report is lost */
        queue->head = (queue->head + 1) % QUEUE_DEPTH;
        --queue->count;
    }
    slot = &queue->items[(queue->head + queue->count) % QUEUE_DEPTH];
    RtlCopyMemory(slot->bytes, bytes, length);
    slot->length = (USHORT)length;
    ++queue->count;
}

static BOOLEAN queuePop(ReportQueue* queue, Report* report) {
    if (queue->count == 0)
        return FALSE;
    *report = queue->items[queue->head];
    queue->head = (queue->head + 1) % QUEUE_DEPTH;
    --queue->count;
    return TRUE;
}

/* --- Parked requests ------------------------------------------------------ */

static VOID NTAPI cancelParked(PDEVICE_OBJECT device, PIRP irp) {
    KIRQL irql;
    (void)device;
    IoReleaseCancelSpinLock(irp->CancelIrql);
    KeAcquireSpinLock(&g.lock, &irql);
    if (g.hostRead == irp)
        g.hostRead = NULL;
    if (g.supplyTake == irp)
        g.supplyTake = NULL;
    KeReleaseSpinLock(&g.lock, irql);
    complete(irp, STATUS_CANCELLED, 0);
}

/* Parks the request in the slot (caller holds g.lock). FALSE: it was cancelled
 * already and the caller completes it, after releasing the lock. */
static BOOLEAN park(PIRP* slot, PIRP irp) {
    IoMarkIrpPending(irp);
    *slot = irp;
    IoSetCancelRoutine(irp, cancelParked);
    if (irp->Cancel && IoSetCancelRoutine(irp, NULL) != NULL) {
        *slot = NULL;
        return FALSE;
    }
    return TRUE;
}

/* Takes the parked request out of its slot (caller holds g.lock); none when
 * there is none or its cancel routine owns it already. */
static PIRP unpark(PIRP* slot) {
    PIRP irp = *slot;
    *slot = NULL;
    if (irp != NULL && IoSetCancelRoutine(irp, NULL) == NULL)
        return NULL;
    return irp;
}

/* Fills a parked read with the next report, if both exist (caller holds g.lock). */
static PIRP fillParked(PIRP* slot, ReportQueue* queue, BOOLEAN toHost) {
    Report report;
    PIRP irp;
    PIO_STACK_LOCATION stack;
    PUCHAR buffer;
    ULONG capacity;
    if (*slot == NULL || queue->count == 0)
        return NULL;
    if ((irp = unpark(slot)) == NULL)
        return NULL;
    queuePop(queue, &report);
    stack = IoGetCurrentIrpStackLocation(irp);
    buffer = toHost ? irp->UserBuffer : irp->AssociatedIrp.SystemBuffer;
    capacity = stack->Parameters.DeviceIoControl.OutputBufferLength;
    if (capacity > report.length)
        capacity = report.length;
    RtlCopyMemory(buffer, report.bytes, capacity);
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = capacity;
    return irp;
}

/* Parks the request and, when `serve`, fills it at once from the queue; then
 * releases g.lock, which the caller holds, and completes what is due. */
static NTSTATUS parkAndServe(PIRP* slot, PIRP irp, ReportQueue* queue, BOOLEAN toHost,
                             BOOLEAN serve, KIRQL irql) {
    PIRP ready = NULL;
    BOOLEAN parked = park(slot, irp);
    if (parked && serve)
        ready = fillParked(slot, queue, toHost);
    KeReleaseSpinLock(&g.lock, irql);
    if (!parked)
        complete(irp, STATUS_CANCELLED, 0);
    if (ready != NULL)
        IoCompleteRequest(ready, IO_NO_INCREMENT);
    return STATUS_PENDING;
}

/* The cable is pulled (caller holds g.lock): the requests parked on both sides
 * end with "not connected"; it returns them for completion outside the lock. */
static void pullLocked(PIRP* hostRead, PIRP* supplyTake) {
    g.cable = CablePulled;
    g.toHost.count = 0;
    g.toSupply.count = 0;
    *hostRead = unpark(&g.hostRead);
    *supplyTake = unpark(&g.supplyTake);
}

static void completePulled(PIRP hostRead, PIRP supplyTake) {
    if (hostRead != NULL)
        complete(hostRead, STATUS_DEVICE_NOT_CONNECTED, 0);
    if (supplyTake != NULL)
        complete(supplyTake, STATUS_DEVICE_NOT_CONNECTED, 0);
}

/* --- Identity ----------------------------------------------------------------- */

static USHORT clampLength(USHORT length) {
    if (length < 2)
        return 2;
    return length > VSUPPLY_MAX_REPORT ? VSUPPLY_MAX_REPORT : length;
}

/* Every report carries its first protocol byte in the report-number position:
 * input reports 0x21, 0x31, 0x32 and output reports 0x81, 0xA4, each followed
 * by length - 1 data bytes, so that both lengths count the number byte. */
static USHORT buildReportDescriptor(const VSupplyIdentity* identity, UCHAR* d) {
    static const UCHAR inputIds[] = {0x21, 0x31, 0x32};
    static const UCHAR outputIds[] = {0x81, 0xA4};
    USHORT inputCount = (USHORT)(clampLength(identity->inputReportLength) - 1);
    USHORT outputCount = (USHORT)(clampLength(identity->outputReportLength) - 1);
    USHORT n = 0;
    ULONG i;
    d[n++] = 0x06, d[n++] = 0x00, d[n++] = 0xFF; /* usage page: vendor defined */
    d[n++] = 0x09, d[n++] = 0x01;                /* usage 1 */
    d[n++] = 0xA1, d[n++] = 0x01;                /* collection: application */
    d[n++] = 0x15, d[n++] = 0x00;                /* logical minimum 0 */
    d[n++] = 0x26, d[n++] = 0xFF, d[n++] = 0x00; /* logical maximum 255 */
    d[n++] = 0x75, d[n++] = 0x08;                /* report size: 8 bits */
    /* report count: the data bytes after the report number */
    d[n++] = 0x96, d[n++] = (UCHAR)inputCount, d[n++] = (UCHAR)(inputCount >> 8);
    for (i = 0; i < sizeof inputIds; ++i) {
        d[n++] = 0x85, d[n++] = inputIds[i]; /* report id */
        d[n++] = 0x09, d[n++] = 0x01;
        d[n++] = 0x81, d[n++] = 0x02; /* input: data, variable */
    }
    d[n++] = 0x96, d[n++] = (UCHAR)outputCount, d[n++] = (UCHAR)(outputCount >> 8);
    for (i = 0; i < sizeof outputIds; ++i) {
        d[n++] = 0x85, d[n++] = outputIds[i];
        d[n++] = 0x09, d[n++] = 0x01;
        d[n++] = 0x91, d[n++] = 0x02; /* output: data, variable */
    }
    d[n++] = 0xC0; /* end collection */
    return n;
}

static NTSTATUS readIdentity(VSupplyIdentity* identity) {
    OBJECT_ATTRIBUTES attributes;
    UNICODE_STRING valueName;
    HANDLE key;
    NTSTATUS status;
    ULONG size = 0;
    UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + sizeof(VSupplyIdentity)];
    PKEY_VALUE_PARTIAL_INFORMATION value = (PKEY_VALUE_PARTIAL_INFORMATION)buffer;

    InitializeObjectAttributes(&attributes, &g.parametersPath,
                               OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
    status = ZwOpenKey(&key, KEY_READ, &attributes);
    if (!NT_SUCCESS(status))
        return status;
    RtlInitUnicodeString(&valueName, VSUPPLY_IDENTITY_VALUE);
    status =
        ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, value, sizeof buffer, &size);
    ZwClose(key);
    if (!NT_SUCCESS(status))
        return status;
    if (value->Type != REG_BINARY || value->DataLength != sizeof *identity)
        return STATUS_INVALID_PARAMETER;
    RtlCopyMemory(identity, value->Data, sizeof *identity);
    identity->manufacturer[VSUPPLY_MAX_STRING - 1] = 0;
    identity->product[VSUPPLY_MAX_STRING - 1] = 0;
    return STATUS_SUCCESS;
}

static NTSTATUS NTAPI addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT fdo) {
    HidDeviceExtension* hid = fdo->DeviceExtension;
    SupplyDevice* supply = hid->MiniDeviceExtension;
    NTSTATUS status;
    (void)driver;
    status = readIdentity(&supply->identity);
    if (!NT_SUCCESS(status)) {
        DbgPrint("zephra vsupply: no identity (%08lx)\n", (unsigned long)status);
        return status;
    }
    supply->reportDescriptorLength =
        buildReportDescriptor(&supply->identity, supply->reportDescriptor);
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

/* --- Requests from hidclass ------------------------------------------------ */

static NTSTATUS copyString(PIRP irp, const unsigned short* text) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG bytes = 0;
    while (text[bytes / 2] != 0)
        bytes += 2;
    bytes += 2;
    if (stack->Parameters.DeviceIoControl.OutputBufferLength < bytes)
        return complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
    RtlCopyMemory(irp->UserBuffer, text, bytes);
    return complete(irp, STATUS_SUCCESS, bytes);
}

static NTSTATUS getString(PIRP irp, const VSupplyIdentity* identity) {
    static const unsigned short serial[] = {'Z', 'V', 'S', '0', '0', '0', '1', 0};
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    USHORT id = (USHORT)((ULONG_PTR)stack->Parameters.DeviceIoControl.Type3InputBuffer & 0xFFFF);
    switch (id) {
    case 1:
    case HID_STRING_MANUFACTURER:
        if (identity->flags & VSUPPLY_HAS_MANUFACTURER)
            return copyString(irp, identity->manufacturer);
        break;
    case 2:
    case HID_STRING_PRODUCT:
        if (identity->flags & VSUPPLY_HAS_PRODUCT)
            return copyString(irp, identity->product);
        break;
    case 3:
    case HID_STRING_SERIAL:
        return copyString(irp, serial);
    }
    return complete(irp, STATUS_NOT_SUPPORTED, 0);
}

static NTSTATUS readReport(PIRP irp) {
    KIRQL irql;
    KeAcquireSpinLock(&g.lock, &irql);
    if (g.hostRead != NULL) {
        KeReleaseSpinLock(&g.lock, irql);
        return complete(irp, STATUS_DEVICE_BUSY, 0);
    }
    /* After a pull the read stays parked until the device node goes, instead
     * of failing again and again: the one pending at the pull failed. */
    return parkAndServe(&g.hostRead, irp, &g.toHost, TRUE, g.cable == CablePlugged, irql);
}

static NTSTATUS writeReport(PIRP irp) {
    const HidXferPacket* packet = irp->UserBuffer;
    KIRQL irql;
    PIRP ready;
    if (packet == NULL || packet->reportBuffer == NULL || packet->reportBufferLen == 0)
        return complete(irp, STATUS_INVALID_PARAMETER, 0);
    KeAcquireSpinLock(&g.lock, &irql);
    if (g.cable != CablePlugged) {
        ++g.refusedWrites;
        KeReleaseSpinLock(&g.lock, irql);
        return complete(irp, STATUS_DEVICE_NOT_CONNECTED, 0);
    }
    queuePush(&g.toSupply, packet->reportBuffer, packet->reportBufferLen);
    ready = fillParked(&g.supplyTake, &g.toSupply, FALSE);
    KeReleaseSpinLock(&g.lock, irql);
    if (ready != NULL)
        IoCompleteRequest(ready, IO_NO_INCREMENT);
    /* The count the writer sees: the whole report, number byte included. */
    return complete(irp, STATUS_SUCCESS, packet->reportBufferLen);
}

static NTSTATUS NTAPI dispatchInternal(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG capacity = stack->Parameters.DeviceIoControl.OutputBufferLength;
    const SupplyDevice* supply;
    if (device == g.control)
        return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    supply = ((HidDeviceExtension*)device->DeviceExtension)->MiniDeviceExtension;

    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case HID_MINI_GET_DEVICE_DESCRIPTOR: {
        HidDescriptor descriptor = {
            sizeof descriptor, 0x21, 0x0111, 0, 1, 0x22, supply->reportDescriptorLength};
        if (capacity < sizeof descriptor)
            return complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        RtlCopyMemory(irp->UserBuffer, &descriptor, sizeof descriptor);
        return complete(irp, STATUS_SUCCESS, sizeof descriptor);
    }
    case HID_MINI_GET_REPORT_DESCRIPTOR:
        if (capacity < supply->reportDescriptorLength)
            return complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        RtlCopyMemory(irp->UserBuffer, supply->reportDescriptor, supply->reportDescriptorLength);
        return complete(irp, STATUS_SUCCESS, supply->reportDescriptorLength);
    case HID_MINI_GET_DEVICE_ATTRIBUTES: {
        HidDeviceAttributes attributes;
        if (capacity < sizeof attributes)
            return complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        RtlZeroMemory(&attributes, sizeof attributes);
        attributes.Size = sizeof attributes;
        attributes.VendorID = supply->identity.vendorId;
        attributes.ProductID = supply->identity.productId;
        attributes.VersionNumber = supply->identity.versionNumber;
        RtlCopyMemory(irp->UserBuffer, &attributes, sizeof attributes);
        return complete(irp, STATUS_SUCCESS, sizeof attributes);
    }
    case HID_MINI_GET_STRING:
        return getString(irp, &supply->identity);
    case HID_MINI_READ_REPORT:
        return readReport(irp);
    case HID_MINI_WRITE_REPORT:
        return writeReport(irp);
    case HID_MINI_ACTIVATE_DEVICE:
    case HID_MINI_DEACTIVATE_DEVICE:
        return complete(irp, STATUS_SUCCESS, 0);
    }
    return complete(irp, STATUS_NOT_SUPPORTED, 0);
}

/* PnP requests go on to the device below; start and removal also plug and
 * pull the cable. */
static NTSTATUS NTAPI dispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
    HidDeviceExtension* hid = device->DeviceExtension;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    PIRP hostRead = NULL, supplyTake = NULL;
    KIRQL irql;
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
        KeAcquireSpinLock(&g.lock, &irql);
        g.current = device;
        g.cable = CablePlugged;
        g.refusedWrites = 0;
        g.toHost.count = 0;
        g.toSupply.count = 0;
        KeReleaseSpinLock(&g.lock, irql);
        irp->IoStatus.Status = STATUS_SUCCESS;
        break;
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_REMOVE_DEVICE:
        KeAcquireSpinLock(&g.lock, &irql);
        if (g.current == device) {
            pullLocked(&hostRead, &supplyTake);
            g.current = NULL;
        }
        KeReleaseSpinLock(&g.lock, irql);
        completePulled(hostRead, supplyTake);
        irp->IoStatus.Status = STATUS_SUCCESS;
        break;
    }
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(hid->NextDeviceObject, irp);
}

static NTSTATUS NTAPI dispatchPower(PDEVICE_OBJECT device, PIRP irp) {
    HidDeviceExtension* hid = device->DeviceExtension;
    if (device == g.control)
        return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(hid->NextDeviceObject, irp);
}

/* --- The control device -------------------------------------------------- */

static NTSTATUS controlRequest(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    PIRP ready = NULL, hostRead = NULL, supplyTake = NULL;
    ULONG length = stack->Parameters.DeviceIoControl.InputBufferLength;
    KIRQL irql;

    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_VSUPPLY_TAKE_OUTPUT:
        KeAcquireSpinLock(&g.lock, &irql);
        if (g.cable == CablePulled || g.supplyTake != NULL) {
            NTSTATUS status =
                g.cable == CablePulled ? STATUS_DEVICE_NOT_CONNECTED : STATUS_DEVICE_BUSY;
            KeReleaseSpinLock(&g.lock, irql);
            return complete(irp, status, 0);
        }
        return parkAndServe(&g.supplyTake, irp, &g.toSupply, FALSE, TRUE, irql);
    case IOCTL_VSUPPLY_SEND_INPUT:
        if (length == 0 || length > VSUPPLY_MAX_REPORT)
            return complete(irp, STATUS_INVALID_PARAMETER, 0);
        KeAcquireSpinLock(&g.lock, &irql);
        if (g.cable != CablePlugged) {
            KeReleaseSpinLock(&g.lock, irql);
            return complete(irp, STATUS_DEVICE_NOT_CONNECTED, 0);
        }
        queuePush(&g.toHost, irp->AssociatedIrp.SystemBuffer, length);
        ready = fillParked(&g.hostRead, &g.toHost, TRUE);
        KeReleaseSpinLock(&g.lock, irql);
        if (ready != NULL)
            IoCompleteRequest(ready, IO_NO_INCREMENT);
        return complete(irp, STATUS_SUCCESS, 0);
    case IOCTL_VSUPPLY_UNPLUG:
        KeAcquireSpinLock(&g.lock, &irql);
        pullLocked(&hostRead, &supplyTake);
        KeReleaseSpinLock(&g.lock, irql);
        completePulled(hostRead, supplyTake);
        return complete(irp, STATUS_SUCCESS, 0);
    case IOCTL_VSUPPLY_QUERY: {
        VSupplyState state;
        if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof state)
            return complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        KeAcquireSpinLock(&g.lock, &irql);
        state.plugged = g.cable == CablePlugged;
        state.refusedWrites = g.refusedWrites;
        KeReleaseSpinLock(&g.lock, irql);
        RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, &state, sizeof state);
        return complete(irp, STATUS_SUCCESS, sizeof state);
    }
    }
    return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

/* hidclass owns create, close and device control of the driver; requests for
 * the control device are taken out before they reach it. */
static NTSTATUS NTAPI dispatchCreate(PDEVICE_OBJECT device, PIRP irp) {
    if (device != g.control)
        return g.hidCreate(device, irp);
    return complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS NTAPI dispatchClose(PDEVICE_OBJECT device, PIRP irp) {
    if (device != g.control)
        return g.hidClose(device, irp);
    return complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS NTAPI dispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
    if (device != g.control)
        return g.hidDeviceControl(device, irp);
    return controlRequest(irp);
}

static NTSTATUS createControlDevice(PDRIVER_OBJECT driver) {
    UNICODE_STRING name, link;
    NTSTATUS status;
    RtlInitUnicodeString(&name, VSUPPLY_CONTROL_DEVICE);
    RtlInitUnicodeString(&link, VSUPPLY_CONTROL_LINK);
    status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &g.control);
    if (!NT_SUCCESS(status))
        return status;
    status = IoCreateSymbolicLink(&link, &name);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(g.control);
        g.control = NULL;
        return status;
    }
    g.control->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

static VOID NTAPI unload(PDRIVER_OBJECT driver) {
    UNICODE_STRING link;
    (void)driver;
    if (g.control == NULL)
        return;
    RtlInitUnicodeString(&link, VSUPPLY_CONTROL_LINK);
    IoDeleteSymbolicLink(&link);
    IoDeleteDevice(g.control);
    g.control = NULL;
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    HidMinidriverRegistration registration;
    UNICODE_STRING parameters;
    NTSTATUS status;

    KeInitializeSpinLock(&g.lock);
    RtlInitEmptyUnicodeString(&g.parametersPath, g.parametersPathBuffer,
                              sizeof g.parametersPathBuffer);
    RtlInitUnicodeString(&parameters, L"\\" VSUPPLY_IDENTITY_KEY);
    if (!NT_SUCCESS(RtlAppendUnicodeStringToString(&g.parametersPath, registryPath)) ||
        !NT_SUCCESS(RtlAppendUnicodeStringToString(&g.parametersPath, &parameters)))
        return STATUS_NAME_TOO_LONG;

    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = dispatchInternal;
    driver->MajorFunction[IRP_MJ_PNP] = dispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = dispatchPower;
    driver->DriverExtension->AddDevice = addDevice;
    driver->DriverUnload = unload;

    RtlZeroMemory(&registration, sizeof registration);
    registration.Revision = HID_REVISION_1;
    registration.DriverObject = driver;
    registration.RegistryPath = registryPath;
    registration.DeviceExtensionSize = sizeof(SupplyDevice);
    registration.DevicesArePolled = FALSE;
    status = HidRegisterMinidriver(&registration);
    if (!NT_SUCCESS(status))
        return status;

    g.hidCreate = driver->MajorFunction[IRP_MJ_CREATE];
    g.hidClose = driver->MajorFunction[IRP_MJ_CLOSE];
    g.hidDeviceControl = driver->MajorFunction[IRP_MJ_DEVICE_CONTROL];
    driver->MajorFunction[IRP_MJ_CREATE] = dispatchCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = dispatchClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = dispatchDeviceControl;
    return createControlDevice(driver);
}
