#!/usr/bin/env python3
"""Writes a distribution archive of one member that expands to BYTES zeros.

    zero-archive.py FILE MEMBER BYTES

The code stream is made from its regular pattern, without the bytes, so
that a member of gigabytes takes a second to make: for the tests and the
pictures that need an expansion that lasts.
"""
import struct, sys

def zero_stream(n):
    out = bytearray()
    state = {"bits": 0, "count": 0, "width": 9, "next": 258}

    def put(code):
        state["bits"] = (state["bits"] << state["width"]) | code
        state["count"] += state["width"]
        while state["count"] >= 8:
            state["count"] -= 8
            out.append((state["bits"] >> state["count"]) & 0xFF)
        state["bits"] &= (1 << state["count"]) - 1

    def entry_made():
        state["next"] += 1
        if state["next"] == 4094:
            put(256)
            state["next"], state["width"] = 258, 9
        elif state["next"] >= 1 << state["width"]:
            state["width"] += 1

    # After a clear code the table holds a string of every length of zeros
    # up to the next free code's: the longest is taken each time.
    put(256)
    length, left = 1, n - 1
    while left > 0:
        grow = min(left, state["next"] - 257 - length)
        length += grow
        left -= grow
        if left == 0:
            break
        put(0 if length == 1 else 256 + length)
        entry_made()
        length, left = 1, left - 1
    put(0 if length == 1 else 256 + length)
    entry_made()
    put(257)
    if state["count"] > 0:
        out.append((state["bits"] << (8 - state["count"])) & 0xFF)
    return bytes(out)

name, member, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
stream = zero_stream(size)
with open(name, "wb") as archive:
    archive.write(member.encode().ljust(13, b"\0") + bytes(9) + struct.pack("<I", len(stream)) + stream)
