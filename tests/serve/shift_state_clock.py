#!/usr/bin/env python3
"""shift_state_clock.py FOLDER SECONDS: moves every moment kept in serve's
state folder (the history, the engine starts, the drives and parked periods
and the period under way) SECONDS earlier, each record's CRC-32 made again,
as if that run had happened so long ago. What a scripted night needs: a first
run writes the state, the clock of its records is moved back, and the next
run starts "the morning after". Run only while no serve holds the folder."""
import os
import struct
import sys
import zlib

HEADER = 28


def shift_file(path, fields, delta_ms):
    """fields(record size) -> offsets of the int64 moments to move in a record."""
    if not os.path.exists(path):
        return 0
    with open(path, "rb") as f:
        data = bytearray(f.read())
    # The header: "ZREC", layout, kind (8 bytes), version, record size, CRC-32.
    (size,) = struct.unpack_from("<I", data, 20)
    slot = size + 4
    if data[:4] != b"ZREC" or (len(data) - HEADER) % slot:
        sys.exit(f"{path}: not a record file of whole records")
    offsets = fields(size)
    count = 0
    for at in range(HEADER, len(data), slot):
        record = data[at:at + size]
        if zlib.crc32(record) != struct.unpack_from("<I", data, at + size)[0]:
            continue  # damaged: serve drops it anyway
        for offset in offsets:
            (moment,) = struct.unpack_from("<q", record, offset)
            if moment != 0:
                struct.pack_into("<q", record, offset, moment - delta_ms)
        data[at:at + size] = record
        struct.pack_into("<I", data, at + size, zlib.crc32(record))
        count += 1
    with open(path + ".shifted", "wb") as f:
        f.write(data)
    os.replace(path + ".shifted", path)
    return count


CHECKPOINT_TAIL = 1 + 8 + 4 + 8  # state, when serve stopped, off-delay, ignition off


def period_fields(size):
    # Start and end; from 66 bytes on, the resting charge's moment at its end.
    return [2, 10] + ([size - 8] if size >= 66 else [])


def checkpoint_fields(size):
    period = size - CHECKPOINT_TAIL
    return period_fields(period) + [period + 1, period + 1 + 8 + 4]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: shift_state_clock.py FOLDER SECONDS")
    folder, delta_ms = sys.argv[1], int(float(sys.argv[2]) * 1000)
    counts = {
        "history": shift_file(os.path.join(folder, "history"), lambda size: [0], delta_ms),
        "starts": shift_file(os.path.join(folder, "starts"), lambda size: [0], delta_ms),
        "periods": shift_file(os.path.join(folder, "periods"), period_fields, delta_ms),
        "period": shift_file(os.path.join(folder, "period"), checkpoint_fields, delta_ms),
    }
    print(", ".join(f"{n} {name} records" for name, n in counts.items()),
          f"moved {delta_ms / 3600000:g} h back")


main()
