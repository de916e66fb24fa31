// liverygen: writes the livery trees of the tests, the benchmark and the demo
// (see the usage in liveryGen.cpp).
#include "tools/liverygen/liveryGen.h"
#include "tools/toolsupport/toolMain.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

int lf_liverygen(std::span<const std::string_view> args)
{
    return liverygen::gf_runLiverygen(std::vector<std::string>(args.begin(), args.end()), std::cout, std::cerr);
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    return toolsupport::gf_runTool("liverygen", argc, argv, lf_liverygen);
}
#else
int main(int argc, char** argv)
{
    return toolsupport::gf_runTool("liverygen", argc, argv, lf_liverygen);
}
#endif
