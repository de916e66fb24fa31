// bgltool: make, dump and fake-sim (see the usage in commands.cpp).
#include <iostream>

int main()
{
    std::cerr << "bgltool: not built yet\n";
    return 2;
}
