// bgltool: make, dump, seeds and fake-sim (see the usage in commands.cpp).
#include "tools/bgltool/commands.h"
#include "tools/toolsupport/toolMain.h"

#include <iostream>

namespace {

int lf_bgltool(std::span<const std::string_view> args)
{
    return bglwriter::gf_runBgltool(args, std::cout, std::cerr);
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    return toolsupport::gf_runTool("bgltool", argc, argv, lf_bgltool);
}
#else
int main(int argc, char** argv)
{
    return toolsupport::gf_runTool("bgltool", argc, argv, lf_bgltool);
}
#endif
