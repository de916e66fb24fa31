#pragma once
// Scans with the program's own aircraft.cfg parser and the built reference
// data (build/<preset>/refdata/input), for the tests over real and generated
// trees.
#include "liveries/cfgParser.h"
#include "liveries/scanDriver.h"
#include "refdata/dbase.h"
#include "refdata/referenceData.h"
#include "tests/support/tempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace realScan {

// Absolute before any test changes the working folder.
inline const std::filesystem::path BUILT_REFDATA = std::filesystem::absolute(BWX_REFDATA_BUILD_DIR);

// The built dbase.enc, read once.
inline const ReferenceData& builtData()
{
    static const ReferenceData data = [] {
        TempDir dir("real-scan-dbase");
        std::filesystem::create_directories(dir / "input");
        std::filesystem::copy_file(BUILT_REFDATA / "input" / "dbase.enc", dir / "input" / "dbase.enc");
        ScopedWorkingFolder working(dir.path());
        ReferenceData read;
        EXPECT_TRUE(gf_readDbase(read));
        return read;
    }();
    return data;
}

// The parser as the program plugs it in; the context must outlive the scan.
inline CfgParser parser(const CfgParseContext& context)
{
    return [&context](std::uint32_t folder, const std::string& path, const std::vector<std::string>& lines) {
        return gf_isIvaoPath(path) ? gf_parseIvaoAircraftCfg(folder, path, lines, context)
                                   : gf_parseAircraftCfg(folder, path, lines, context);
    };
}

// The text's lines without their line ends; no empty last line for a final
// line end.
inline std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

} // namespace realScan
