#pragma once
// The maker's side of the data packages: the encrypted data files, the
// versions.json that the program compares its installed packages against,
// the zip of airport link files, and the archived airport files. Used by the datapkg tool and its tests.
#include "core/version.h"

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// The member names of versions.json, one per package.
extern const std::vector<std::string> g_packageKeys; // dbase, airports, aig, simaddon

// "1.10.0": three decimal numbers joined by points, each at most 2^31 - 1
// because the program compares them as signed 32-bit numbers. Throws
// std::invalid_argument naming the text.
VersionData gf_parsePackageVersion(std::string_view text);

// Encrypts a plain XML file with the program's key. The plain file must
// parse as XML: a package the program cannot load would stop every start.
// Throws std::runtime_error; no output is left on failure.
void gf_encryptPackage(const std::filesystem::path& plainXml, const std::filesystem::path& encrypted);

// versions.json: {"<key>": {"major": .., "minor": .., "patch": ..}, ...}.
// Throws std::invalid_argument for an unknown key, std::runtime_error when
// the file cannot be written.
void gf_writeVersionsFile(const std::filesystem::path& path, const std::map<std::string, VersionData>& versions);

// A zip with one entry per regular file directly in the folder, named by
// the file name; sub-folders are not entered. Throws std::runtime_error, also
// for a folder without files (an empty archive would install nothing).
void gf_zipFolder(const std::filesystem::path& folder, const std::filesystem::path& zipPath);

// Copies an airport file the program's reader accepts to
// <downloads>/<sim>/<archive path>, through a temporary file and a rename.
// sim is MSFS or MSFS2024. The archive path is written as an airport link is,
// "archive/thirdparty/Some%20Publisher/LSZH.xml": it starts with "archive/",
// keeps the link rule, ends in "<airport code>.xml", and each folder, its
// %20 written as a blank, is a name that is safe on every file system. So the
// file never lands outside the folder, and the program can ask for it.
// Throws std::invalid_argument for a sim or path it refuses, and
// std::runtime_error for a file the reader refuses or a failed write.
void gf_archiveAirportFile(const std::filesystem::path& downloads, std::string_view sim, std::string_view archivePath,
                           const std::filesystem::path& airportFile);

// The tool's command line without the program name, as UTF-8 texts. Returns
// the exit code: 0 done, 1 the operation failed, 2 a usage error. Messages
// go to err.
int gf_runDatapkg(const std::vector<std::string>& args, std::ostream& err);
