/*
 * Checks how the text of an aircraft.cfg file turns into liveries, report entries, log lines and
 * alerts, from single key lines up to whole files. The CfgKeys tests hand one line or value to one
 * reader. The file tests split a row's text with splitLines, run it through gf_parseAircraftCfg or
 * gf_parseIvaoAircraftCfg and flatten the result with describe, so an extra, lost or reordered
 * item fails the row. Those tests share the reference data of makeData, so a code added or removed
 * there can change what rows far below expect. The last test makes real folders, while the IVAO
 * table passes in a function that stands for the disk.
 */
#include "liveries/cfgParser.h"
#include "core/textConvert.h"
#include "liveries/cfgReading.h"
#include "refdata/referenceData.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// U+00A0 in UTF-8. It takes two bytes and neither is an ASCII blank, so trimming only spaces and
// tabs would leave it in a registration.
const std::string NBSP = "\xC2\xA0";

// A330-900 and C-17 Heavy, A320neo, B737-800 and SU95 Large, C172 Light;
// B73H is fixed to B738.
ReferenceData makeData()
{
    ReferenceData data;
    data.knownTypes = {"A20N", "A339", "B738", "C17", "C172", "SU95", "A5"};
    data.heavyTypes = {"A339", "C17"};
    data.largeTypes = {"A20N", "B738", "SU95"};
    // Fixes are looked up by exact spelling. The lower-case "b738" has its own row, which lets the
    // IVAO_b738 folder pass while IVAO_c172, which has none, is refused as an unknown type.
    data.typeFixes = {{"B73H", "B738"}, {"b738", "B738"}};
    // ZZZ has to be listed, since sections with an empty or ZZZ airline are expected to give
    // liveries. RFO and 0AN are absent on purpose of the refusal rows, and PVT is absent too
    // although Light types receive it.
    data.icaoAirlines = {"AFL", "DAL", "DLH", "EDW", "KLM", "RCH", "SWR", "SYL", "TAP", "ZZZ"};
    // N401DZ and HB-JXA supply the airline for sections that name none. D-AXYZ is known but has an
    // empty airline, which must lead to a different outcome from a registration that is not in the
    // map at all.
    data.registrations = {
        {"N401DZ", {"DAL", "A339", "DAL", false}}, {"RA-89035", {"SYL", "SU95", "SYL", false}},
        {"HB-JXA", {"EDW", "A20N", "EDW", false}}, {"N12AB", {"", "C172", "", false}},
        {"D-AXYZ", {"", "A339", "", false}},
    };
    return data;
}

