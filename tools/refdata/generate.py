#!/usr/bin/env python3
"""Builds the plain XML of the reference-data packages.

    tools/refdata/generate.py --data data/refdata --out build/native/refdata

Reads the trimmed public sources in <data>/public and the hand-written lists
in <data>/hand (see <data>/SOURCE.md) and writes dbase.xml, airports.xml and
AIG-regcodes.xml into <out>. Fails with a message, writing nothing, when the
lists contradict each other or a section the program requires would be empty.
"""
import argparse
import csv
import gzip
import os
import pathlib
import re
import sys
from xml.sax.saxutils import quoteattr

FEET_TO_METRES = 0.3048
ICAO_AIRPORT = re.compile(r"^[A-Z]{4}$")
IATA_AIRPORT = re.compile(r"^[A-Z]{3}$")
ICAO_AIRLINE = re.compile(r"^[A-Z]{3}$")
TYPE_DESIGNATOR = re.compile(r"^[A-Z0-9]{2,4}$")
# Comma lists are split in elements of this many entries, for readable diffs.
CODES_PER_ELEMENT = 20

# Preferred row when two airports claim one code: the official ICAO code
# before a stale ident, then the bigger airport, then the earlier row.
AIRPORT_TYPE_RANK = {"large_airport": 0, "medium_airport": 1, "small_airport": 2, "seaplane_base": 3}

ATTRIBUTION = ("Airline codes: OpenFlights airline database (https://openflights.org/data.php), "
               "ODbL 1.0. Aircraft types and wing spans: FAA Aircraft Characteristics Database. "
               "Airports: OurAirports (public domain).")


class DataError(Exception):
    pass


# ---------------------------------------------------------------- reading

def read_list(path):
    """Entries of a hand list: one per line, '#' starts a comment."""
    entries = []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        entry = line.split("#", 1)[0].strip()
        if entry:
            entries.append((entry, f"{path.name}:{number}"))
    return entries


def read_codes(path, pattern):
    codes = []
    for code, where in read_list(path):
        if not pattern.match(code):
            raise DataError(f"{where}: '{code}' is not a valid code")
        if code in codes:
            raise DataError(f"{where}: '{code}' listed twice")
        codes.append(code)
    return codes


def read_csv(path):
    with open(path, encoding="utf-8", newline="") as f:
        return [(row, f"{path.name}:{number}") for number, row in enumerate(csv.DictReader(f), 2)]


def read_gzip_csv(path):
    with gzip.open(path, mode="rt", encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f))


def comma_list(text, where):
    pieces = [piece.strip() for piece in text.split(",")]
    if any(not piece for piece in pieces):
        raise DataError(f"{where}: empty entry in '{text}'")
    return pieces


# ---------------------------------------------------------------- aircraft types

def span_feet(row):
    """The FAA span with winglets when the table gives one, else without."""
    for column in ("Wingspan_ft_with_winglets_sharklets", "Wingspan_ft_without_winglets_sharklets"):
        try:
            value = float(row[column])
        except ValueError:
            continue
        if value > 0:
            return value
    return None


def type_sets(faa, hand):
    """Known types and the size-category sets.

    heavy:            ICAO_WTC Heavy or Super
    rotorcraft:       Class Helicopter or Tiltrotor, and hand/rotorcraft.txt
    buzjet:           hand/buzjet.txt
    high_performance: hand/high_performance.txt
    large:            ICAO_WTC Medium, unless in one of the sets above
    Everything else is light (no set). The sets are disjoint, so the order in
    which the program tests them does not matter.
    """
    wake = {row["ICAO_Code"]: row["ICAO_WTC"].strip() for row in faa}
    heavy = sorted(code for code, wtc in wake.items() if wtc in ("Heavy", "Super"))
    rotorcraft = sorted(set(hand["rotorcraft"]) |
                        {row["ICAO_Code"] for row in faa if row["Class"].strip() in ("Helicopter", "Tiltrotor")})
    buzjet = sorted(hand["buzjet"])
    high_performance = sorted(hand["high_performance"])
    taken = set(heavy) | set(rotorcraft) | set(buzjet) | set(high_performance)
    large = sorted(code for code, wtc in wake.items() if wtc == "Medium" and code not in taken)

    sets = {"heavy": heavy, "large": large, "buzjet": buzjet,
            "high_performance": high_performance, "rotorcraft": rotorcraft}
    names = list(sets)
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            both = set(sets[a]) & set(sets[b])
            if both:
                raise DataError(f"types in both {a} and {b}: {', '.join(sorted(both))}")

    known = set(wake) | set(rotorcraft) | set(buzjet) | set(high_performance) | set(hand["cargo_types"])
    return sorted(known), sets


