// parking: the program's airport-file code on the command line (see the usage
// in commands.cpp).
#include "tools/parking/commands.h"
#include "tools/toolsupport/toolMain.h"

#include <iostream>

namespace {

int lf_run(int argc, char** argv)
{
    return toolsupport::gf_runTool("parking", argc, argv, [](std::span<const std::string_view> args) {
        return parkingtool::gf_runParking(args, std::cout, std::cerr);
    });
}

} // namespace

#ifdef _WIN32
#include "core/textConvert.h"

#include <exception>
#include <string>
#include <vector>

// Wide arguments: a narrow argv would carry the airport name and paths in the
// ANSI code page. They go on as UTF-8.
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> utf8;
    try {
        for (int i = 0; i < argc; ++i) {
            utf8.push_back(gf_wideToUtf8(argv[i]));
        }
    } catch (const std::exception& e) {
        std::cerr << "parking: argument is not valid text: " << e.what() << "\n";
        return parkingtool::EXIT_USAGE;
    }
    std::vector<char*> narrow;
    for (std::string& arg : utf8) {
        narrow.push_back(arg.data());
    }
    narrow.push_back(nullptr);
    return lf_run(argc, narrow.data());
}
#else
int main(int argc, char** argv)
{
    return lf_run(argc, argv);
}
#endif
