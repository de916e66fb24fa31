#!/usr/bin/env python3
"""Writes the seeds of fuzz_stands_engine into stands-engine-corpus.

The layout is the one the target's Decoder reads (standsEngineFuzz.cpp): the
settings and the clock's slot, the stands with their options and overlaps,
the aircraft and the user. Each seed is a small airport that reaches one part
of the stand code; run again after the Decoder changes:

    python3 tests/fuzz/makeStandsSeeds.py
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "stands-engine-corpus"

# The Decoder's word list: a text byte below 0xC0 picks one of them.
WORDS = ["", "SWR", "EZY", "DLH", "A320", "A319", "B77W", "HB-JLA", "HB-JZA", "D-AIXQ",
         "SWR12", "SWR13", "SWR12_", "EZY1", "DLH5", "_"]
NAN = float("nan")
INF = float("inf")

# Settings flags.
HANDMADE, LEARN_SOFT, SOFT_ALLOWED, PARK_SOFT, PARK_FAKE, RANDOM, WEEK, FORCED = (1 << i for i in range(8))
# Percentage choices: 0, 10, 25, 50, 100.
PERCENT_100 = 4


def u8(v):
    return struct.pack("<B", v & 0xFF)


def i8(v):
    return struct.pack("<b", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def f64(v):
    return struct.pack("<d", v)


def text(s):
    if s in WORDS:
        return u8(WORDS.index(s))
    raw = s.encode("utf-8")
    assert len(raw) < 0x40
    return u8(0xC0 + len(raw)) + raw


def slot(weekday, half):
    return u8(weekday) + u8(half)


def settings(code, flags, half_hours, reserved="", publisher="", percent=PERCENT_100, extra=0):
    return text(code) + text(publisher) + u8(flags) + u8(percent) + u8(extra) + u16(half_hours) + text(reserved)


def option(airl, typ, reg, cs, cs2, hh, day, real=1, origin=0, repeats=1, number=None):
    out = text(airl) + text(typ) + text(reg) + text(cs) + text(cs2)
    if hh < (1 << 48):
        out += u8(0) + u32(hh & 0xFFFFFFFF) + u16(hh >> 32)
    else:
        out += u8(0xFF) + struct.pack("<Q", hh)
    flags = origin | (real << 1)
    if number is not None:
        flags |= 0x80
    out += u8(day) + u8(flags)
    out += u32(number) if number is not None else u8(0)
    # Repeats: the Decoder adds one; own numbers off, so they run 1, 2, ...
    return out + u16(repeats - 1) + u8(0)


def stand(name, dlat, dlon, radius=30, flags=0, overlaps=(), options=(), raw_pos=None, raw_radius=None):
    out = text(name)
    if raw_pos is None:
        out += u8(0) + i8(dlat) + i8(dlon)
    else:
        out += u8(0xFF) + f64(raw_pos[0]) + f64(raw_pos[1])
    out += u8(0) + u8(60)  # heading 1.5 rad
    out += u8(radius) if raw_radius is None else u8(0xFF) + f64(raw_radius)
    out += u8(flags) + u8(len(overlaps))
    for n in overlaps:
        out += stand_number_of(n)
    out += u8(len(options))
    for o in options:
        out += o
    return out


def stand_number_of(n):
    """Below 0xF0 the Decoder takes it modulo the stand count + 2."""
    return u8(n) if n < 0xF0 else u8(0xFF) + u32(n)


def stands(*items):
    return u8(len(items)) + b"".join(items)


def near_stand(index, dlat=0, dlon=0):
    return u8(index) + i8(dlat) + i8(dlon)


def near_field(dlat, dlon):
    return u8(0x80) + i8(dlat) + i8(dlon)


def live(cs, reg, airl, typ, stand_number, position, state=2, phase=2, on_ground=True, parked=(3, 20)):
    kind = 1 | (2 if on_ground else 0)
    return (u8(kind) + text(cs) + text(reg) + text(airl) + text(typ) + text("") + text("") +
            stand_number_of(stand_number) + position + u8(state) + u8(phase) + slot(*parked))


def static(cs, reg, airl, typ, stand_number, position, state=2, parked=(3, 20), first="", second=""):
    return (u8(0) + text(cs) + text(reg) + text(airl) + text(typ) + text(first) + text(second) +
            stand_number_of(stand_number) + position + u8(state) + slot(*parked))


def aircraft(*items, user=near_field(100, 100), user_on_ground=1):
    return u8(len(items)) + b"".join(items) + user + u8(user_on_ground)


ALL_DAY = (1 << 48) - 1
WEDNESDAY_10 = 2 * 48 + 20


def seeds():
    # A small airport: a plan on Wednesday 10:00, an arrival that parks
    # beside a static, and one reserving a stand for soft learning.
    yield "plan-arrival-reservation", (
        settings("LSZH", LEARN_SOFT | SOFT_ALLOWED | PARK_SOFT, WEDNESDAY_10, reserved="B1") +
        stands(stand("A1", 0, 0, overlaps=(2,), options=(option("SWR", "A320", "HB-JLA", "SWR12", "SWR13", ALL_DAY, 3),)),
               stand("A2", 1, 0, overlaps=(1,), options=(option("EZY", "A319", "HB-JZA", "EZY1", "", ALL_DAY, 3),)),
               stand("B1", 10, 0), stand("B2", 20, 0, flags=1),
               stand("C1", 30, 5, options=(option("DLH", "A320", "D-AIXQ", "DLH5", "", 0xFF << 16, 3, real=0),))) +
        aircraft(live("EDW229", "HB-IHX", "EDW", "A320", 0, near_stand(2, 0, 1)),
                 live("SWR12", "", "SWR", "A320", 0, near_field(5, 5), on_ground=False, phase=4),
                 static("DLH5*", "D-AIXQ", "DLH", "A320", 5, near_stand(4), first="DLH5")))
    # Hostile values: NaN and infinite radii and positions, weekdays 0 and 8,
    # half-hour bits above 47, overlaps and stand numbers out of range.
    yield "nan-radii-odd-days-high-bits", (
        settings("ZZHT", LEARN_SOFT | SOFT_ALLOWED | WEEK | FORCED, 7 * 48 - 1, publisher="../x") +
        stands(stand("N1", 0, 0, raw_radius=NAN, overlaps=(0, 9, 0xFFFFFFFF),
                     options=(option("SWR", "A320", "HB-JLA", "SWR12", "", 1 << 60 | 3, 0),
                              option("EZY", "A319", "", "", "", ALL_DAY, 8))),
               stand("I1", 2, 0, raw_radius=INF, options=(option("", "", "", "", "", ALL_DAY, 9),)),
               stand("P1", 0, 0, raw_pos=(NAN, INF), raw_radius=-1.0),
               stand("", 3, 3, radius=0, overlaps=(3, 3))) +
        aircraft(static("SWR12*", "HB-JLA", "SWR", "A320", 0xFFFFFFF7, near_stand(0), parked=(0, 47)),
                 static("", "", "", "", 2, near_stand(1), state=4, parked=(8, 60)),
                 live("", "", "", "", 9, near_stand(0), phase=6, parked=(8, 0)),
                 live("SWR12_", "HB-JLA", "SWR", "A320", 0, near_stand(3), state=1)))
    # Thousands of options on two stands, the plan over a handmade file.
    yield "thousands-of-options", (
        settings("LSZH", HANDMADE | PARK_SOFT | PARK_FAKE | RANDOM, WEDNESDAY_10 + 3) +
        stands(stand("M1", 0, 0, options=(option("SWR", "A320", "HB-JLA", "SWR12", "SWR13", 0b111 << 18, 3,
                                                 repeats=2000),)),
               stand("M2", 0, 1, overlaps=(1,), options=(option("EZY", "A319", "HB-JZA", "EZY1", "", ALL_DAY, 3,
                                                               real=0, repeats=1500),
                                                        option("DLH", "A320", "D-AIXQ", "DLH5", "", 1, 4,
                                                               number=0xFFFFFFFF)))) +
        aircraft(live("EZY1", "HB-JZA", "EZY", "A319", 0, near_stand(1, 0, 0), phase=5)))
    # An airport code that names no usable file: the save goes aside.
    yield "unusable-code-save-aside", (
        settings("CON", LEARN_SOFT | SOFT_ALLOWED, 20) +
        stands(stand("A1", 0, 0, flags=0x70, options=(option("SWR", "A320", "HB-JLA", "SWR12", "", ALL_DAY, 1),))) +
        aircraft(live("SWR13", "HB-JLB", "SWR", "A320", 1, near_stand(0), phase=6)))


def main():
    OUT.mkdir(exist_ok=True)
    for old in OUT.glob("*.bin"):
        old.unlink()
    for name, data in seeds():
        (OUT / f"{name}.bin").write_bytes(data)


if __name__ == "__main__":
    main()
