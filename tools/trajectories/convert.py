#!/usr/bin/env python3
"""Converts the recorded Zurich flights into the one CSV the RealTraffic
stand-in replays (tools/rtstandin).

Run once when the recordings or the hand table change; the result is carried
in data/trajectories/ so that neither the build nor the demo needs the
originals.

    tools/trajectories/convert.py --source /path/to/lszh \
        --aircraft data/trajectories/aircraft.csv \
        --out data/trajectories/lszh-flights.csv

What it does, per aircraft: drops rows without a position, airborne rows
without an altitude and false ground positions, sorts by time, drops repeated
timestamps, keeps at most one row per GROUND_INTERVAL_MS on the ground, per
AIR_INTERVAL_MS in the air and per FAR_INTERVAL_MS far from Zurich (plus the
rows where the aircraft leaves or touches the ground), and derives ground
speed and track on the ground (and where missing) from the kept positions.
Altitudes on the ground become 0. Type, registration, origin, destination
and emitter category come from the hand table.
"""
import argparse
import csv
import datetime
import json
import math
import pathlib

SOURCES = ("zurich_airport.json", "noisy_ground.json", "noisy_takeoff.json", "noisy_landing.json")

GROUND_INTERVAL_MS = 5000  # taxiing and towing change slowly
AIR_INTERVAL_MS = 3000     # climbs and approaches need closer points
FAR_INTERVAL_MS = 30000    # beyond FAR_NM the program's default range drops the aircraft anyway
FAR_NM = 40.0              # the program's default traffic range
LSZH = {"latitude": 47.4647, "longitude": 8.5492}  # the airport's reference point
MAX_GROUND_KT = 200.0      # faster than this between ground positions is a false position
STILL_NM = 0.003           # about 5 m: less than this between neighbours is standing still
EARTH_RADIUS_NM = 3440.065

COLUMNS = ("flight", "time_ms", "lat", "lon", "alt_ft", "gs_kt", "track_deg", "vrate_fpm",
           "on_ground", "callsign", "icao24", "type", "registration", "origin", "destination",
           "category")
TABLE_COLUMNS = ("type", "registration", "origin", "destination", "category")


def load_rows(path):
    """Rows as dicts; the noisy files are in pandas' column layout."""
    data = json.loads(path.read_text(encoding="utf-8"))
    if isinstance(data, dict):
        names = list(data)
        keys = list(data[names[0]])
        return [{name: data[name].get(key) for name in names} for key in keys]
    return data


def distance_nm(a, b):
    lat1, lon1, lat2, lon2 = map(math.radians, (a["latitude"], a["longitude"], b["latitude"], b["longitude"]))
    h = math.sin((lat2 - lat1) / 2) ** 2 + math.cos(lat1) * math.cos(lat2) * math.sin((lon2 - lon1) / 2) ** 2
    return 2 * EARTH_RADIUS_NM * math.asin(math.sqrt(h))


def bearing_deg(a, b):
    lat1, lon1, lat2, lon2 = map(math.radians, (a["latitude"], a["longitude"], b["latitude"], b["longitude"]))
    y = math.sin(lon2 - lon1) * math.cos(lat2)
    x = math.cos(lat1) * math.sin(lat2) - math.sin(lat1) * math.cos(lat2) * math.cos(lon2 - lon1)
    return math.degrees(math.atan2(y, x)) % 360.0


def clean(rows):
    """Usable rows in time order, one per timestamp. Ground positions that
    jump away from the last kept one (reflections near the hangars put a
    parked aircraft kilometres away for a few seconds) are dropped."""
    usable = [r for r in rows
              if r.get("latitude") is not None and r.get("longitude") is not None
              and (r.get("onground") or r.get("altitude") is not None)]
    usable.sort(key=lambda r: r["timestamp"])
    kept = []
    for row in usable:
        if kept and row["timestamp"] == kept[-1]["timestamp"]:
            continue
        if kept and row.get("onground"):
            hours = (row["timestamp"] - kept[-1]["timestamp"]) / 3_600_000
            if distance_nm(kept[-1], row) > MAX_GROUND_KT * hours:
                continue
        kept.append(row)
    return kept


def interval_ms(row):
    if row.get("onground"):
        return GROUND_INTERVAL_MS
    return FAR_INTERVAL_MS if distance_nm(LSZH, row) > FAR_NM else AIR_INTERVAL_MS


