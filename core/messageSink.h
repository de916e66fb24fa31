#pragma once
// The main window's message line, as seen from code below the window: the
// application installs a sink that shows and logs the text; without one the
// text is only logged.
#include <string_view>

using MessageSink = void (*)(std::string_view text);

void gf_setMessageSink(MessageSink sink); // nullptr: log only
void gf_reportMessage(std::string_view text);
