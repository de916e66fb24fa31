#pragma once
// A stand-in for the aircraft.cfg parser in the scan's tests: each line of a
// test file says what the file yields, so a test writes exactly the result it
// wants the collector to see.
//   L|airl|type|title|atcid|cargo   a livery (cargo "1"); a taken title goes to
//                                  the incomplete sections as "{folder} title '{title}' already exists"
//   E|n|text                       a report entry of ScanReport n
//   LOG|text                       a log line
//   THROW|text                     the parser throws std::runtime_error(text)
// Every file sleeps a few hundred microseconds chosen by its path, so that the
// tasks finish out of walk order.
#include "core/textUtil.h"
#include "liveries/livery.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fakeParser {

inline CfgFileResult parse(std::uint32_t folderIndex, const std::string& pathText,
                           const std::vector<std::string>& lines)
{
    std::this_thread::sleep_for(std::chrono::microseconds(std::hash<std::string>{}(pathText) % 700));
    CfgFileResult result;
    for (const std::string& line : lines) {
        const std::vector<std::string> f = gf_split(line, '|');
        if (f.size() == 6 && f[0] == "L") {
            Livery livery{f[1], f[2], f[3], f[4], folderIndex, f[5] == "1"};
            ScanReportEntry taken{ScanReport::IncompleteSection,
                                  std::to_string(folderIndex) + " title '" + f[3] + "' already exists"};
            result.offered.push_back({livery, taken});
        } else if (f.size() == 3 && f[0] == "E") {
            result.entries.push_back({static_cast<ScanReport>(std::stoi(f[1])), f[2]});
        } else if (f.size() == 2 && f[0] == "LOG") {
            result.logLines.push_back(f[1]);
        } else if (f.size() == 2 && f[0] == "THROW") {
            throw std::runtime_error(f[1]);
        }
    }
    return result;
}

} // namespace fakeParser
