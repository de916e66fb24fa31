// bgltool: make, dump and fake-sim (see the usage in commands.cpp).
#include <iostream>

#ifdef _WIN32
int wmain()
#else
int main()
#endif
{
    std::cerr << "bgltool: not built yet\n";
    return 2;
}
