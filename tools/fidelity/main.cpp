// fidelity: checks a simulator stand-in trace against the recorded flights (see --help).
#include "cli.h"
#include "toolMain.h"

int main(int argc, char** argv)
{
    return toolsupport::gf_runTool("fidelity", argc, argv, fidelity::gf_runFidelity);
}
