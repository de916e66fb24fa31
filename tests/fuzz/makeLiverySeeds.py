#!/usr/bin/env python3
"""Writes the seeds of fuzz_regcodes and fuzz_livery_cache.

regcodes-corpus: the AIG-regcodes.xml the build makes from
data/refdata/hand/aig_regcodes.csv and small variants of it, and user TXT
files in the encodings the text reader knows; the first byte chooses the
reader (1: AIG XML, 0: TXT). livery-cache-corpus: LiveriesScanned.xml files
as the program writes them, with liveries of the real aircraft.cfg files,
and the damaged forms a start meets. Run again after the formats change:

    python3 tests/fuzz/makeLiverySeeds.py
"""
import pathlib
import shutil
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(ROOT / "tools" / "refdata"))
import generate  # noqa: E402  the refdata generator's own AIG-regcodes.xml writer

AIG, TXT = b"\x01", b"\x00"


def write(folder, name, data):
    (folder / name).write_bytes(data)


def regcode_seeds(out):
    aig = ("\n".join(generate.regcodes_xml(ROOT / "data" / "refdata")) + "\n").encode("utf-8")
    write(out, "aig-build.bin", AIG + aig)
    write(out, "aig-repeated-title.bin", AIG + b'<?xml version="1.0"?>\n<AIG-regcodes>\n'
          b'  <livery title="C17 RAF 171" reg="ZZ171" special="0"/>\n'
          b'  <livery title="C17 RAF 171" reg="ZZ172" special="1"/>\n'
          b'  <livery title="" reg="XX" special="yes"/>\n'
          b'  <livery title="Airbus A330-900neo WHITE" reg=", ,F-WTTN,,F-WTTN" special="true"/>\n'
          b"</AIG-regcodes>\n")
    write(out, "aig-cut-short.bin", AIG + aig[: len(aig) // 2])
    lines = [
        "Airbus A330-900neo Delta;N401DZ,N402DZ",
        "Airbus A330-900neo TAP STAR ALLIANCE;CS-TUK;#",
        "Airbus A330-900neo WHITE",
        "Sukhoi SuperJet 100 Aeroflot RA89105;AB",
        "Sukhoi SuperJet 100 Red Wings RA-89157;AB,CD",
        "C17 RCAF 701;CAF701,TOOLONGREGISTRATION",
        "wrong;format;line;here",
        ";ABC",
        "Airbus A330-900neo Condor Sea\u00a0;D-ANRB",
        "",
    ]
    text = "\n".join(lines) + "\n"
    write(out, "txt-utf8.bin", TXT + text.encode("utf-8"))
    write(out, "txt-utf8-bom-crlf.bin", TXT + b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode("utf-8"))
    write(out, "txt-utf16le.bin", TXT + b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le"))
    write(out, "txt-utf16be.bin", TXT + b"\xfe\xff" + text.replace("\n", "\r\n").encode("utf-16-be"))
    write(out, "txt-cp1252.bin", TXT + "A\u00e9roflot Sp\u00e9cial;RA-89105\r\nC\u00f4te;F-ABCD;#\r\n".encode("cp1252"))


CACHE_HEAD = (
    '<?xml version="1.0"?>\n<meta>\n'
    '\t<info name="author" value="Brindlewax" />\n\t<info name="version" value="1.0.0" />\n'
    '\t<info name="date" value="2026-12-14" />\n\t<info name="copyright" value="" />\n'
    '\t<info name="MSFS" value="2020" />\n</meta>\n'
)

REAL_ROWS = [
    ("DAL", "A339", False, "Airbus A330-900neo Delta", "N401DZ"),
    ("AIB", "A339", False, "Airbus A330-900neo Airbus House", "F-WTTN"),
    ("RCH", "C17", True, "Altus C17 USAF AF0601", ""),
    ("SWR", "A20N", False, "Airbus A320 Neo SWISS", ""),
    ("ZZZ", "A20N", False, "Airbus A320 Neo Asobo", ""),
    ("AFL", "SU95", False, "Sukhoi SuperJet 100 Aeroflot RA89105", "RA-89105"),
    ("PVT", "SU95", False, "Sukhoi SuperJet 100 Red Wings RA-89157", "RA-89157"),
]


def xml_escape(text):
    return text.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;")


def cache(rows, cargo_word="true"):
    body = ["<liveries>"]
    for airl, type_, cargo, title, atcid in rows:
        attrs = f'airl="{airl}" type="{type_}"'
        if cargo:
            attrs += f' cargo="{cargo_word}"'
        attrs += f' title="{xml_escape(title)}"'
        if atcid:
            attrs += f' atcid="{atcid}"'
        body.append(f"\t<liv {attrs} />")
    body.append("</liveries>")
    return (CACHE_HEAD + "\n".join(body) + "\n").encode("utf-8")


def cache_seeds(out):
    good = cache(REAL_ROWS)
    write(out, "cache-real.xml", good)
    write(out, "cache-unsorted-duplicates.xml",
          cache(list(reversed(REAL_ROWS)) + REAL_ROWS[:2] + [("ZZZZ", "C172", False, "Cessna Z\u00fcrich \u6771\u4eac", "")],
                cargo_word="Yes"))
    write(out, "cache-cut-short.xml", good[: len(good) * 2 // 3])
    write(out, "cache-no-liveries.xml", CACHE_HEAD.encode("utf-8"))
    write(out, "cache-empty-liveries.xml", (CACHE_HEAD + "<liveries>\n</liveries>\n").encode("utf-8"))
    write(out, "cache-missing-title.xml",
          (CACHE_HEAD + '<liveries>\n\t<liv airl="SWR" type="A20N" />\n</liveries>\n').encode("utf-8"))


def main():
    for name, make in (("regcodes-corpus", regcode_seeds), ("livery-cache-corpus", cache_seeds)):
        out = HERE / name
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()
        make(out)
        print(f"{len(list(out.iterdir()))} seeds in {out.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
