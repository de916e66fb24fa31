#!/usr/bin/env python3
"""Writes the seeds of the two SimConnect fuzz targets.

simconnect-receive-corpus: what a simulator sends after its OPEN record, for
simconnectReceiveFuzz (its data records use the definitions that target
makes). standin-call-corpus: what a client sends after its Open, for
standinCallFuzz. Each folder gets a few valid streams that together hold
every record or call kind, and a few of the faults each side must survive.

The layouts are those of simconnect/api/wire.h and SimConnect.h; run again
after they change:

    python3 tests/fuzz/makeSimconnectSeeds.py
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
PROTOCOL = 5

# --- records, simulator -> client -------------------------------------------

EXCEPTION, OPEN, QUIT, EVENT, ADDREMOVE, FILENAME, FRAME, DATA, BYTYPE = 1, 2, 3, 4, 5, 6, 7, 8, 9
ASSIGNED, CLIENT_DATA = 12, 16
UNUSED = 0xFFFFFFFF

# The client events and definitions of the program (simconnect/simQueues.h)
# and the mixed definition of simconnectReceiveFuzz.cpp.
EVENT_SIM, EVENT_OBJECT_ADDED, EVENT_OBJECT_REMOVED, EVENT_FRAME, EVENT_FLIGHT_LOADED = 201, 202, 203, 204, 205
DEF_SPOILERS_THROTTLES, DEF_AI_POSITION, DEF_USER_BLOCK, DEF_IN_RANGE = 401, 402, 403, 404
DEF_STATIC_CG, DEF_USER_TITLE, DEF_USER_MODEL, DEF_MIXED = 405, 407, 408, 499
REQ_IN_RANGE, REQ_STATIC_CG, REQ_USER_TITLE, REQ_USER_BLOCK, REQ_CREATE_FIRST = 101, 102, 106, 109, 100000


def text(value, width):
    raw = value.encode()
    assert len(raw) < width
    return raw + b"\0" * (width - len(raw))


def record(recv_id, body):
    return struct.pack("<III", 12 + len(body), PROTOCOL, recv_id) + body


def exception(code, send_id, index):
    return record(EXCEPTION, struct.pack("<III", code, send_id, index))


def open_record(name="KittyHawk"):
    # The simulator's OPEN ends with two reserved fields.
    return record(OPEN, text(name, 256) + struct.pack("<8I", 11, 0, 282174, 999, 11, 0, 62651, 3) + b"\0" * 8)


def event(event_id, data):
    return record(EVENT, struct.pack("<III", UNUSED, event_id, data))


def add_remove(event_id, object_id):
    return record(ADDREMOVE, struct.pack("<IIII", UNUSED, event_id, object_id, 2))


def filename(event_id, name):
    return record(FILENAME, struct.pack("<III", UNUSED, event_id, 0) + text(name, 260) + struct.pack("<I", 0))


def frame(event_id, rate):
    return record(FRAME, struct.pack("<IIIff", UNUSED, event_id, 0, rate, 1.0))


def assigned(request_id, object_id):
    return record(ASSIGNED, struct.pack("<II", request_id, object_id))


def data(request_id, object_id, define_id, block, by_type=False, entry=1, out_of=1, count=1):
    header = struct.pack("<7I", request_id, object_id, define_id, 0, entry, out_of, count)
    return record(BYTYPE if by_type else DATA, header + block)


def stringv(value, multiple=1):
    """The text and its NUL, zero-padded to a multiple of `multiple` bytes."""
    raw = value.encode() + b"\0"
    return raw + b"\0" * (-len(raw) % multiple)


def in_range_block(agl_ft, ground_ft, on_ground, atc_id):
    return struct.pack("<ddq", agl_ft, ground_ft, on_ground) + text(atc_id, 32)


def mixed_block(lat_deg, model, year, title):
    return struct.pack("<d", lat_deg) + text(model, 256) + struct.pack("<q", year) + stringv(title, 8)


RECEIVE = {
    "system-events.bin": (event(EVENT_SIM, 1) + frame(EVENT_FRAME, 29.5)
                          + filename(EVENT_FLIGHT_LOADED, "flights\\other\\MainMenu.FLT")
                          + event(EVENT_FLIGHT_LOADED, 0) + frame(EVENT_FRAME, 30.0) + event(EVENT_SIM, 0)
                          + record(QUIT, b"")),
    "creation-answers.bin": (assigned(REQ_CREATE_FIRST, 100) + add_remove(EVENT_OBJECT_ADDED, 100)
                             + exception(22, 14, 1) + assigned(REQ_CREATE_FIRST + 1, 101)
                             + add_remove(EVENT_OBJECT_REMOVED, 100)),
    "user-title-and-static-cg.bin": (data(REQ_USER_TITLE, 7, DEF_USER_TITLE, stringv("Test Liner 320 Livery"))
                                     + data(REQ_STATIC_CG, 100, DEF_STATIC_CG, struct.pack("<dd", 11.5, 0.01))),
    "objects-in-range.bin": (
        data(REQ_IN_RANGE, 900, DEF_IN_RANGE, in_range_block(2600.0, 1416.0, 0, "SWR2"), True, 1, 2, 4)
        + data(REQ_IN_RANGE, 901, DEF_IN_RANGE, in_range_block(0.0, 1416.0, 1, "EZY1*"), True, 2, 2, 4)),
    "mixed-definition.bin": (
        data(1, 7, DEF_MIXED, mixed_block(47.4647, "A320", 2024, "Test Liner 320 Livery"), count=4)
        + data(1, 7, DEF_MIXED, mixed_block(-33.9, "", 1999, ""), count=4)),
    # A title that runs to the record's end, and a search that found nothing.
    "stringv-without-nul-and-empty-by-type.bin": (
        data(REQ_USER_TITLE, 7, DEF_USER_TITLE, b"Test Liner 320 L")
        + data(REQ_IN_RANGE, 0, DEF_IN_RANGE, b"", True, 0, 0, 0) + event(EVENT_SIM, 1)),
    # A second OPEN, and records of ids the program skips.
    "open-again-and-unknown-ids.bin": (open_record("SunRise") + record(CLIENT_DATA, b"\1\2\3\4") + record(27, b"")
                                       + event(EVENT_SIM, 1)),
    # Records that do not fit: each is skipped and the session goes on.
    "block-too-short.bin": (data(REQ_IN_RANGE, 900, DEF_IN_RANGE, in_range_block(1.0, 2.0, 0, "X")[:40], True)
                            + event(EVENT_SIM, 1)),
    "filename-without-nul.bin": record(
        FILENAME, struct.pack("<III", UNUSED, EVENT_FLIGHT_LOADED, 0) + b"F" * 260 + struct.pack("<I", 0)),
    # A size field below the header: nothing after it can be read.
    "size-field-zero.bin": event(EVENT_SIM, 1) + struct.pack("<III", 0, PROTOCOL, EVENT) + event(EVENT_SIM, 0),
}

# --- calls, client -> simulator ---------------------------------------------

C_OPEN, C_MAP, C_TRANSMIT, C_ADD_TO_GROUP, C_PRIORITY = 0x01, 0x04, 0x05, 0x07, 0x09
C_ADD_DEFINITION, C_REQUEST, C_REQUEST_BY_TYPE, C_SET_DATA, C_SUBSCRIBE = 0x0C, 0x0E, 0x0F, 0x10, 0x17
C_CREATE, C_RELEASE, C_REMOVE, C_FLIGHT_PLAN = 0x29, 0x2B, 0x2C, 0x2D

FLOAT64, INT64, INT32, FLOAT32, STRING32, STRING256, STRINGV = 4, 2, 1, 3, 6, 9, 11
PERIOD_ONCE, PERIOD_SIM_FRAME, PERIOD_SECOND = 1, 3, 4
USER, FIRST_AI = 0, 100


class Calls:
    """A client's calls after its Open (send id 1)."""

    def __init__(self):
        self.bytes = b""
        self.send_id = 1

    def call(self, call_id, body):
        self.send_id += 1
        self.bytes += struct.pack("<IIII", 16 + len(body), PROTOCOL, 0xF0000000 | call_id, self.send_id) + body
        return self

    def subscribe(self, event_id, name):
        return self.call(C_SUBSCRIBE, struct.pack("<I", event_id) + text(name, 256))

    def define(self, define_id, datum, unit, datum_type):
        return self.call(C_ADD_DEFINITION, struct.pack("<I", define_id) + text(datum, 256) + text(unit, 256)
                         + struct.pack("<IfI", datum_type, 0.0, UNUSED))

    def map_event(self, event_id, name):
        return self.call(C_MAP, struct.pack("<I", event_id) + text(name, 256))

    def add_to_group(self, group_id, event_id):
        return self.call(C_ADD_TO_GROUP, struct.pack("<III", group_id, event_id, 0))

    def priority(self, group_id, priority):
        return self.call(C_PRIORITY, struct.pack("<II", group_id, priority))

    def request(self, request_id, define_id, object_id, period):
        return self.call(C_REQUEST, struct.pack("<8I", request_id, define_id, object_id, period, 0, 0, 0, 0))

    def request_by_type(self, request_id, define_id, radius_m, object_type):
        return self.call(C_REQUEST_BY_TYPE, struct.pack("<4I", request_id, define_id, radius_m, object_type))

    def set_data(self, define_id, object_id, block, count=1, unit_size=None):
        unit = len(block) if unit_size is None else unit_size
        return self.call(C_SET_DATA, struct.pack("<5I", define_id, object_id, 0, count, unit) + block)

    def transmit(self, object_id, event_id, value):
        return self.call(C_TRANSMIT, struct.pack("<5I", object_id, event_id, value, 301, 0x10))

    def create(self, title, tail, lat, lon, alt, on_ground, request_id):
        return self.call(C_CREATE, text(title, 256) + text(tail, 12)
                         + struct.pack("<6dIII", lat, lon, alt, 0.0, 0.0, 270.0, on_ground, 0 if on_ground else 180,
                                       request_id))

    def remove(self, object_id, request_id):
        return self.call(C_REMOVE, struct.pack("<II", object_id, request_id))

    def release(self, object_id, request_id):
        return self.call(C_RELEASE, struct.pack("<II", object_id, request_id))

    def flight_plan(self, object_id, path, request_id):
        return self.call(C_FLIGHT_PLAN, struct.pack("<I", object_id) + text(path, 260) + struct.pack("<I", request_id))

    def open(self):
        return self.call(C_OPEN, text("Brindlewax", 256) + struct.pack("<IB", 0, 0) + text("HK", 3)
                         + struct.pack("<4I", 11, 0, 62651, 3))