// Splits at '\n' only and keeps empty lines, because blank lines inside and after a section are
// part of what some rows test. Empty text gives one empty line, not an empty list.
Lines splitLines(std::string_view text)
{
    Lines lines;
    std::size_t start = 0;
    // The comparison includes the end position so that text ending in '\n' still yields its last,
    // empty line. For "a\nb", of size 3, start goes 0, 2, 4 and the loop stops after two lines.
    while (start <= text.size()) {
        // Without a further '\n', find gives npos. Capping it at the size makes the last line end
        // there and keeps end + 1 from wrapping round to 0, which would loop for ever.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when ScanReport grows. Until a name is added, such a value shows as "?" in a failed row.
const char* reportName(ScanReport report)
{
    switch (report) {
    case ScanReport::NoFltsimSection: return "NoFltsim";
    case ScanReport::InvalidCfgFile: return "InvalidCfg";
    case ScanReport::IncompleteSection: return "Incomplete";
    case ScanReport::InvalidAirlineCode: return "InvalidAirline";
    case ScanReport::InvalidAircraftCode: return "InvalidAircraft";
    case ScanReport::CodeFix: return "Fix";
    }
    return "?";
}

// One line per livery, entry, log line and alert, in that order, so that a
// row of a table states all that a file leaves.
Lines describe(const CfgFileResult& result)
{
    // Liveries come first whatever their place in the file, so a row fixes the order within each
    // group but not between groups. The onTaken entry of an offered livery is left out here and
    // has its own test.
    Lines out;
    for (const OfferedLivery& offered : result.offered) {
        const Livery& l = offered.livery;
        out.push_back(fmt::format("{} {} '{}' '{}'{} f{}", l.airl, l.type, l.title, l.atcid, l.cargo ? " cargo" : "",
                                  l.folderIndex));
    }
    for (const ScanReportEntry& entry : result.entries) {
        out.push_back(fmt::format("{}: {}", reportName(entry.report), entry.text));
    }
    for (const std::string& line : result.logLines) {
        out.push_back("log: " + line);
    }
    for (const std::string& alert : result.alerts) {
        out.push_back("alert: " + alert);
    }
    return out;
}

// Lets readers that return a plain string share a table with those that return an optional. An
// empty string becomes nullopt, so "key absent" and "value empty" look the same for these readers.
std::optional<std::string> nonEmpty(std::string value)
{
    return value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
}

} // namespace

TEST(CfgKeys, ReadersFollowTheKeyLineRules)
{
    using Reader = std::function<std::optional<std::string>(std::string_view)>;
    const Reader title = gf_cfgTitle;
    const Reader airline = gf_cfgIcaoAirline;
    const Reader parking = gf_cfgParkingTypes;
    const Reader atcId = gf_cfgAtcId;
    const Reader designator = [](std::string_view line) { return nonEmpty(gf_cfgTypeDesignator(line)); };
    const Reader base = [](std::string_view line) { return nonEmpty(gf_cfgBaseContainerType(line)); };
    const std::string longTitle(100000, 'x');
    // Each row refers to one of the readers named above and does not copy it, so they must stay
    // alive as long as the table does.
    struct Case {
        const char* name;
        const Reader& reader;
        std::string line;
        std::optional<std::string> expected;
    };
    // A quote that opens before any semicolon makes the quoted part the value, even in the middle
    // of other text: Air "Q" x gives Q. Otherwise the value stops at the semicolon, so X ; "note"
    // gives X. An empty value is absent for every key but the airline, where empty quotes mean
    // ZZZ. ZZZZ also becomes ZZZ, but only in capitals: zzzz is upper-cased and stays four
    // letters. An atc_id needs at least five characters, so NATO counts as absent and ZZ171 does
    // not.
    const Case cases[] = {
        {"capitalised key, no blanks", title, "Title=\"C17 RCAF 701\"", "C17 RCAF 701"},
        {"upper-case key with blanks and tabs", title, " \tTITLE \t= \"A\" \t\r", "A"},
        {"nothing after the equals sign", title, "title=", std::nullopt},
        {"only blanks after the equals sign", title, "title =  \t", std::nullopt},
        {"another key that starts alike", title, "title_x = A", std::nullopt},
        {"no equals sign", title, "title \"A\"", std::nullopt},
        {"unquoted value", title, "title = Airbus A320 Neo", "Airbus A320 Neo"},
        {"unquoted value loses its comment", title, "title = X ; note", "X"},
        {"unquoted value keeps no quoted comment word", title, "title = X ; \"note\"", "X"},
        {"quoted value with a comment", title, "title = \"A B\" ; \"note\"", "A B"},
        {"semicolon inside the quotes stays", title, "title = \"A;B\" ; c", "A;B"},
        {"quotes later in an unquoted value", title, "title = Air \"Q\" x ; \"c\"", "Q"},
        {"only a comment", title, "title = ; note", std::nullopt},
        {"empty quotes", title, "title = \"\"", std::nullopt},
        {"unbalanced quotes", title, "title = \"A", std::nullopt},
        {"blanks inside the quotes stay for the section to trim", title, "title=\" A \"", " A "},
        {"line end inside the value", title, "title = A\rB", std::nullopt},
        {"100 kB title", title, "title=" + longTitle, longTitle},
        {"commented parking types keep CARGO", parking, "atc_parking_types = CARGO ; \"GATE\"", "CARGO"},
        {"unquoted parking types", parking, "atc_parking_types=RAMP,CARGO,MIL_CARGO", "RAMP,CARGO,MIL_CARGO"},
        {"commented atc_id", atcId, "atc_id = PH-BXA ; \"tail\"", "PH-BXA"},
        {"quoted atc_id keeps its semicolon", atcId, "atc_id=\"PH-BXA;spare\"", "PH-BXA;spare"},
        {"no-break space trimmed", atcId, "atc_id=\"RA-89035" + NBSP + "\"", "RA-89035"},
        {"only a no-break space", atcId, "atc_id=\"" + NBSP + "\"", std::nullopt},
        {"four characters", atcId, "atc_id=\"NATO\"", std::nullopt},
        {"five characters", atcId, "atc_id=\"ZZ171\"", "ZZ171"},
        {"atc_id_enable is another key", atcId, "atc_id_enable=1", std::nullopt},
        {"atc_id_color is another key", atcId, "atc_id_color=\"0x00000000\"", std::nullopt},
        {"empty quoted airline", airline, "icao_airline=\"\"", "ZZZ"},
        {"ZZZZ airline", airline, "icao_airline=ZZZZ", "ZZZ"},
        {"lower-case zzzz is upper-cased only", airline, "icao_airline=zzzz", "ZZZZ"},
        {"lower-case airline", airline, "icao_airline = klmx", "KLMX"},
        {"airline with a digit", airline, "icao_airline=\"0AN\"", "0AN"},
        {"airline key without value", airline, "icao_airline=", std::nullopt},
        {"unquoted designator", designator, "icao_type_designator = C17", "C17"},
        {"designator cut to four", designator, "icao_type_designator = \"B738-800\"", "B738"},
        {"lower-case designator", designator, "icao_type_designator=b38m", "B38M"},
        {"empty designator", designator, "icao_type_designator=\"\"", std::nullopt},
        {"stock base container", base, "base_container = \"..\\Asobo_A320_NEO\"", "A20N"},
        {"stock names are case-sensitive", base, "base_container = \"..\\asobo_a320_neo\"", std::nullopt},
        {"non-stock base container", base, "base_container = \"..\\Headwind_A330neo\"", std::nullopt},
        {"three characters", base, "base_container = \"..\\\"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are optionals, so a reader that returns an empty string where nullopt is
        // expected fails, and the other way round.
        EXPECT_EQ(c.reader(c.line), c.expected);
    }
}

// The number comes back as text: empty when the line is no header, the digits as written for a
// good one, leading zeros included, and "10000" for a malformed one. As 10000 is the highest
// number the file parser accepts, a malformed header still opens a section and does not refuse the
// file.
TEST(CfgKeys, FltsimHeaderNumbers)
{
    struct Case {
        const char* line;
        const char* expected;
    };
    const Case cases[] = {
        {"[fltsim.0]", "0"},
        {"[FltSim.3]", "3"},
        {" \t[FLTSIM.12] \r", "12"},
        {"[fltsim.1] ; note", "10000"}, // malformed, still a header
        {";[FLTSIM.1]", "10000"},       // only "//" comments a header out
        {"//[fltsim.1]", ""},
        {"[fltsim.]", "10000"},
        {"[fltsim.x]", "10000"},
        {"x[Fltsim.1]", ""}, // neither a header nor one of the two spellings
        {"[GENERAL]", ""},
        {"/", ""},
        {"[fltsim.000000000000000000000000000001]", "000000000000000000000000000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(gf_cfgFltsimNumber(c.line), c.expected);
    }
}

// There are three outcomes to keep apart: the trimmed id when it is valid, an empty string for a
// list of valid ids, and nullopt for a bad value. A livery from a list is offered without an id
// and without an entry, whereas a bad value also leaves an entry.
TEST(CfgKeys, ValidateAtcId)
{
    struct Case {
        std::string value;
        std::optional<std::string> expected;
    };
    // Each part of a list is trimmed before it is tested, no-break spaces included, so a trailing
    // comma followed by only such a space is an empty part and spoils the whole value. Twelve
    // characters pass and thirteen fail.
    const Case cases[] = {
        {"PH-BXA", "PH-BXA"},
        {" PH-BXA ", "PH-BXA"},
        {"PH-BXA,PH-BXB", ""},
        {"PH-BXA" + NBSP + ", PH-BXB", ""},
        {"PH-BXA,", std::nullopt},
        {"PH-BXA,,PH-BXB", std::nullopt},
        {"", std::nullopt},
        {"PH-B*A", std::nullopt},
        {"ABCDEFGHIJKL", "ABCDEFGHIJKL"},
        {"ABCDEFGHIJKLM", std::nullopt},
        {"PH-BXA," + NBSP, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(gf_validateAtcId(c.value), c.expected);
    }
}

TEST(CfgParser, FilesGiveTheirLiveriesAndEntries)
{
    const ReferenceData data = makeData();
    const std::unordered_set<std::string> dontUse{"Airbus A330-900neo WHITE"};
    // The folder named in entries is the path up to its last separator of either kind, here
    // pkg\A339. Some messages use that folder and others the full path, which is why both strings
    // are needed below.
    const std::string path = "pkg\\A339/aircraft.cfg"; // either separator ends the folder
    const std::string folder = "pkg\\A339";
    // Gives the rows a Heavy type. That matters where no airline is found: such a section is
    // refused, while one with a Light type becomes private.
    const std::string general = "[GENERAL]\nicao_type_designator = \"A339\"\n";
    // The trailing blank belongs to the message. The header is passed in as the row spells it,
    // since entries repeat it in the case used by the file.
    const auto missing = [&path](const char* header) {
        return "Incomplete: " + path + " " + header + " icao_airline is missing, or it has invalid info ";
    };
    struct Case {
        const char* name;
        std::string text;
        Lines expected;
        bool suppressStub = true;
    };
    // The order of keys inside a section shows in the results. With atc_id above title, the bad id
    // is reported with an empty name, as in "invalid atc_id=PH-BXA, in: ", while T3, whose title
    // comes first, is named. An excluded title above its airline line leaves a "missing airline"
    // entry, but one below it leaves none. That entry also appears beside a livery that gets its
    // airline another way: T1 with N401DZ is offered as DAL and still listed. A commented-out
    // second key refuses the section, except in fltsim.4, where only blank lines follow it.
    const Case cases[] = {
        {"a plain section",
         general + "[FLTSIM.0]\nTitle=\"Airbus A330-900neo Delta\"\natc_id=\"N401DZ\"\n"
                   "icao_airline=\"DAL\"\natc_parking_types=\"GATE\"",
         {"DAL A339 'Airbus A330-900neo Delta' 'N401DZ' f3"}},
        {"other sections before, none between, ';' lines and a long line",
         "[VERSION]\nmajor=1\n[STALL PROTECTION]\nalpha=1\n" + general +
             ";' ===== FLTSIM =====\n[IKCHAINS]\n"
             "x=1\n[VR]\ny=2\n[FLTSIM.0]\n;===== FLTSIM =====\ntitle=A\ndescription=\"" +
             std::string(669, 'd') +
             "\\n\"\nicao_airline=KLM\n[FLTSIM.1]\ntitle=\"B\"\nicao_airline=DLH\n\n\n\n"
             "[EXITS]\ntitle=\"C\"\nicao_airline=SWR",
         {"KLM A339 'A' '' f3", "DLH A339 'B' '' f3"}},
        {"unquoted title with a comment gets no comment",
         general + "[fltsim.0]\ntitle = X ; note\nicao_airline=KLM",
         {"KLM A339 'X' '' f3"}},
        {"commented parking types keep the cargo flag",
         general + "[fltsim.0]\ntitle=T\nicao_airline=KLM\natc_parking_types = CARGO ; \"GATE\"",
         {"KLM A339 'T' '' cargo f3"}},
        {"cargo flag cases",
         general + "[fltsim.0]\ntitle=T1\nicao_airline=KLM\natc_parking_types=GATE,CARGO\n"
                   "[fltsim.1]\ntitle=T2\nicao_airline=KLM\natc_parking_types=ramp, cargo\n"
                   "[fltsim.2]\ntitle=T3\nicao_airline=KLM",
         {"KLM A339 'T1' '' f3", "KLM A339 'T2' '' cargo f3", "KLM A339 'T3' '' f3"}},
        {"title trimmed inside its quotes",
         general + "[fltsim.0]\ntitle=\" Spaced \"\nicao_airline=KLM",
         {"KLM A339 'Spaced' '' f3"}},
        {"empty quoted airline is ZZZ and clears the atc_id",
         general + "[fltsim.0]\ntitle=T\natc_id=\"N401DZ\"\nicao_airline=\"\"",
         {"ZZZ A339 'T' '' f3"}},
        {"branch letters cut: klmx and DLHC",
         general + "[fltsim.0]\ntitle=T1\nicao_airline=klmx\n"
                   "[fltsim.1]\ntitle=T2\nicao_airline=DLHC",
         {"KLM A339 'T1' '' f3", "DLH A339 'T2' '' f3"}},
        {"0AN: invalid airline, 4-character id, Heavy type",
         general + "[FLTSIM.7]\nTitle=\"C17 NATO\"\natc_id=\"NATO\"\nicao_airline=\"0AN\"",
         {"InvalidAirline: 0AN          in " + path + " [FLTSIM.7]", missing("[FLTSIM.7]"),
          "Incomplete: '" + folder + "' '[FLTSIM.7]' has no airline and no regcode info"}},
        {"RFO refuses without an invalid airline entry",
         general + "[fltsim.0]\ntitle=T\nicao_airline=RFO",
         {missing("[fltsim.0]")}},
        {"U+00A0 registrations: trimmed, and alone absent",
         "icao_type_designator = \"SU95\"\n[FLTSIM.0]\nTitle=\"S1\"\natc_id=\"RA-89035" + NBSP +
             "\"\nicao_airline=\"SYL\"\n[FLTSIM.1]\nTitle=\"S2\"\natc_id=\"" + NBSP + "\"\nicao_airline=\"SYL\"",
         {"SYL SU95 'S1' 'RA-89035' f3", "SYL SU95 'S2' '' f3"}},
        {"atc_id_enable and atc_id_color lines are no second atc_id",
         general + "[fltsim.0]\ntitle=T\natc_id=\"F-WTTN\"\natc_id_enable=1\natc_id_color=\"0x0\"\nicao_airline=DAL\n"
                   "[fltsim.1]\ntitle=U\natc_id=\"F-WTTN\"\nicao_airline=DAL",
         {"DAL A339 'T' 'F-WTTN' f3", "DAL A339 'U' 'F-WTTN' f3"}},
        {"atc_id cut at ';' inside quotes, lists and bad ids",
         general + "[fltsim.0]\ntitle=T1\natc_id=\"PH-BXA;spare\"\nicao_airline=KLM\n"
                   "[fltsim.1]\ntitle=T2\natc_id=\"PH-BXA, PH-BXB\"\nicao_airline=KLM\n"
                   "[fltsim.2]\ntitle=T3\natc_id=\"PH-B*A\"\nicao_airline=KLM\n"
                   "[fltsim.3]\natc_id=\"PH-BXA,\"\ntitle=T4\nicao_airline=KLM",
         {"KLM A339 'T1' 'PH-BXA' f3", "KLM A339 'T2' '' f3", "KLM A339 'T3' '' f3", "KLM A339 'T4' '' f3",
          "Incomplete: invalid atc_id=PH-B*A in: T3", "Incomplete: invalid atc_id=PH-BXA, in: "}},
        {"second keys refuse, also commented out",
         general + "[fltsim.0]\ntitle=T1\nicao_airline=KLM\ntitle=again\n"
                   "[fltsim.1]\ntitle=T2\nicao_airline=KLM\n//icao_airline=DLH\nx=1\n"
                   "[fltsim.2]\ntitle=T3\nicao_airline=KLM\natc_parking_types=GATE\n//atc_parking_types=CARGO\nx=1\n"
                   "[fltsim.3]\ntitle=T4\nicao_airline=KLM\natc_id=\"PH-BXA\"\n//atc_id=PH-BXB\nx=1\n"
                   "[fltsim.4]\ntitle=T5\nicao_airline=KLM\natc_id=\"PH-BXA\"\nx=1\n\n//atc_id=PH-BXB\n\n",
         {"KLM A339 'T5' 'PH-BXA' f3", "Incomplete: " + folder + " [fltsim.0] has more than one title key",
          "Incomplete: " + folder + " [fltsim.1] has more than one icao_airline key",
          "Incomplete: " + folder + " [fltsim.2] has more than one atc_parking_types key",
          "Incomplete: " + folder + ", [fltsim.3], has more than one atc_id key"}},
        {"excluded titles: Fenix, PMDG, -STUB; lower-case -stub stays",
         general + "[fltsim.0]\ntitle=\"FenixA320 X\"\nicao_airline=KLM\n"
                   "[fltsim.1]\nicao_airline=KLM\ntitle=\"PMDG 737 X\"\n"
                   "[fltsim.2]\ntitle=\"A-STUB\"\nicao_airline=KLM\n"
                   "[fltsim.3]\ntitle=\"B-stub\"\nicao_airline=KLM",
         {"KLM A339 'B-stub' '' f3", missing("[fltsim.0]"), missing("[fltsim.2]")}},
        {"-STUB kept when the setting is off",
         general + "[fltsim.0]\ntitle=\"A-STUB\"\nicao_airline=KLM",
         {"KLM A339 'A-STUB' '' f3"},
         false},
        {"no title, empty title, don't-use title",
         general + "[fltsim.0]\nicao_airline=KLM\n[fltsim.1]\ntitle=\"\"\nicao_airline=KLM\n"
                   "[fltsim.2]\ntitle=\"Airbus A330-900neo WHITE\"\nicao_airline=KLM",
         {"Incomplete: " + folder + " [fltsim.0] misses title", "Incomplete: " + folder + " [fltsim.1] misses title"}},
        {"no airline: by registration, unknown registration, record without airline, none",
         general + "[fltsim.0]\ntitle=T1\natc_id=\"N401DZ\"\n[fltsim.1]\ntitle=T2\natc_id=\"N999ZZ\"\n"
                   "[fltsim.2]\ntitle=T3\natc_id=\"D-AXYZ\"\n[fltsim.3]\ntitle=T4",
         {"DAL A339 'T1' 'N401DZ' f3", missing("[fltsim.0]"), missing("[fltsim.1]"),
          "Incomplete: '" + folder + "' '[fltsim.1]' has no airline and regcode not in dbase", missing("[fltsim.2]"),
          missing("[fltsim.3]"), "Incomplete: '" + folder + "' '[fltsim.3]' has no airline and no regcode info"}},
        {"Light type without airline is private",
         "icao_type_designator=C172\n[fltsim.0]\ntitle=\"Cessna N12AB\"\n[fltsim.1]\ntitle=\"Cessna\"\n"
         "atc_id=\"N999ZZ\"",
         {"PVT C172 'Cessna N12AB' 'N12AB' f3", "PVT C172 'Cessna' 'N999ZZ' f3", missing("[fltsim.0]"),
          missing("[fltsim.1]")}},
        {"';' line holding a header opens a bogus section",
         general + "[fltsim.0]\ntitle=A\nicao_airline=KLM\n;[FLTSIM.1]\ntitle=B\nicao_airline=KLM",
         {"KLM A339 'A' '' f3", "KLM A339 'B' '' f3"}},
        {"header commented out with '//' ends the section and drops its lines",
         general + "[fltsim.0]\ntitle=A\nicao_airline=KLM\n//[fltsim.1]\ntitle=B\nicao_airline=KLM",
         {"KLM A339 'A' '' f3"}},
        {"header with a comment is malformed but opens a section",
         general + "[fltsim.0] ; first\ntitle=A\nicao_airline=KLM",
         {"KLM A339 'A' '' f3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built for each row because the stub setting can differ. With it on, A-STUB is dropped;
        // with it off, the same text gives a livery.
        const CfgParseContext context{data, dontUse, c.suppressStub};
        // The first argument is the folder index, which the parser must hand on to each livery: 3
        // here, hence the f3 at the end of the expected lines.
        EXPECT_EQ(describe(gf_parseAircraftCfg(3, path, splitLines(c.text), context)), c.expected);
    }
}

// The entry for a title that is already taken is made together with the livery, even though this
// file holds the title just once. Whoever finds the clash therefore does not need the folder and
// header again.
TEST(CfgParser, OfferedLiveryCarriesItsAlreadyExistsEntry)
{
    const ReferenceData data = makeData();
    const std::unordered_set<std::string> dontUse;
    const CfgParseContext context{data, dontUse, true};
    const CfgFileResult result = gf_parseAircraftCfg(
        1, "c/p/aircraft.cfg", splitLines("icao_type_designator=A339\n[fltsim.0]\ntitle=T\nicao_airline=KLM"), context);
    // These two checks stop the test at once, since the lines after them read the first element
    // and the optional, which would be undefined behaviour if either were empty.
    ASSERT_EQ(result.offered.size(), 1u);
    ASSERT_TRUE(result.offered[0].onTaken.has_value());
    EXPECT_EQ(result.offered[0].onTaken->report, ScanReport::IncompleteSection);
    EXPECT_EQ(result.offered[0].onTaken->text, "c/p [fltsim.0] title 'T' already exists");
}

TEST(CfgParser, HeaderNumbersAndTypeDesignators)
{
    const ReferenceData data = makeData();
    const std::unordered_set<std::string> dontUse;
    const CfgParseContext context{data, dontUse, true};
    const std::string path = "c/pkg/aircraft.cfg";
    // Starts with a line break so that it can follow a designator line directly. Used alone it
    // only puts an empty line before the header.
    const std::string section = "\n[fltsim.0]\ntitle=T\nicao_airline=KLM";
    const std::string ok = "KLM A339 'T' '' f1";
    // Ends just before the path so that a row can add its own. The files in the PMDG and Fenix
    // folders have the same gap but must not produce this entry.
    const std::string missing = "InvalidCfg: Line icao_type_designator= is missing in [General] section of ";
    struct Case {
        const char* name;
        std::string path;
        std::string text;
        Lines expected;
    };
    // A number out of range refuses the whole file: with 10001 in a later header, the good section
    // 0 is not offered either. A number too big for a 32-bit int raises an alert in place of an
    // entry, and it ends the work, as the 10001 after the thirty digits is no longer reported.
    // 2147483647 is the largest such int, so it converts and then fails the range. For the type, a
    // designator wins over a base container even when it stands below it, and it may stand after
    // the section it applies to.
    const Case cases[] = {
        {"10000 passes", path, "icao_type_designator=A339\n[fltsim.10000]\ntitle=T\nicao_airline=KLM", {ok}},
        {"10001 refuses the file",
         path,
         "icao_type_designator=A339" + section + "\n[fltsim.10001]",
         {"InvalidCfg: " + path + " contains a [fltsim.x] section with a number < 0 or > 10000"}},
        {"eleven digits: an alert, no entry",
         path,
         "icao_type_designator=A339" + section + "\n[fltsim.12345678901]",
         {"alert: fltsim num [fltsim.12345678901] incorrect"}},
        {"thirty digits saturate",
         path,
         "[fltsim.999999999999999999999999999999]\n[fltsim.10001]",
         {"alert: fltsim num [fltsim.999999999999999999999999999999] incorrect"}},
        {"2147483647 fits, then fails the range",
         path,
         "[fltsim.2147483647]",
         {"InvalidCfg: " + path + " contains a [fltsim.x] section with a number < 0 or > 10000"}},
        {"no section: listed, designator still worked out",
         path,
         "icao_type_designator=XX99",
         {"NoFltsim: " + path, "InvalidAircraft: XX99             in " + path}},
        {"designator read before base container",
         path,
         "base_container=\"..\\Asobo_A320_NEO\"\nicao_type_designator=\"A339\"" + section,
         {ok}},
        {"stock base container", path, "base_container=\"..\\Asobo_A320_NEO\"" + section, {"KLM A20N 'T' '' f1"}},
        {"non-stock base container", path, "base_container=\"..\\Headwind_A330neo\"" + section, {missing + path}},
        {"no designator in a PMDG package: no entry", "c/pmdg-aircraft-77w/aircraft.cfg", section, {}},
        {"no designator in a Fenix package: no entry", "c/fnx-aircraft-320/aircraft.cfg", section, {}},
        {"fixed designator",
         path,
         "icao_type_designator=B73H" + section,
         {"KLM B738 'T' '' f1", "Fix: Model fix: B73H found in " + path + " changed into B738"}},
        {"unknown designator",
         path,
         "icao_type_designator=ZZ12" + section,
         {"InvalidAircraft: ZZ12             in " + path}},
        {"empty designator line skipped for a later one",
         path,
         "icao_type_designator=\"\"\nicao_type_designator=A339" + section,
         {ok}},
        {"designator in any section counts",
         path,
         "[fltsim.0]\ntitle=T\nicao_airline=KLM\nicao_type_designator=A339",
         {ok}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(gf_parseAircraftCfg(1, c.path, splitLines(c.text), context)), c.expected);
    }
}

// The two library names are matched in the exact case shown, so ivao_mtl in small letters is an
// ordinary folder. Either kind of slash may surround them.
TEST(CfgParser, IvaoPathsName)
{
    EXPECT_TRUE(gf_isIvaoPath("C:\\x\\IVAO_MTL\\SimObjects"));
    EXPECT_TRUE(gf_isIvaoPath("/x/ivao_x-csl/SimObjects"));
    EXPECT_FALSE(gf_isIvaoPath("/x/ivao_mtl/SimObjects"));
}

TEST(CfgParser, IvaoFilesGiveTheirLiveriesAndEntries)
{
    const ReferenceData data = makeData();
    const std::unordered_set<std::string> dontUse{"B738 KLM unused"};
    const std::string mtl = "C:\\lib\\IVAO_MTL\\SimObjects\\Airplanes\\";
    // The W right after the type in the folder name changes what a title must start with: "B738W
    // KLM" gives KLM, but "B738 DLH" is taken to hold no airline code.
    const std::string w = mtl + "IVAO_B738WLfa";
    const std::string plain = "/lib/ivao_x-csl/SimObjects/Airplanes/IVAO_B738";
    // Joined as a path: the platform's separator comes before it.
    const auto texture = [&plain](const std::string& name) {
        return gf_pathToUtf8(gf_pathFromUtf8(plain) / gf_pathFromUtf8("texture." + name));
    };
    struct Case {
        const char* name;
        std::string path;
        std::string text;
        Lines expected;
    };
    // Here the type comes from the model folder and the airline from the title, with the
    // registration as second choice. HB-JXA gives EDW in a B738 folder although its record says
    // A20N, so the record's type does not matter. The type in a title may be in any case, but the
    // airline may not: klm is reported as invalid. Unlike the ordinary parser, which cuts
    // PH-BXA;spare to PH-BXA, this one tests the whole atc_id, so PH-BXA;*x is bad. A folder at
    // the wrong depth gives an empty type, seen as blanks in the entry.
    const Case cases[] = {
        {"W model folder: titles need the W",
         w + "\\aircraft.cfg",
         "[fltsim.0]\ntitle=\"B738W KLM\"\ntexture=KLM\n[fltsim.1]\ntitle=\"B738 DLH\"\ntexture=KLM",
         {"KLM B738 'B738W KLM' '' f2",
          "Incomplete: " + w + " [fltsim.1] misses airlinecode in title: B738 DLH, and no regcode"}},
        {"forward slashes, blanks after the type, airline by registration",
         plain + "/aircraft.cfg",
         "[fltsim.0]\ntitle=\"b738   KLM Royal\"\ntexture=KLM\n[fltsim.1]\ntitle=\"Boeing 737\"\natc_id=\"HB-JXA\"\n"
         "texture=KLM\n[fltsim.2]\ntitle=\"Boeing 737 X\"\natc_id=\"HB-ZZZZ\"\ntexture=KLM",
         {"KLM B738 'b738   KLM Royal' '' f2", "EDW B738 'Boeing 737' 'HB-JXA' f2",
          "Incomplete: " + plain +
              " [fltsim.2] misses airlinecode in title: Boeing 737 X, and regcode unknown HB-ZZZZ"}},
        {"lower-case airline in the title is no ICAO code",
         plain + "/aircraft.cfg",
         "[fltsim.0]\ntitle=\"B738 klm\"\ntexture=KLM",
         {"InvalidAirline: klm          in " + plain + "/aircraft.cfg [fltsim.0]"}},
        {"ZZZ clears the id; don't-use title",
         plain + "/aircraft.cfg",
         "[fltsim.0]\ntitle=\"B738 ZZZ\"\natc_id=\"HB-JXA\"\ntexture=KLM\n[fltsim.1]\ntitle=\"B738 KLM unused\"\n"
         "texture=KLM",
         {"ZZZ B738 'B738 ZZZ' '' f2"}},
        {"missing texture folder, and no texture key",
         plain + "/aircraft.cfg",
         "[fltsim.0]\ntitle=\"B738 KLM\"\ntexture=GONE\n[fltsim.1]\ntitle=\"B738 DLH\"",
         {"Incomplete: " + texture("GONE") + " [fltsim.0] does not exist",
          "Incomplete: " + texture("") + " [fltsim.1] does not exist"}},
        {"a bracket ends the section; the title after it is lost",
         plain + "/aircraft.cfg",
         "[fltsim.0]\ntexture=KLM\nremark [old]\ntitle=\"B738 KLM\"",
         {"Incomplete: " + plain + " [fltsim.0] misses title"}},
        {"atc_id tested whole, blanks trimmed off the title",
         plain + "/aircraft.cfg",
         "[fltsim.0]\ntitle=\" B738 KLM \"\natc_id=\"PH-BXA;*x\"\ntexture=KLM",
         {"KLM B738 'B738 KLM' '' f2", "Incomplete: invalid atc_id=PH-BXA;*x in B738 KLM",
          "log: removed spaces around title ' B738 KLM ' --> 'B738 KLM'"}},
        {"second keys",
         plain + "/aircraft.cfg",
         "[fltsim.0]\ntitle=\"B738 KLM\"\ntitle=x\n[fltsim.1]\ntitle=\"B738 DLH\"\natc_id=\"PH-BXA\"\n//atc_id=PH-BXB\n"
         "texture=KLM",
         {"Incomplete: " + plain + " [fltsim.0] has more than one title key",
          "Incomplete: " + plain + ", [fltsim.1], has more than one atc_id key"}},
        {"A5 model folder",
         mtl + "IVAO_A5\\aircraft.cfg",
         "[fltsim.0]\ntitle=\"A5 DLH\"\ntexture=KLM",
         {"DLH A5 'A5 DLH' '' f2"}},
        {"lower-case model folder fails unless fixed",
         mtl + "IVAO_c172\\aircraft.cfg",
         "[fltsim.0]",
         {"InvalidAircraft: c172             in " + mtl + "IVAO_c172\\aircraft.cfg"}},
        {"lower-case model folder fixed",
         mtl + "IVAO_b738\\aircraft.cfg",
         "[fltsim.0]\ntitle=\"b738 DLH\"\ntexture=KLM",
         {"DLH B738 'b738 DLH' '' f2",
          "Fix: Model fix: b738 found in " + mtl + "IVAO_b738\\aircraft.cfg changed into B738"}},
        {"extra folder level",
         mtl + "x\\IVAO_B738\\aircraft.cfg",
         "[fltsim.0]",
         {"InvalidAircraft:                  in " + mtl + "x\\IVAO_B738\\aircraft.cfg"}},
        {"nothing before the library folder",
         "\\IVAO_MTL\\SimObjects\\Airplanes\\IVAO_B738\\aircraft.cfg",
         "",
         {"InvalidAircraft:                  in \\IVAO_MTL\\SimObjects\\Airplanes\\IVAO_B738\\aircraft.cfg"}},
        {"eleven-digit header",
         plain + "/aircraft.cfg",
         "[fltsim.12345678901]",
         {"alert: fltsim num [fltsim.12345678901] incorrect"}},
    };
    // Stands for the disk: just a folder named texture.KLM exists, whatever its parent. Rows about
    // other rules therefore need texture=KLM, or they would be refused for the missing folder.
    const FolderProbe probe = [](const std::filesystem::path& folder) { return folder.filename() == "texture.KLM"; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CfgParseContext context{data, dontUse, true};
        EXPECT_EQ(describe(gf_parseIvaoAircraftCfg(2, c.path, splitLines(c.text), context, probe)), c.expected);
    }
}

// Covers the real folder check that the table above replaces. A missing name, a plain file and a
// path that runs through a plain file all count as "no folder" and must not throw.
TEST(CfgParser, IvaoTextureFolderOnDisk)
{
    TempDir dir("ivao");
    std::filesystem::create_directories(dir / "texture.KLM");
    testFiles::writeFile(dir / "texture.file", "x");
    EXPECT_TRUE(gf_isExistingFolder(dir / "texture.KLM"));
    EXPECT_FALSE(gf_isExistingFolder(dir / "texture.DLH"));
    EXPECT_FALSE(gf_isExistingFolder(dir / "texture.file"));
    EXPECT_FALSE(gf_isExistingFolder(dir / "texture.file" / "texture.KLM"));
    // A link to itself cannot be resolved: that failure is no missing folder.
    std::error_code error;
    std::filesystem::create_directory_symlink(dir / "texture.loop", dir / "texture.loop", error);
    if (!error) {
        // Following the link never reaches a target, so the answer is neither yes nor no.
        // Returning false would report the texture folder as missing, hence the exception is
        // expected to reach the caller.
        EXPECT_THROW(gf_isExistingFolder(dir / "texture.loop"), std::filesystem::filesystem_error);
    }
}
