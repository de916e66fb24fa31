// liverygen: writes the livery trees of the tests, the benchmark and the demo
// (see the usage in liveryGen.cpp).
#include "tools/liverygen/liveryGen.h"

#include "core/textConvert.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
// Wide arguments: a narrow argv would carry paths in the ANSI code page.
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    try {
        for (int i = 1; i < argc; ++i) {
            args.push_back(gf_wideToUtf8(argv[i]));
        }
    } catch (const std::exception& e) {
        std::cerr << "liverygen: argument is not valid text: " << e.what() << "\n";
        return 2;
    }
    return liverygen::gf_runLiverygen(args, std::cout, std::cerr);
}
#else
int main(int argc, char** argv)
{
    return liverygen::gf_runLiverygen(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
#endif