def startup():
    c = Calls()
    for event_id, name in ((EVENT_SIM, "Sim"), (EVENT_OBJECT_ADDED, "ObjectAdded"),
                           (EVENT_OBJECT_REMOVED, "ObjectRemoved"), (EVENT_FLIGHT_LOADED, "FlightLoaded"),
                           (EVENT_FRAME, "Frame")):
        c.subscribe(event_id, name)
    c.define(DEF_USER_TITLE, "TITLE", "", STRINGV)
    c.define(DEF_USER_MODEL, "ATC MODEL", "", STRING32)
    for datum, unit, datum_type in (("Plane Latitude", "degree", FLOAT64), ("Plane Longitude", "degree", FLOAT64),
                                    ("Plane Altitude", "feet", FLOAT64), ("Ground Velocity", "knots", FLOAT64),
                                    ("ZULU TIME", "Seconds", INT64), ("LIGHT STATES", "Mask", INT64)):
        c.define(DEF_USER_BLOCK, datum, unit, datum_type)
    for datum, unit, datum_type in (("Plane Alt Above Ground", "feet", FLOAT64), ("Ground Altitude", "feet", FLOAT64),
                                    ("SIM ON GROUND", "Bool", INT64), ("ATC ID", "", STRING32)):
        c.define(DEF_IN_RANGE, datum, unit, datum_type)
    c.map_event(1, "GEAR_SET").add_to_group(301, 1).priority(301, 1)
    c.request(REQ_USER_TITLE, DEF_USER_TITLE, USER, PERIOD_ONCE)
    c.request(REQ_USER_BLOCK, DEF_USER_BLOCK, USER, PERIOD_SECOND)
    c.request_by_type(REQ_IN_RANGE, DEF_IN_RANGE, 20000, 2)
    return c.bytes


