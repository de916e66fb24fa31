/*
 * Turns command-line arguments into one of four actions and an exit code. gf_runBgltool chooses by
 * the first argument and, except for fake-sim, the number of the rest. Failures travel as
 * exceptions whose type decides the outcome: std::invalid_argument brings the usage and
 * BGLTOOL_USAGE, another std::exception one line and BGLTOOL_FAILED. make and seeds take the same
 * path, from table text through gf_bglFromTable to bytes and then gf_writeFileAtomically; the
 * seeds' tables are constants here, and one of them is damaged between the two steps.
 */
#include "tools/bgltool/commands.h"

#include "core/fileUtil.h"
#include "core/textConvert.h"
#include "tools/bgltool/bglDump.h"
#include "tools/bgltool/bglTable.h"
#include "tools/bgltool/fakeSim.h"
#include "tools/toolsupport/argReader.h"

#include <fmt/format.h>

#include <array>
#include <stdexcept>
#include <string>
#include <system_error>

namespace bglwriter {
namespace {

namespace fs = std::filesystem;

// The "(below)" of make refers to BGL_TABLE_HELP, which the usage lambda in gf_runBgltool prints
// right after this text.
constexpr std::string_view BGLTOOL_USAGE_TEXT =
    "Usage: bgltool make TABLE OUT.bgl | dump FILE.bgl | seeds FOLDER\n"
    "       bgltool fake-sim --sim 2020|2024 --candidate CANDIDATE --profile DIR\n"
    "               [--root DIR] [--packages-path TEXT] [--data DIR]\n"
    "  make      writes the BGL file a table describes (below)\n"
    "  dump      prints what the program's reader finds in a BGL file\n"
    "  seeds     writes the BGL fuzz target's small seed files into FOLDER\n"
    "  fake-sim  lays out a simulator installation: the UserCfg.opt of CANDIDATE\n"
    "            (store, steam1, steam2, boxed) below DIR/appdata and\n"
    "            DIR/localappdata, pointing at the package root --root, or with\n"
    "            steam-packages the Steam folder's Packages as the root (no --root).\n"
    "            The root gets Community and Official/OneStore (Official2024 for\n"
    "            2024) with the Oxford scenery (from --data, the project's data/\n"
    "            folder, default \"data\") and a synthetic Zurich three times.\n"
    "            --packages-path is the exact text of UserCfg.opt's\n"
    "            InstalledPackagesPath (default: the root).\n";

// The seeds: each a table, so they also show the format.
struct Seed {
    // Serves as the file name in the seed folder and as the source name handed to gf_bglFromTable;
    // gf_writeBglSeeds also compares it to find the seed to truncate.
    std::string_view name;
    std::string_view table;
};

// Used by two seeds. The truncated one is cut at an anchor that counts sub-records: name 0, filler
// 1, helipad 2, parking 3. Adding or removing a line before "parking" shifts that index, so the
// anchor in gf_writeBglSeeds must follow.
constexpr std::string_view SEED_AIRPORT = "section 3\n"
                                          "subsection\n"
                                          "airport EGXX 73833 51.8361 -1.3195\n"
                                          "name Seedfield\n"
                                          "filler 0x33 6\n"
                                          "helipad 51.8340 -1.3170 12\n"
                                          "parking\n"
                                          "stand 10 2 5 12 91.7 51.830597 -1.314635\n"
                                          "stand 10 3 5 20 0 51.8310 -1.3150 codes BAW,EZY\n"
                                          "stand 12 5 1 30 180 51.8320 -1.3160\n";

// Each damaged or odd seed aims at one reader decision. The section count 0x0CCCCCCD is 214748365;
// times the 20 bytes of a table entry that is 4294967300, which wraps to 4 in 32 bits. "n 255"
// claims a stride of 56 + 4 * 255 = 1076 bytes for an entry that has no codes. The doubled
// backslashes leave \x20 and the like for the table parser to decode; the last name's bytes are
// not valid UTF-8.
constexpr std::array<Seed, 10> SEEDS{{
    {"airport.bgl", SEED_AIRPORT},
    {"two-subsections.bgl", "section 3\nsubsection\nairport EGAA -3353 54.6575 -6.2158\nparking\n"
                            "stand 2 2 1 10 45 54.6580 -6.2160\nsubsection\nairport EGAB 3200000 54.6 -6.2\n"},
    {"overlapping.bgl", "section 3\nsubsection\nairport EGAC 1000 51 -1\nsection 3 same 0\nsection 3 same 0\n"},
    {"unaligned.bgl", "section 3\nsubsection pad 3\nairport EGAD 1000 51 -1\nparking\nstand 4 1 7 10 0 51 -1\n"},
    {"other-section.bgl", "section 3\nsubsection\nairport EGAE 1000 51 -1\nsection 0x25\nsubsection\n"
                          "record 0x0B 60 size16\n"},
    {"huge-section-count.bgl", "section 3\nsubsection\nairport EGAF 1000 51 -1\npatch32 20 0x0CCCCCCD\n"},
    {"parking-count.bgl", "section 3\nsubsection\nairport EGAG 1000 51 -1\nparking count 65535\n"
                          "stand 2 2 1 10 45 51 -1 n 255\n"},
    {"truncated.bgl", SEED_AIRPORT},
    {"record-2024.bgl", "section 3\nsubsection\nairport EGAH 1000 51 -1\nrecord 0x113 10\n"
                        "airport EGAI 1000 51 -1\n"},
    {"bad-ident-name.bgl", "section 3\nsubsection\nairport EG\\x20H 1000 51 -1\nairport EGTKX 1000 51 -1\n"
                           "airport EGT 1000 51 -1\n"
                           "name \\x01\\xC3\\x28\\xFF\n"},
}};

// Arguments are UTF-8, while a path built straight from narrow text would take the active code
// page on Windows.
fs::path lf_pathArg(std::string_view text)
{
    return gf_pathFromUtf8(text);
}

// Expects exactly two arguments, which gf_runBgltool has checked: the table to read and the file
// to write.
int lf_make(std::span<const std::string_view> args, std::ostream& out)
{
    const fs::path table = lf_pathArg(args[0]);
    std::string text;
    if (!gf_readFileBytes(table, text)) {
        throw std::runtime_error(fmt::format("{}: cannot be read", args[0]));
    }
    // The lambda lets bgl stay const although its creation needs a try block. Without the rethrow
    // as std::runtime_error, a mistake in the table would reach gf_runBgltool as a usage error and
    // bury its message under the help.
    const BglBytes bgl = [&] {
        try {
            return gf_bglFromTable(text, args[0]);
        } catch (const std::invalid_argument& e) { // a table error is no usage error
            throw std::runtime_error(e.what());
        }
    }();
    const fs::path target = lf_pathArg(args[1]);
    std::error_code ec;
    // A bare file name such as "out.bgl" has no parent to create. The error code is ignored
    // because a folder that could not be made shows up as a failed write next.
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
    }
    if (!gf_writeFileAtomically(target, {reinterpret_cast<const char*>(bgl.bytes.data()), bgl.bytes.size()})) {
        throw std::runtime_error(fmt::format("{}: cannot be written", args[1]));
    }
    out << fmt::format("{}: {} bytes\n", args[1], bgl.bytes.size());
    return BGLTOOL_DONE;
}

int lf_fakeSim(std::span<const std::string_view> args, std::ostream& out)
{
    FakeSimOptions options;
    options.dataDir = "data";
    // A bool and an enum cannot show that they were left out, so these two flags record it. A
    // missing profile or root is an empty path, which gf_layFakeSim checks itself.
    bool simGiven = false;
    bool candidateGiven = false;
    toolsupport::ArgReader reader(args);
    while (reader.next()) {
        const std::string_view option = reader.option();
        if (option == "--sim") {
            const std::string_view sim = reader.value();
            if (sim != "2020" && sim != "2024") {
                reader.bad(sim, "not 2020 or 2024");
            }
            options.msfs2020 = sim == "2020";
            simGiven = true;
        } else if (option == "--candidate") {
            const std::string_view text = reader.value();
            const auto candidate = gf_simCandidateFromText(text);
            if (!candidate) {
                // bad() must not return here, since the empty optional is dereferenced next.
                reader.bad(text, "not store, steam1, steam2, boxed or steam-packages");
            }
            options.candidate = *candidate;
            candidateGiven = true;
        } else if (option == "--profile") {
            options.profile = lf_pathArg(reader.value());
        } else if (option == "--root") {
            options.packageRoot = lf_pathArg(reader.value());
        } else if (option == "--packages-path") {
            // Kept as text, not as a path, so that it reaches UserCfg.opt without any path
            // conversion.
            options.installedPackagesPathText = std::string(reader.value());
        } else if (option == "--data") {
            options.dataDir = lf_pathArg(reader.value());
        } else {
            reader.unknown();
        }
    }
    if (!simGiven || !candidateGiven) {
        throw std::invalid_argument("fake-sim needs --sim and --candidate");
    }
    const FakeSim sim = gf_layFakeSim(options);
    out << fmt::format("package root: {}\n", gf_pathToUtf8(sim.packageRoot));
    // Empty for steam-packages, which has no UserCfg.opt.
    if (!sim.userCfg.empty()) {
        out << fmt::format("UserCfg.opt: {}\n", gf_pathToUtf8(sim.userCfg));
    }
    return BGLTOOL_DONE;
}

} // namespace

