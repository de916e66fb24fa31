#!/usr/bin/env python3
"""Cuts the simulator stand-in's terrain airports out of the OurAirports list.

Usage: extract.py AIRPORTS_CSV OUT_CSV [--lat 47.4647 --lon 8.5492 --radius-nm 300]

Keeps small, medium and large airports with a known elevation within the
radius of the centre (Zurich by default): heliports mostly lack an elevation,
and closed fields are no longer there.
"""
import argparse
import csv
import math

KEPT_TYPES = {"small_airport", "medium_airport", "large_airport"}


def distance_nm(lat1, lon1, lat2, lon2):
    p1, p2 = math.radians(lat1), math.radians(lat2)
    dl = math.radians(lon2 - lon1)
    c = math.sin(p1) * math.sin(p2) + math.cos(p1) * math.cos(p2) * math.cos(dl)
    return 10800.0 / math.pi * math.acos(max(-1.0, min(1.0, c)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("out")
    parser.add_argument("--lat", type=float, default=47.4647)
    parser.add_argument("--lon", type=float, default=8.5492)
    parser.add_argument("--radius-nm", type=float, default=300.0)
    args = parser.parse_args()
    rows = []
    with open(args.source, newline="", encoding="utf-8") as source:
        for row in csv.DictReader(source):
            if row["type"] not in KEPT_TYPES or not row["elevation_ft"].strip():
                continue
            lat, lon = float(row["latitude_deg"]), float(row["longitude_deg"])
            if distance_nm(args.lat, args.lon, lat, lon) <= args.radius_nm:
                rows.append((row["ident"], lat, lon, int(float(row["elevation_ft"]))))
    rows.sort()
    with open(args.out, "w", newline="", encoding="utf-8") as out:
        out.write("ident,lat_deg,lon_deg,elevation_ft\n")
        for ident, lat, lon, elevation in rows:
            out.write(f"{ident},{lat:.6f},{lon:.6f},{elevation}\n")


if __name__ == "__main__":
    main()