def thin(rows):
    kept = []
    for row in rows:
        if not kept:
            kept.append(row)
            continue
        last = kept[-1]
        interval = interval_ms(row)
        changed = bool(row.get("onground")) != bool(last.get("onground"))
        if changed or row["timestamp"] - last["timestamp"] >= interval:
            kept.append(row)
    if rows and kept[-1] is not rows[-1]:
        kept.append(rows[-1])
    return kept


def fill_motion(rows):
    """Ground speed and track from the neighbouring kept positions where the
    recording has none, and always on the ground: there the recorded velocity
    is either missing or the last airborne value held (140 kt while taxiing).
    The vertical rate is 0 on the ground; a missing one in the air is the
    altitude change between airborne neighbours."""
    last_track = None
    for i, row in enumerate(rows):
        before = rows[max(i - 1, 0)]
        after = rows[min(i + 1, len(rows) - 1)]
        span_h = (after["timestamp"] - before["timestamp"]) / 3_600_000
        moved_nm = distance_nm(before, after) if span_h > 0 else 0.0
        if row.get("onground"):
            row["groundspeed"] = None
            row["track"] = None
            row["vertical_rate"] = None
        if row.get("groundspeed") is None:
            row["groundspeed"] = moved_nm / span_h if span_h > 0 else 0.0
        if row.get("track") is None and moved_nm >= STILL_NM:
            row["track"] = bearing_deg(before, after)
        if row.get("track") is None:
            row["track"] = last_track
        last_track = row["track"]
        if row.get("vertical_rate") is None:
            # Ground rows carry no usable altitude: climb only between airborne rows.
            airborne = not (row.get("onground") or before.get("onground") or after.get("onground"))
            if airborne and span_h > 0:
                row["vertical_rate"] = (after["altitude"] - before["altitude"]) / (span_h * 60)
            else:
                row["vertical_rate"] = 0.0


def flight_key(row):
    day = datetime.datetime.fromtimestamp(row["timestamp"] / 1000, datetime.timezone.utc).strftime("%Y%m%d")
    return f"{(row.get('callsign') or row['icao24']).strip()}-{day}"


def number(value, decimals):
    if value is None:
        return ""
    return f"{value:.{decimals}f}"


def convert(source_dir, table_path, out_path):
    with open(table_path, encoding="utf-8", newline="") as f:
        table = {row["icao24"]: row for row in csv.DictReader(f)}

    flights = {}
    for name in SOURCES:
        for row in load_rows(source_dir / name):
            flights.setdefault(row["icao24"], []).append(row)

    missing = sorted(set(flights) - set(table))
    if missing:
        raise SystemExit(f"{table_path}: no row for {', '.join(missing)}")

    out_rows = []
    for icao24, rows in flights.items():
        kept = thin(clean(rows))
        fill_motion(kept)
        key = flight_key(kept[0])
        hand = table[icao24]
        for row in kept:
            on_ground = bool(row.get("onground"))
            out_rows.append({
                "flight": key,
                "time_ms": row["timestamp"],
                "lat": number(row["latitude"], 6),
                "lon": number(row["longitude"], 6),
                "alt_ft": 0 if on_ground else round(row["altitude"]),
                "gs_kt": number(row["groundspeed"], 1),
                "track_deg": number(row["track"], 1),
                "vrate_fpm": number(row["vertical_rate"], 0),
                "on_ground": int(on_ground),
                "callsign": (row.get("callsign") or "").strip(),
                "icao24": icao24,
                **{column: hand[column] for column in TABLE_COLUMNS},
            })
        print(f"{key}: {len(rows)} rows, {len(kept)} kept")

    with open(out_path, "w", encoding="utf-8", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=COLUMNS, lineterminator="\n")
        writer.writeheader()
        writer.writerows(out_rows)
    print(f"{out_path}: {len(out_rows)} rows, {out_path.stat().st_size} bytes")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=pathlib.Path, required=True,
                        help="folder with the four recorded JSON files")
    parser.add_argument("--aircraft", type=pathlib.Path, required=True, help="the hand table")
    parser.add_argument("--out", type=pathlib.Path, required=True, help="the CSV to write")
    args = parser.parse_args()
    convert(args.source, args.aircraft, args.out)


if __name__ == "__main__":
    main()