// Stops at the first seed that fails and leaves the earlier files in place; a normal return
// therefore equals the size of SEEDS.
int gf_writeBglSeeds(const fs::path& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    int written = 0;
    for (const Seed& seed : SEEDS) {
        BglBytes bgl = gf_bglFromTable(seed.table, seed.name);
        // Cuts 20 bytes into the second stand of the parking list. With two airline codes that
        // entry has 56 + 4 * 2 = 64 bytes, so its radius and heading survive while its position,
        // from +28 on, is gone.
        if (seed.name == "truncated.bgl") {
            gf_applyDamage(bgl, {BglDamage::Kind::Truncate, bgl.at("entry0.0.0.3.1") + 20, 0});
        }
        const fs::path path = folder / gf_pathFromUtf8(seed.name);
        if (!gf_writeFileAtomically(path, {reinterpret_cast<const char*>(bgl.bytes.data()), bgl.bytes.size()})) {
            throw std::runtime_error(fmt::format("{}: cannot be written", gf_pathToUtf8(path)));
        }
        ++written;
    }
    return written;
}

int gf_runBgltool(std::span<const std::string_view> args, std::ostream& out, std::ostream& err)
{
    // Returns the exit code so that callers can print and leave in one statement; an empty reason
    // leaves out the "bgltool:" line.
    const auto usage = [&](std::string_view why) {
        if (!why.empty()) {
            err << "bgltool: " << why << "\n";
        }
        err << BGLTOOL_USAGE_TEXT << BGL_TABLE_HELP;
        return BGLTOOL_USAGE;
    };
    if (args.empty()) {
        return usage("");
    }
    const std::string_view command = args.front();
    const auto rest = args.subspan(1);
    try {
        // A known command with the wrong number of arguments matches none of these tests and ends
        // at the common usage message below.
        if (command == "make" && rest.size() == 2) {
            return lf_make(rest, out);
        }
        if (command == "dump" && rest.size() == 1) {
            return gf_dumpBgl(lf_pathArg(rest[0]), out, err) == 0 ? BGLTOOL_DONE : BGLTOOL_FAILED;
        }
        if (command == "seeds" && rest.size() == 1) {
            out << fmt::format("{} seeds written\n", gf_writeBglSeeds(lf_pathArg(rest[0])));
            return BGLTOOL_DONE;
        }
        if (command == "fake-sim") {
            return lf_fakeSim(rest, out);
        }
        // std::invalid_argument derives from std::exception, so its handler has to come first or
        // usage errors would be reported as plain failures.
        return usage(fmt::format("unknown command or wrong number of arguments: {}", command));
    } catch (const std::invalid_argument& e) {
        return usage(fmt::format("{}: {}", command, e.what()));
    } catch (const std::exception& e) {
        err << fmt::format("bgltool {}: {}\n", command, e.what());
        return BGLTOOL_FAILED;
    }
}

} // namespace bglwriter
