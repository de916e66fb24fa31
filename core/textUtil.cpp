/*
 * Trims, splits, compares and formats short texts, and makes random choices. The splitting
 * functions all go through gf_split, which trims each piece with gf_trimWhitespace, so lists
 * follow one set of rules. The state that changes here is the random engine; each thread has its
 * own, so draws need no lock. gf_randomBelow and gf_shuffleIfRandom ask RANDOM before they touch
 * the engine, so with the setting off they leave its sequence where it was.
 */
#include "core/textUtil.h"

#include "core/parameters.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

const std::string g_whitespace = " \t\n\r";
const std::string g_pluralS = "s";

namespace {
const std::string EMPTY;

std::uint32_t lf_seed()
{
    std::random_device device;
    return device();
}
} // namespace

thread_local std::mt19937 g_randomEngine{lf_seed()};

std::string gf_trimWhitespace(std::string_view text)
{
    const auto first = text.find_first_not_of(g_whitespace);
    // Empty or all-blank text has no first character to keep; past this point last is sure to be
    // found. " ab " gives first 1 and last 2, so a length of 2.
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(g_whitespace);
    return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> gf_split(std::string_view text, char delimiter)
{
    std::vector<std::string> pieces;
    // Without this return the loop would add one empty piece for an empty text.
    if (text.empty()) {
        return pieces;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(delimiter, start);
        // The rest after the last delimiter is a piece too, even when it is empty.
        if (end == std::string_view::npos) {
            pieces.push_back(gf_trimWhitespace(text.substr(start)));
            break;
        }
        pieces.push_back(gf_trimWhitespace(text.substr(start, end - start)));
        start = end + 1;
    }
    return pieces;
}

std::vector<std::string> gf_splitAtComma(std::string_view text)
{
    return gf_split(text, ',');
}

std::list<std::string> gf_splitToList(std::string_view text)
{
    const auto pieces = gf_split(text, ',');
    std::list<std::string> list(pieces.begin(), pieces.end());
    // unique() removes only neighbouring duplicates, so the sort has to come first: "b,a,b"
    // becomes a, b, b and then a, b. Empty pieces are kept and sort to the front.
    list.sort();
    list.unique();
    return list;
}

void gf_normaliseCommaList(std::string& text)
{
    // Only blanks at the ends of pieces go; "A B, C" becomes "A B,C".
    if (text.find_first_of(g_whitespace) == std::string::npos) {
        return;
    }
    const auto pieces = gf_split(text, ',');
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            joined += ',';
        }
        joined += pieces[i];
    }
    text = std::move(joined);
}

std::string gf_extractQuoted(std::string_view text)
{
    const auto first = text.find('"');
    if (first == std::string_view::npos) {
        return std::string(text);
    }
    const auto second = text.find('"', first + 1);
    // A single quote without its partner gives an empty text, not the input.
    if (second == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first + 1, second - first - 1));
}

bool gf_equalsWithStar(std::string_view a, std::string_view b)
{
    // The star belongs to b alone: "AB" matches "AB*" but not "AB". The size test comes first, so
    // back() is not called on an empty b.
    return b.size() == a.size() + 1 && b.back() == '*' && b.substr(0, a.size()) == a;
}

char gf_toUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char gf_toLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only b is folded, in its own copy; a must already be in upper case or nothing matches.
bool gf_equalsUppercased(std::string_view a, std::string b)
{
    std::transform(b.begin(), b.end(), b.begin(), gf_toUpper);
    return a == b;
}

const std::string& gf_pluralSuffix(std::int64_t count)
{
    // Zero takes the "s", one and negative counts do not. The reference stays valid because both
    // strings live as long as the program.
    return count == 1 || count < 0 ? EMPTY : g_pluralS;
}

const std::string& gf_pluralSuffixInt(std::int32_t count)
{
    return gf_pluralSuffix(count);
}

const std::string& gf_pluralSuffixSize(std::uint64_t count)
{
    return count == 1 ? EMPTY : g_pluralS;
}

int gf_percentOf(std::int64_t a, std::int64_t b)
{
    if (b < 1) {
        return 0;
    }
    // The product is formed in double because a * 100 could overflow 64 bits. 1 of 8 is 12.5 and
    // rounds to 13. The clamp must precede the cast, which is undefined for values outside int.
    const double percent = std::round(static_cast<double>(a) * 100.0 / static_cast<double>(b));
    return static_cast<int>(std::clamp(percent, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

std::string gf_formatOneDecimal(float value)
{
    // The test looks at the unrounded value: 3 gives "3", but 2.96 gives "3.0".
    return value == std::trunc(value) ? fmt::format("{:.0f}", value) : fmt::format("{:.1f}", value);
}

std::string gf_formatIdForSim(std::uint32_t objectId)
{
    return g_msfs2020.load() ? fmt::format("{}", objectId) : fmt::format("{:x}", objectId);
}

std::string gf_makeBannerLine(int a, int b, bool lineEndBefore, bool lineEndAfter, std::string_view text)
{
    // Signed widths: a caller's a = 100 - L goes negative for long headings.
    std::string line = lineEndBefore ? "\n" : "";
    int w = a + b;
    // Comparing with 0 also catches negative odd sums, whose remainder is -1.
    if (w % 2 != 0) {
        ++w;
    }
    const auto length = static_cast<std::int64_t>(text.size());
    if (text.empty()) {
        line.append(static_cast<std::size_t>(std::max(w, 0)), '*');
    } else if (w > length + 2) {
        const std::string stars(static_cast<std::size_t>(w / 2 - 1), '*');
        line += stars;
        line += ' ';
        line += text;
        line += ' ';
        line += stars;
    } else {
        line += text;
    }
    if (lineEndAfter) {
        line += '\n';
    }
    return line;
}

std::int64_t gf_randomBelow(std::int64_t n)
{
    if (!RANDOM.value() || n < 2) {
        return 0;
    }
    return static_cast<std::int64_t>(g_randomEngine() % static_cast<std::uint64_t>(n));
}

void gf_shuffleIfRandom(std::vector<std::string>& items)
{
    // Fewer than two items have only one order, so no draw is spent on them.
    if (RANDOM.value() && items.size() >= 2) {
        std::shuffle(items.begin(), items.end(), g_randomEngine);
    }
}

double gf_randomVariation(double value, double percent)
{
    // One draw every time, whatever RANDOM says: the pitches of two aircraft
    // of a type differ even in a run without random choices, and the draws
    // that follow do not depend on the percentage. The lowest bit picks the
    // sign.
    const double sign = (g_randomEngine() & 1u) == 0 ? 1.0 : -1.0;
    if (percent <= 0.0) {
        return value;
    }
    return value + sign * value * percent / 100.0;
}