def wingspans(faa):
    spans = []
    for row in faa:
        feet = span_feet(row)
        if feet is not None:
            spans.append((row["ICAO_Code"], f"{feet * FEET_TO_METRES:.2f}"))
    return sorted(spans)


def check_known(types, known, where):
    unknown = [t for t in types if t not in known]
    if unknown:
        raise DataError(f"{where}: unknown type {', '.join(unknown)}")


def similar_groups(path, known):
    groups = []
    seen = {}
    for text, where in read_list(path):
        group = comma_list(text, where)
        check_known(group, known, where)
        if len(set(group)) != len(group) or len(group) < 2:
            raise DataError(f"{where}: a group needs two or more different types")
        for t in group:
            if t in seen:
                raise DataError(f"{where}: {t} is already in the group of {seen[t]}")
            seen[t] = where
        groups.append(group)
    return groups


def type_fixes(path, known):
    fixes = []
    wrongs = set()
    for row, where in read_csv(path):
        wrong, correct = row["wrong"].strip(), row["correct"].strip()
        if not wrong or wrong in wrongs:
            raise DataError(f"{where}: empty or repeated wrong designator '{wrong}'")
        # A fix of a real designator would rename every aircraft of that type.
        if wrong in known:
            raise DataError(f"{where}: '{wrong}' is itself a known type")
        check_known([correct], known, where)
        wrongs.add(wrong)
        fixes.append((wrong, correct))
    return fixes


def publishers(path):
    rows = []
    names = set()
    for text, where in read_list(path):
        row = comma_list(text, where)
        for name in row:
            if name.lower() in names:
                raise DataError(f"{where}: '{name}' names two publishers")
            names.add(name.lower())
        rows.append(",".join(row))
    return rows


def registrations(path, known, airlines):
    records = []
    seen = set()
    for row, where in read_csv(path):
        reg = row["registration"].strip()
        if not reg or reg in seen:
            raise DataError(f"{where}: empty or repeated registration '{reg}'")
        seen.add(reg)
        check_known([row["type"]], known, where)
        for column in ("airline", "operator"):
            if row[column] not in airlines:
                raise DataError(f"{where}: {column} '{row[column]}' is not an ICAO airline")
        if row["cargo"] not in ("0", "1"):
            raise DataError(f"{where}: cargo must be 0 or 1")
        records.append((reg, row["airline"], row["type"], row["operator"], row["cargo"]))
    return records


# ---------------------------------------------------------------- airports

def airports(rows):
    """(code, iata, lat, lon, alt) per airport, one per code, by code."""
    best = {}
    for order, row in enumerate(rows):
        official = ICAO_AIRPORT.match(row["icao_code"]) is not None
        code = row["icao_code"] if official else row["ident"]
        if not ICAO_AIRPORT.match(code):
            continue
        for column in ("latitude_deg", "longitude_deg", "elevation_ft"):
            try:
                float(row[column])
            except ValueError:
                raise DataError(f"airport {code}: {column} '{row[column]}' is not a number") from None
        rank = (not official, AIRPORT_TYPE_RANK[row["type"]], order)
        if code not in best or rank < best[code][0]:
            best[code] = (rank, row)
    result = []
    for code in sorted(best):
        row = best[code][1]
        iata = row["iata_code"] if IATA_AIRPORT.match(row["iata_code"]) else ""
        result.append((code, iata, row["latitude_deg"], row["longitude_deg"], row["elevation_ft"]))
    return result


# ---------------------------------------------------------------- writing

def element(name, **attributes):
    text = " ".join(f"{key}={quoteattr(value)}" for key, value in attributes.items())
    return f"<{name} {text}/>" if text else f"<{name}/>"


def list_section(section, child, attribute, codes):
    if not codes:
        raise DataError(f"section {section} would be empty")
    lines = [f"<{section}>"]
    for start in range(0, len(codes), CODES_PER_ELEMENT):
        chunk = ",".join(codes[start:start + CODES_PER_ELEMENT])
        lines.append("  " + element(child, **{attribute: chunk}))
    lines.append(f"</{section}>")
    return lines


def rows_section(section, children):
    if not children:
        return [f"<{section}/>"]
    return [f"<{section}>"] + ["  " + child for child in children] + [f"</{section}>"]


