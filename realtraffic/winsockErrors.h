#pragma once
// Readable texts for the Winsock error codes of the RealTraffic link, in the
// program's own wording, for the log and the status line.
#include <string>

// "<code> <text>", e.g. "10061 Connection refused"; an unlisted code gets
// "Unknown errror code".
std::string gf_winsockErrorText(int code);
