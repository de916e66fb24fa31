#pragma once
// An airport file in the program's own format, written for a test: the meta
// block, the parameters an archived file must have, and the stands given as
// their parkpos elements.
#include <string>
#include <string_view>

inline std::string testAirportFile(std::string_view airportName, int altitudeFt, std::string_view parkpositions)
{
    std::string text = R"(<?xml version="1.0"?>
<meta>
	<info name="author" value="hand" />
	<info name="version" value="11.3.0" />
	<info name="date" value="Sep 03, 2015" />
</meta>
<parameters>
	<parameter name="airport_name" value=")";
    text += airportName;
    text += R"(" />
	<parameter name="publisher" value="stock" />
	<parameter name="altitude" value=")";
    text += std::to_string(altitudeFt);
    text += R"(" />
</parameters>
<parkpositions>
)";
    text += parkpositions;
    text += "</parkpositions>\n";
    return text;
}
