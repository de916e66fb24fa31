#pragma once
// Reads the settings at every worker start and converts those of an older
// program version once.

// Loads parameters.xml into the settings, upgrades old settings, and applies
// the traffic radius.
void gf_initParameters();
// Notices a newer program version on old settings and converts them. The new
// version is saved only after the upgrade succeeded, so a failed upgrade runs
// again at the next start.
void upgradeSettings();
