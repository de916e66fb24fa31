#pragma once
// Clicks and selections in the option panel. Handlers run on the GUI thread,
// save the changed setting at once, tell the user on the message line, and
// leave every change of the worker's data to the worker through a request.
#include <cstdint>
#include <optional>
#include <string>

// A WM_COMMAND, decoded by the window.
struct CommandEvent {
    std::uint16_t controlId = 0;
    std::uint16_t notification = 0;          // 1: a combo box's selection changed (CBN_SELCHANGE)
    std::optional<int> selectedIndex;        // a combo box's new selection
    std::optional<std::string> selectedText; // its text, UTF-8
};

// True when handled; an exception is logged and gives false.
bool gf_HandleWMCOMMAND(const CommandEvent& event);
// Tells when a parking option takes effect and asks for a renewal.
void announceResponseDelay();
