#pragma once
// Enter in the three edit boxes: the install path, the blocked callsign and
// the destination.
#include "app/seams.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Enter was pressed in the edit box with this control id.
void gf_onEditEnter(std::uint16_t controlId);

// The folder above Community that a typed install path names, or empty when
// it names none.
std::optional<std::filesystem::path> gf_acceptInstallPath(std::string_view typed);

// Stores a callsign to block (from the "Block" button).
void gf_applyBlockCallsign(const std::string& callsign);
void gf_unblockCallsign();
// Stores and shows a destination, and hands it to the worker.
void gf_applyDestination(const AirportRef& airport);
// Forgets the aircraft chosen in the callsign combo box (it is being blocked).
void gf_resetCallsignChoice();
