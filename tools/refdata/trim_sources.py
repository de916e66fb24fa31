#!/usr/bin/env python3
"""Trims the public source files to what generate.py reads.

Run once when a source is updated; the results are carried in
data/refdata/public/ so that the build needs neither the full files nor the
network. Rows that can never be used and unused columns are dropped; values
are copied unchanged.

    tools/refdata/trim_sources.py --airports airports.csv \
        --faa faa-acd-2023-09-07.csv --airlines airlines.dat \
        --out data/refdata/public
"""
import argparse
import csv
import gzip
import io
import pathlib
import re

ICAO_AIRPORT = re.compile(r"^[A-Z]{4}$")
ICAO_AIRLINE = re.compile(r"^[A-Z]{3}$")

# Heliports and balloon ports stay out: a hospital pad within a few miles of an
# airport would otherwise win the program's nearest-airport search. Closed
# airports have no traffic.
AIRPORT_TYPES = ("large_airport", "medium_airport", "small_airport", "seaplane_base")
AIRPORT_COLUMNS = ("id", "ident", "icao_code", "iata_code", "type",
                   "latitude_deg", "longitude_deg", "elevation_ft")

FAA_COLUMNS = ("ICAO_Code", "Manufacturer", "Model_FAA", "Physical_Class_Engine", "Num_Engines",
               "Wingspan_ft_without_winglets_sharklets", "Wingspan_ft_with_winglets_sharklets",
               "MTOW_lb", "ICAO_WTC", "Class")

# OpenFlights airlines.dat has no header.
AIRLINE_FIELDS = ("id", "name", "alias", "iata", "icao", "callsign", "country", "active")
AIRLINE_COLUMNS = ("icao", "name", "country", "active")


def write_csv(rows, columns, target, compress=False):
    text = io.StringIO(newline="")
    writer = csv.DictWriter(text, fieldnames=columns, extrasaction="ignore", lineterminator="\n")
    writer.writeheader()
    writer.writerows(rows)
    data = text.getvalue().encode("utf-8")
    if compress:
        # mtime 0: the same input gives the same bytes.
        data = gzip.compress(data, compresslevel=9, mtime=0)
    target.write_bytes(data)
    print(f"{target}: {len(rows)} rows, {len(data)} bytes")


def trim_airports(source, out):
    rows = []
    with open(source, encoding="utf-8", newline="") as f:
        for row in csv.DictReader(f):
            usable_code = ICAO_AIRPORT.match(row["icao_code"]) or ICAO_AIRPORT.match(row["ident"])
            # Without an elevation the program would take 0 ft for the park
            # airport; such airports are left out rather than guessed.
            if row["type"] in AIRPORT_TYPES and usable_code and row["elevation_ft"].strip():
                rows.append(row)
    write_csv(rows, AIRPORT_COLUMNS, out / "ourairports-airports.csv.gz", compress=True)


def trim_faa(source, out):
    with open(source, encoding="utf-8-sig", newline="") as f:
        rows = [row for row in csv.DictReader(f) if row["ICAO_Code"].strip()]
    write_csv(rows, FAA_COLUMNS, out / "faa-acd-2023-09-07.csv")


def trim_airlines(source, out):
    rows = []
    with open(source, encoding="utf-8", newline="") as f:
        for fields in csv.reader(f):
            row = dict(zip(AIRLINE_FIELDS, fields))
            if ICAO_AIRLINE.match(row["icao"]):
                rows.append(row)
    write_csv(rows, AIRLINE_COLUMNS, out / "openflights-airlines.csv")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--airports", type=pathlib.Path, help="OurAirports airports.csv")
    parser.add_argument("--faa", type=pathlib.Path, help="FAA aircraft characteristics table as CSV")
    parser.add_argument("--airlines", type=pathlib.Path, help="OpenFlights airlines.dat")
    parser.add_argument("--out", type=pathlib.Path, required=True)
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    if args.airports:
        trim_airports(args.airports, args.out)
    if args.faa:
        trim_faa(args.faa, args.out)
    if args.airlines:
        trim_airlines(args.airlines, args.out)


if __name__ == "__main__":
    main()
