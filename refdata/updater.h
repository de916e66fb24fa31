#pragma once
// Keeps the downloadable data packages up to date with the maker's download
// server, once at start-up. A package replaces the installed one only after
// it arrived whole and its content checked out, so a bad download never costs
// the user the data that worked.
#include "core/version.h"

#include <filesystem>
#include <string>

// Bare names of the data files, as they appear in download addresses.
extern const std::filesystem::path g_dbaseEncName;       // dbase.enc
extern const std::filesystem::path g_aigRegcodesEncName; // AIG-regcodes.enc
extern const std::filesystem::path g_airportsEncName;    // airports.enc

// Data files below the working folder (g_aigRegcodesEnc is in parameters.h).
extern const std::filesystem::path g_dbaseEnc;      // input/dbase.enc
extern const std::filesystem::path g_dbaseXml;      // input/dbase.xml, its plain form while it is read
extern const std::filesystem::path g_airportsEnc;   // input/airports.enc
extern const std::filesystem::path g_airportsXml;   // input/airports.xml
extern const std::filesystem::path g_installerFile; // install_new_version.exe
extern const std::filesystem::path g_simaddonZip;   // my_simaddon2024.zip, only while it is installed

// Compares versions.json of the server with the installed versions and
// installs what is newer or missing. Reports through the log; a missing or
// malformed versions.json is a warning, never an exception.
void gf_checkDataVersions();

// Downloads and unpacks the MSFS 2024 package of airport link files into
// airports/my_simaddon when the server's version is newer or the folder is
// missing or empty. True when it was installed.
bool installSimaddonPackage(const VersionData& serverVersion);

// True when airports/my_simaddon is absent, not a folder, or empty. Throws
// std::filesystem::filesystem_error when the folder cannot be examined.
bool simaddonFolderMissing();

// The download base followed by "MSFS/" (MSFS 2020, or when forced) or
// "MSFS2024/": where the airport archive lies.
std::string gf_simDownloadUrl(bool force2020);
