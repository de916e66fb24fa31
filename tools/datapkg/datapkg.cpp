// datapkg: builds the program's data packages (see usage in dataPackage.cpp).
#include "tools/datapkg/dataPackage.h"
#include "tools/toolsupport/toolMain.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

// Copies the argument views into strings of their own, since gf_runDatapkg is given a vector of
// std::string, passes std::cerr as its stream and hands its return value back unchanged.
int lf_datapkg(std::span<const std::string_view> args)
{
    return gf_runDatapkg(std::vector<std::string>(args.begin(), args.end()), std::cerr);
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    return toolsupport::gf_runTool("datapkg", argc, argv, lf_datapkg);
}
#else
int main(int argc, char** argv)
{
    return toolsupport::gf_runTool("datapkg", argc, argv, lf_datapkg);
}
#endif
