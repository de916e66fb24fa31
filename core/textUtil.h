#pragma once
// Small text functions shared by the whole program, and the random choices,
// which draw from one engine per thread and obey the RANDOM setting.
#include <cstdint>
#include <list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern const std::string g_whitespace; // " \t\n\r"
extern const std::string g_pluralS;    // "s"

std::string gf_trimWhitespace(std::string_view text);
// Pieces between delimiters, each trimmed; "" gives none, "a," gives "a" and "".
std::vector<std::string> gf_split(std::string_view text, char delimiter);
std::vector<std::string> gf_splitAtComma(std::string_view text);
// Trimmed pieces between commas, sorted and without duplicates.
std::list<std::string> gf_splitToList(std::string_view text);
// "A, B" -> "A,B"; a text without whitespace stays as it is.
void gf_normaliseCommaList(std::string& text);
// The text between the first two double quotes; the text itself without any.
std::string gf_extractQuoted(std::string_view text);

bool gf_equalsWithStar(std::string_view a, std::string_view b);
// a equals b upper-cased (ASCII), e.g. (".TXT", extension).
bool gf_equalsUppercased(std::string_view a, std::string b);
// ASCII case folding; bytes of UTF-8 sequences pass unchanged.
char gf_toUpper(char c);
char gf_toLower(char c);

const std::string& gf_pluralSuffix(std::int64_t count);
const std::string& gf_pluralSuffixInt(std::int32_t count);
const std::string& gf_pluralSuffixSize(std::uint64_t count);
// round(a * 100 / b), 0 when b < 1; clamped to the int range.
int gf_percentOf(std::int64_t a, std::int64_t b);
std::string gf_formatOneDecimal(float value);
// Decimal for MSFS 2020, lower-case hexadecimal for MSFS 2024.
std::string gf_formatIdForSim(std::uint32_t objectId);
// A line of stars of width a + b (rounded up to even) with the text centred.
std::string gf_makeBannerLine(int a, int b, bool lineEndBefore, bool lineEndAfter, std::string_view text);

// This thread's engine, seeded once from std::random_device.
extern thread_local std::mt19937 g_randomEngine;
// 0 when RANDOM is off or n < 2, else a draw modulo n.
std::int64_t gf_randomBelow(std::int64_t n);
void gf_shuffleIfRandom(std::vector<std::string>& items);
// value +/- value * percent / 100, the sign drawn at random; the value itself
// when RANDOM is off or percent <= 0.
double gf_randomVariation(double value, double percent);
