// fidelity: checks a simulator stand-in trace against the recorded flights (see --help).
#include "tools/fidelity/cli.h"
#include "tools/toolsupport/toolMain.h"

int main(int argc, char** argv)
{
    return toolsupport::gf_runTool("fidelity", argc, argv, fidelity::gf_runFidelity);
}
