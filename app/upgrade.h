#pragma once
// Reads the settings at every worker start and converts those of an older
// program version once.
#include <string>

// Loads parameters.xml into the settings, upgrades old settings, and applies
// the traffic radius. The old forms of settings are not loaded (the load
// would write them back with their defaults): the upgrade reads them from
// the file itself, and only where the file holds them.
void gf_initParameters();
// Notices a newer program version on old settings and converts them. The new
// version is saved only after the upgrade succeeded, so a failed upgrade runs
// again at the next start.
void upgradeSettings();

// The old AI_PACKAGE_ORDER (1..6) as an AI_PACKAGE_SELECTOR choice; any other
// value gives the default order, never an empty selector.
std::string gf_packageOrderToSelector(int order);