def creation():
    c = Calls()
    c.subscribe(EVENT_OBJECT_ADDED, "ObjectAdded").subscribe(EVENT_OBJECT_REMOVED, "ObjectRemoved")
    for datum, unit in (("Plane Latitude", "degree"), ("Plane Longitude", "degree"), ("Plane Pitch degrees", "radians"),
                        ("Plane Bank degrees", "radians"), ("Plane Heading degrees true", "radians"),
                        ("Plane Altitude", "feet"), ("Vertical Speed", "feet per second"), ("Airspeed True", "knots")):
        c.define(DEF_AI_POSITION, datum, unit, FLOAT64)
    c.define(DEF_SPOILERS_THROTTLES, "SPOILERS HANDLE POSITION", "percent", FLOAT64)
    c.define(DEF_STATIC_CG, "Static CG to Ground", "feet", FLOAT64).define(DEF_STATIC_CG, "Static Pitch", "radians",
                                                                           FLOAT64)
    c.map_event(1, "GEAR_SET").map_event(2, "LANDING_LIGHTS_SET").map_event(3, "THROTTLE_SET")
    c.create("Test Heavy Livery", "SWR5220", 47.4600, 8.5500, 0.0, 1, REQ_CREATE_FIRST)
    c.create("Test Liner 320", "EDW229", 47.3000, 8.6000, 5000.0, 0, REQ_CREATE_FIRST + 1)
    c.request(REQ_STATIC_CG, DEF_STATIC_CG, FIRST_AI, PERIOD_ONCE)
    c.set_data(DEF_AI_POSITION, FIRST_AI, struct.pack("<8d", 47.461, 8.551, 0.0, 0.0, 1.5, 1420.0, 0.0, 12.0))
    c.set_data(DEF_SPOILERS_THROTTLES, FIRST_AI, struct.pack("<d", 50.0))
    c.transmit(FIRST_AI, 1, 1).transmit(FIRST_AI, 2, 0).transmit(FIRST_AI + 1, 3, 0xFFFFE000)
    c.flight_plan(FIRST_AI + 1, "C:\\Users\\pilot\\plans\\EDW229.pln", 110)
    c.release(FIRST_AI + 1, 103)
    c.remove(FIRST_AI, 105)
    return c.bytes


