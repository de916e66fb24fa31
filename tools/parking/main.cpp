// parking: the program's airport-file code on the command line (see the usage
// in commands.cpp).
#include "tools/parking/commands.h"
#include "tools/toolsupport/toolMain.h"

#include <iostream>

namespace {

int lf_parking(std::span<const std::string_view> args)
{
    return parkingtool::gf_runParking(args, std::cout, std::cerr);
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    return toolsupport::gf_runTool("parking", argc, argv, lf_parking);
}
#else
int main(int argc, char** argv)
{
    return toolsupport::gf_runTool("parking", argc, argv, lf_parking);
}
#endif