def dbase_xml(data):
    hand = data / "hand"
    faa = [row for row, _ in read_csv(data / "public" / "faa-acd-2023-09-07.csv")]
    lists = {name: read_codes(hand / f"{name}.txt", TYPE_DESIGNATOR)
             for name in ("rotorcraft", "buzjet", "high_performance", "cargo_types")}
    known, sets = type_sets(faa, lists)
    known_set = set(known)

    airline_rows = [row for row, _ in read_csv(data / "public" / "openflights-airlines.csv")]
    cargo_operators = read_codes(hand / "cargo_operators.txt", ICAO_AIRLINE)
    # All codes, not only those flagged active: the flag is stale for FedEx,
    # UPS and Cargolux among others.
    airlines = sorted({row["icao"] for row in airline_rows if ICAO_AIRLINE.match(row["icao"])} |
                      set(cargo_operators))
    simaddons = read_codes(hand / "simaddons20.txt", ICAO_AIRPORT)
    groups = similar_groups(hand / "similar_types.txt", known_set)
    fixes = type_fixes(hand / "fixes.csv", known_set)
    records = registrations(hand / "registrations.csv", known_set, set(airlines))

    lines = ['<?xml version="1.0" encoding="UTF-8"?>', f"<!-- {ATTRIBUTION} -->"]
    lines += list_section("aircrafts", "aircraft", "types", known)
    lines += list_section("high_performance", "hpf", "types", sets["high_performance"])
    lines += list_section("heavy", "hvy", "types", sets["heavy"])
    lines += list_section("large", "lar", "types", sets["large"])
    lines += list_section("buzjet", "bzj", "types", sets["buzjet"])
    lines += list_section("rotorcraft", "rot", "types", sets["rotorcraft"])
    lines += list_section("cargo_types", "cargo_type", "types", sorted(lists["cargo_types"]))
    lines += rows_section("similar_types", [element("similar", types=",".join(g)) for g in groups])
    lines += list_section("ICAO_airlines", "ICAO", "codes", airlines)
    lines += list_section("cargo_operators", "ICAO", "codes", sorted(cargo_operators))
    lines += rows_section("publishers", [element("pub", names=row) for row in publishers(hand / "publishers.txt")])
    lines += rows_section("wingspans", [element("wingspan", type=t, meters=m) for t, m in wingspans(faa)])
    lines += rows_section("fixes", [element("fx", wro=w, cor=c) for w, c in fixes])
    lines += list_section("simaddons20", "simaddon20", "arpts", simaddons)
    lines += rows_section("thirdparties20", [])
    lines += rows_section("thirdparties24", [])
    lines += rows_section("dbase", [element("db", reg=r, airl=a, type=t, opr=o, cargo=c)
                                    for r, a, t, o, c in records])
    return lines, simaddons


def airports_xml(data, required):
    entries = airports(read_gzip_csv(data / "public" / "ourairports-airports.csv.gz"))
    codes = {entry[0] for entry in entries}
    missing = [code for code in required if code not in codes]
    if missing:
        raise DataError(f"airports not in the list: {', '.join(missing)}")
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<!-- Airports: OurAirports (public domain). -->",
             "<airports>"]
    lines += ["  " + element("airport", code=c, iata=i, lat=lat, lon=lon, alt=alt) for c, i, lat, lon, alt in entries]
    lines.append("</airports>")
    return lines


def regcodes_xml(data):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<AIG-regcodes>"]
    titles = set()
    for row, where in read_csv(data / "hand" / "aig_regcodes.csv"):
        title = row["title"].strip()
        # The program rejects a title equal to the one before it.
        if not title or title in titles:
            raise DataError(f"{where}: empty or repeated title '{title}'")
        titles.add(title)
        regs = row["registrations"].strip()
        if regs:
            comma_list(regs, where)
        if row["special"] not in ("0", "1"):
            raise DataError(f"{where}: special must be 0 or 1")
        lines.append("  " + element("livery", title=title, reg=regs, special=row["special"]))
    lines.append("</AIG-regcodes>")
    return lines


def write_atomically(path, lines):
    temp = path.with_name(path.name + ".tmp")
    temp.write_text("\n".join(lines) + "\n", encoding="utf-8", newline="\n")
    os.replace(temp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", type=pathlib.Path, required=True, help="the data folder (data/refdata)")
    parser.add_argument("--out", type=pathlib.Path, required=True, help="folder for the XML files")
    args = parser.parse_args()
    try:
        dbase, simaddons = dbase_xml(args.data)
        outputs = {
            "dbase.xml": dbase,
            "airports.xml": airports_xml(args.data, simaddons),
            "AIG-regcodes.xml": regcodes_xml(args.data),
        }
    except (DataError, OSError, ValueError, KeyError) as e:
        print(f"generate.py: {type(e).__name__}: {e}", file=sys.stderr)
        return 1
    args.out.mkdir(parents=True, exist_ok=True)
    for name, lines in outputs.items():
        write_atomically(args.out / name, lines)
    return 0


if __name__ == "__main__":
    sys.exit(main())