def refusals():
    c = Calls()
    c.create("Refused Liner", "HBJXA", 47.46, 8.55, 0.0, 1, REQ_CREATE_FIRST)
    c.define(410, "NO SUCH VARIABLE", "feet", FLOAT64).define(410, "Plane Altitude", "furlongs", FLOAT64)
    c.define(410, "TITLE", "", FLOAT64).define(410, "Plane Altitude", "feet", 77)
    c.request(1, 999, USER, PERIOD_ONCE).request(2, 410, 4242, PERIOD_ONCE).request(3, 410, USER, 9)
    c.request_by_type(4, 410, 300000, 2).request_by_type(5, 410, 1000, 4)
    c.set_data(410, 4242, struct.pack("<d", 1.0)).set_data(999, USER, struct.pack("<d", 1.0))
    c.set_data(410, USER, struct.pack("<d", 1.0) * 2, count=2, unit_size=8)
    c.transmit(4242, 1, 0).transmit(USER, 77, 0)
    c.remove(7, 105).release(4242, 103).flight_plan(901, "plan.pln", 110)
    return c.bytes


def frame_data():
    c = Calls()
    c.subscribe(EVENT_FRAME, "Frame").subscribe(EVENT_SIM, "Sim")
    for datum, unit, datum_type in (("TITLE", "", STRINGV), ("Plane Latitude", "radians", FLOAT32),
                                    ("ATC MODEL", "", STRING256), ("ZULU YEAR", "Number", INT32),
                                    ("ATC ID", "", STRINGV), ("Plane Altitude", "meters", FLOAT64)):
        c.define(DEF_MIXED, datum, unit, datum_type)
    c.request(1, DEF_MIXED, USER, PERIOD_SIM_FRAME).request(2, DEF_MIXED, 900, PERIOD_SECOND)
    c.request_by_type(3, DEF_MIXED, 200000, 1)
    # The stand-in of the target pads no STRINGV.
    c.set_data(DEF_MIXED, USER, stringv("X") + struct.pack("<f", 0.8) + text("B738", 256) + struct.pack("<i", 2030)
               + stringv("HB-NEW") + struct.pack("<d", 500.0))
    c.request(1, DEF_MIXED, USER, 0)
    return c.bytes


def header(size, call_id, send_id=2):
    return struct.pack("<IIII", size, PROTOCOL, call_id, send_id)


CALLS = {
    "program-start-up.bin": startup(),
    "create-move-remove.bin": creation(),
    "refusals-and-unknown-ids.bin": refusals(),
    "frame-data-mixed-definition.bin": frame_data(),
    # Well formed, but at a latitude no map has.
    "creation-off-the-map.bin": Calls().create("Test Heavy", "FAR1", 1e300, 8.55, 0.0, 1, REQ_CREATE_FIRST).bytes,
    # Malformed: each ends the session.
    "second-open.bin": Calls().subscribe(EVENT_SIM, "Sim").open().bytes,
    "set-data-block-size-mismatch.bin": (header(16 + 20 + 8, 0xF0000000 | C_SET_DATA)
                                         + struct.pack("<5I", DEF_AI_POSITION, FIRST_AI, 0, 2, 64)
                                         + struct.pack("<d", 1.0)),
    "name-without-nul.bin": header(16 + 4 + 256, 0xF0000000 | C_SUBSCRIBE) + struct.pack("<I", 1) + b"S" * 256,
}


def write(folder, seeds):
    path = HERE / folder
    path.mkdir(exist_ok=True)
    for old in path.glob("*.bin"):
        old.unlink()
    for name, content in seeds.items():
        (path / name).write_bytes(content)


def main():
    write("simconnect-receive-corpus", RECEIVE)
    write("standin-call-corpus", CALLS)


if __name__ == "__main__":
    main()
