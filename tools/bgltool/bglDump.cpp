#include "tools/bgltool/bglDump.h"

#include <ostream>

int gf_dumpBgl(const std::filesystem::path& /*file*/, std::ostream& /*out*/, std::ostream& err)
{
    err << "dump: not built yet\n";
    return 2;
}
