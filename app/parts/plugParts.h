#pragma once
// Plugs the parts of the program that exist into the shell.
void gf_plugProgramParts();
