#pragma once
// A livery database as the program builds it, from the demo Community tree
// that the generator writes: the real parser over the rule-set packages and
// the real files, optionally the hand-written liveries of user-aitraffic, the
// built reference data and the AIG registration codes. Logs to whatever log
// is open; the similar-type tables it fills are global, so one lives at a time.
#include "core/textConvert.h"
#include "liveries/cfgParser.h"
#include "liveries/liveryDatabase.h"
#include "liveries/regcodes.h"
#include "liveries/scanDriver.h"
#include "refdata/referenceData.h"
#include "tests/liveries/realScanSupport.h"
#include "tests/liveries/support/recordingLiveryWindow.h"
#include "tests/support/tempDir.h"
#include "tests/support/testSettings.h"
#include "tools/liverygen/liveryGen.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

class DemoLiveryDatabase {
public:
    // dataDir: the project's data folder; builtRefdata: the build's refdata
    // folder (input/dbase.enc and input/AIG-regcodes.enc). withUserAitraffic:
    // with the hand-written liveries of the Zurich flights.
    DemoLiveryDatabase(const std::filesystem::path& dataDir, const std::filesystem::path& builtRefdata,
                       bool withUserAitraffic)
    {
        namespace fs = std::filesystem;
        fs::create_directories(m_dir / "input");
        fs::copy_file(builtRefdata / "input" / "AIG-regcodes.enc", m_dir / "input" / "AIG-regcodes.enc");
        data = realScan::builtData();
        m_readDbase = !data.knownTypes.empty();
        liverygen::gf_writeDemoTree(dataDir, m_dir / "demo");
        const fs::path community = m_dir / "demo" / "Community";
        if (!withUserAitraffic) {
            fs::remove_all(community / "user-aitraffic");
        }

        paths = RegcodePaths{m_dir / "input" / "AIG-regcodes.enc",
                             m_dir / "input" / "AIG-regcodes.xml",
                             m_dir / "input" / "my_regcodes",
                             m_dir / "output" / "info" / "OfflineRegcodes.txt",
                             m_dir / "output" / "errors" / "InlineRegcodes.txt",
                             {}};
        fs::create_directories(paths.myRegcodesFolder);
        fs::create_directories(m_dir / "output" / "errors");
        fs::create_directories(m_dir / "output" / "info");
        const std::unordered_set<std::string> dontUse = gf_prepareDontUseTitles(paths);

        LiveryScanSettings settings;
        settings.automatic = false;
        settings.workers = 2;
        settings.referenceData = &data;
        settings.stopRequested = [] { return false; };
        settings.paths = {m_dir / "output" / "LiveriesScanned.xml", m_dir / "output" / "errors",
                          m_dir / "output" / "info"};
        // The real files lie in the justflight package.
        for (const char* package :
             {"aig-aitraffic-oci-beta", "fsltl-traffic-base", "justflight-aircraft-traffic-fleet", "user-aitraffic"}) {
            if (fs::exists(community / package)) {
                settings.manualFolders.push_back(gf_pathToUtf8(community / package));
            }
        }
        const CfgParseContext context{data, dontUse, true};
        settings.parse = realScan::parser(context);
        LiveryStart start = gf_scanLiveries(settings, true, true, {});
        if (start.liveries) {
            scannedCount = start.liveries->size();
            gf_processScannedLiveries(database, *start.liveries, data, paths, window);
        }
    }
    ~DemoLiveryDatabase() { database.clear(); }
    DemoLiveryDatabase(const DemoLiveryDatabase&) = delete;
    DemoLiveryDatabase& operator=(const DemoLiveryDatabase&) = delete;

    bool ready() const { return m_readDbase && scannedCount > 0; }
    // The generator's list of the titles a simulator would offer.
    std::filesystem::path installedTitlesFile() const { return m_dir / "demo" / liverygen::INSTALLED_TITLES_FILE; }

private:
    TempDir m_dir{"bwx-demo-liveries"};
    bool m_readDbase = false;

public:
    ReferenceData data;
    RegcodePaths paths;
    RecordingLiveryWindow window;
    LiveryDatabase database;
    std::size_t scannedCount = 0;
};
