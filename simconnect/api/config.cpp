/*
 * Turns the text of SimConnect.cfg into a connect target, together with the problem that made it
 * unusable and the lines that were passed over. Control runs from the file read to the parse,
 * which cuts the text into lines, picks one section by index, collects its key values and hands
 * them to the pipe or the network builder, as Protocol says. The values in between are views into
 * the file's text, so that text must outlive them; what is returned holds strings of its own.
 * Faults are noted rather than thrown, and the one on the earliest line is kept. One noted fault
 * is enough to drop the section's target for the default one.
 */
#include "simconnect/api/config.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

namespace scwire {
namespace {

constexpr std::string_view CFG_BLANKS = " \t";
constexpr std::string_view CFG_UTF8_MARK = "\xEF\xBB\xBF";
constexpr std::string_view CFG_SECTION_NAME = "SimConnect";
constexpr std::string_view CFG_DEFAULT_PIPE = "Microsoft Flight Simulator\\SimConnect";
constexpr std::size_t CFG_MAX_PIPE_NAME_CHARS = 256; // Windows refuses a longer pipe name
constexpr std::size_t CFG_MAX_HOST_CHARS = 253;      // the longest DNS name
constexpr std::size_t CFG_MAX_QUOTED_CHARS = 40;

// The enumerators index both CFG_KEY_NAMES and CfgSection::values, so their order must match the
// names below. A new key without a name would leave an empty entry there, which a line such as
// "=x" would match.
enum class CfgKey : std::size_t { Protocol, Address, Port, MaxReceiveSize, DisableNagle, Count };
// Every key a section may hold; the last two tune a client's buffers and
// socket, and ours has no use for them. Any other key is reported and passed
// over: a file written for another client may hold keys of its own.
constexpr std::array<std::string_view, static_cast<std::size_t>(CfgKey::Count)> CFG_KEY_NAMES = {
    "Protocol", "Address", "Port", "MaxReceiveSize", "DisableNagle"};

// The text is trimmed and points into the file's text. Lines count from 1, which leaves 0 free for
// an absent key; a key written without a value has empty text but a line of its own.
struct CfgValue {
    std::string_view text;
    std::size_t line = 0; // 0: the key is not in the section
};

// A problem makes the whole section unusable, while an entry in `ignored` is only reported and
// leaves the target standing.
struct CfgSection {
    std::array<CfgValue, CFG_KEY_NAMES.size()> values;
    std::optional<ConfigProblem> problem;
    std::vector<ConfigProblem> ignored;

    const CfgValue& operator[](CfgKey key) const { return values[static_cast<std::size_t>(key)]; }
};

// Malformed means a '[' without a proper end. Other covers foreign sections and also names such as
// "[SimConnect.x]", whose suffix is not a number.
struct CfgHeader {
    enum class Kind { NotAHeader, Malformed, Plain, Indexed, Other } kind = Kind::NotAHeader;
    std::uint32_t index = 0; // of an Indexed one
};

std::string_view lf_cfgTrim(std::string_view text)
{
    const auto first = text.find_first_not_of(CFG_BLANKS);
    if (first == std::string_view::npos) {
        return {};
    }
    // The second search cannot fail, since a non-blank character was found above. For " ab " first
    // is 1 and the last is 2, which gives a length of 2.
    return text.substr(first, text.find_last_not_of(CFG_BLANKS) - first + 1);
}

// ASCII only: the keys and values compared are ASCII words.
bool lf_cfgSameWord(std::string_view a, std::string_view b)
{
    // Unlike std::tolower this does not depend on the locale, and it takes a negative char without
    // harm.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes must be compared first: std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Bytes from 0x80 up fail whether char is signed (they are below ' ') or unsigned (they are above
// '~'). A tab fails too.
bool lf_cfgPrintable(char c)
{
    return c >= ' ' && c <= '~';
}

bool lf_cfgAllPrintable(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), lf_cfgPrintable);
}

// User text for a message: cut short, anything unprintable shown as '?'.
std::string lf_cfgQuoted(std::string_view text)
{
    std::string quoted;
    // The limit counts bytes, and a UTF-8 character of two bytes shows as two '?'.
    for (const char c : text.substr(0, CFG_MAX_QUOTED_CHARS)) {
        quoted += lf_cfgPrintable(c) ? c : '?';
    }
    if (text.size() > CFG_MAX_QUOTED_CHARS) {
        quoted += "...";
    }
    return "'" + quoted + "'";
}

// Keeps the problem of the earliest line: the one a user reads first.
void lf_cfgNote(std::optional<ConfigProblem>& problem, std::size_t line, std::string what)
{
    // On equal lines the problem noted first stays, so the order of the checks decides which
    // message is shown.
    if (!problem || line < problem->line) {
        problem = ConfigProblem{line, std::move(what)};
    }
}

// For faults that rule out the file as a whole. The result carries the default target, and a line
// of 0 means that no single line is to blame.
ConfigResult lf_cfgRefused(std::size_t line, std::string what)
{
    return ConfigResult{ConnectTarget{}, ConfigProblem{line, std::move(what)}, false, {}};
}

// The lines without their LF or CR LF.
std::vector<std::string_view> lf_cfgLines(std::string_view text)
{
    // Blank lines are kept, so that an index plus 1 is the line number an editor shows. A final LF
    // adds no empty line after it.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // Must come before the prefix is removed: npos + 1 wraps to 0, and the loop would see the
        // same last line forever.
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// What a trimmed line opens: "[SimConnect]", "[SimConnect.7]" (names in any
// case), another section, or nothing. A comment may follow the ']'.
CfgHeader lf_cfgHeader(std::string_view line)
{
    using Kind = CfgHeader::Kind;
    if (line.empty() || line.front() != '[') {
        return {};
    }
    const auto close = line.find(']');
    if (close == std::string_view::npos) {
        return {Kind::Malformed};
    }
    // "[SimConnect] ; home" is a header, "[SimConnect] home" is malformed.
    if (const auto rest = lf_cfgTrim(line.substr(close + 1)); !rest.empty() && rest.front() != ';') {
        return {Kind::Malformed};
    }
    const auto name = lf_cfgTrim(line.substr(1, close - 1));
    if (lf_cfgSameWord(name, CFG_SECTION_NAME)) {
        return {Kind::Plain};
    }
    const auto base = CFG_SECTION_NAME.size();
    // The base is 10 characters long, so at least 12 are needed: "SimConnect." without a digit
    // falls through to Other.
    if (name.size() > base + 1 && name[base] == '.' && lf_cfgSameWord(name.substr(0, base), CFG_SECTION_NAME)) {
        const auto digits = name.substr(base + 1);
        std::uint32_t index = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        // The whole suffix must be one number that fits 32 bits. "7" and "07" both give 7; "7x"
        // stops early, and "-1" or an overflow sets the error.
        if (error == std::errc{} && end == digits.data() + digits.size()) {
            return {Kind::Indexed, index};
        }
    }
    return {Kind::Other};
}

// The line (0-based) of the header the index picks. Files in use repeat a
// section now and then; the first one counts, as in Windows' own profile files.
std::optional<std::size_t> lf_cfgPickSection(const std::vector<std::string_view>& lines, std::uint32_t configIndex)
{
    std::optional<std::size_t> plain;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto header = lf_cfgHeader(lf_cfgTrim(lines[i]));
        // An exact match wins wherever it stands: for index 0, "[SimConnect.0]" is taken even
        // after a plain "[SimConnect]". That is why the plain one is only remembered until the
        // loop ends.
        if (header.kind == CfgHeader::Kind::Indexed && header.index == configIndex) {
            return i;
        }
        if (header.kind == CfgHeader::Kind::Plain && !plain) {
            plain = i;
        }
    }
    // The plain section stands for index 0 alone. With only "[SimConnect]" in the file, index 3
    // finds nothing.
    return configIndex == 0 ? plain : std::nullopt;
}

// The keys of the section whose header is at `headerAt`, up to the next header.
CfgSection lf_cfgReadSection(const std::vector<std::string_view>& lines, std::size_t headerAt)
{
    CfgSection section;
    for (std::size_t i = headerAt + 1; i < lines.size(); ++i) {
        const std::size_t lineNumber = i + 1;
        const auto line = lf_cfgTrim(lines[i]);
        // Only a whole line can be a comment. In "Port=500 ; home" the value is "500 ; home",
        // which is then refused as a port number.
        if (line.empty() || line.front() == ';') {
            continue;
        }
        const auto header = lf_cfgHeader(line);
        // A malformed header does not end the section; reading goes on, so that the keys below it
        // are still checked and unknown ones reported.
        if (header.kind == CfgHeader::Kind::Malformed) {
            lf_cfgNote(section.problem, lineNumber, fmt::format("{} is not a section header", lf_cfgQuoted(line)));
            continue;
        }
        if (header.kind != CfgHeader::Kind::NotAHeader) {
            break;
        }
        // The first '=' divides the line, so a value may hold further ones.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            lf_cfgNote(section.problem, lineNumber, fmt::format("{} is not a Key=Value line", lf_cfgQuoted(line)));
            continue;
        }
        const auto key = lf_cfgTrim(line.substr(0, equals));
        const auto known = std::find_if(CFG_KEY_NAMES.begin(), CFG_KEY_NAMES.end(),
                                        [&](std::string_view name) { return lf_cfgSameWord(key, name); });
        if (known == CFG_KEY_NAMES.end()) {
            section.ignored.push_back({lineNumber, fmt::format("unknown key {} ignored", lf_cfgQuoted(key))});
            continue;
        }
        auto& value = section.values[static_cast<std::size_t>(known - CFG_KEY_NAMES.begin())];
        // Tested by line and not by text, so that a key first given with an empty value also
        // counts as given. The first value is kept, but the repeat makes the section unusable,
        // even for a key that is not used here.
        if (value.line != 0) {
            lf_cfgNote(section.problem, lineNumber,
                       fmt::format("{} given again (first on line {})", *known, value.line));
            continue;
        }
        value = CfgValue{lf_cfgTrim(line.substr(equals + 1)), lineNumber};
    }
    return section;
}

// Why the text cannot name a host of this kind; nothing when it can.
std::optional<std::string> lf_cfgHostFault(std::string_view host, TransportKind kind)
{
    const bool v6 = kind == TransportKind::Ipv6;
    const char* what = kind == TransportKind::Pipe ? "a server name"
                       : v6                        ? "a host name or IPv6 address"
                                                   : "a host name or IPv4 address";
    const auto allowed = [&](char c) {
        // Backslashes are left out, so a server name cannot add parts to the pipe's path. The
        // colon and the '%' of a zone, as in "fe80::1%eth0", are for IPv6 only.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_' || (v6 && (c == ':' || c == '%'));
    };
    if (host.size() > CFG_MAX_HOST_CHARS || !std::all_of(host.begin(), host.end(), allowed)) {
        return fmt::format("Address {} is not {}", lf_cfgQuoted(host), what);
    }
    // The IPv6 resolver would not find an IPv4 address: say so now, not as a
    // failed connect later.
    if (v6 && std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); })) {
        return fmt::format("Address {} is an IPv4 address; Protocol=IPv6 needs an IPv6 address or a host name",
                           lf_cfgQuoted(host));
    }
    return std::nullopt;
}

std::optional<std::uint16_t> lf_cfgPortNumber(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing into 32 bits lets 65536 be read and refused by the range test instead of being cut
    // to 0 by the cast below. "80a" fails because the parse stops before the end.
    if (error != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// For a pipe, Address is the server and Port the pipe's name, and both may be missing. A target is
// built even after a fault; the caller drops it when a problem is noted.
ConnectTarget lf_cfgPipeTarget(const CfgSection& section, std::optional<ConfigProblem>& problem)
{
    const auto& address = section[CfgKey::Address];
    const auto& port = section[CfgKey::Port];
    std::string_view server = ".";
    if (!address.text.empty()) {
        if (auto fault = lf_cfgHostFault(address.text, TransportKind::Pipe)) {
            lf_cfgNote(problem, address.line, std::move(*fault));
        }
        server = address.text;
        // This PC's own pipes are reached as "."; a name or address goes through the network redirector.
        if (server == "127.0.0.1" || server == "::1" || lf_cfgSameWord(server, "localhost")) {
            server = ".";
        }
    }
    if (!lf_cfgAllPrintable(port.text)) {
        lf_cfgNote(problem, port.line,
                   fmt::format("pipe name {} holds a character other than printable ASCII", lf_cfgQuoted(port.text)));
    }
    ConnectTarget target;
    // With neither key this gives "\\.\pipe\Microsoft Flight Simulator\SimConnect".
    target.pipeName = fmt::format("\\\\{}\\pipe\\{}", server, port.text.empty() ? CFG_DEFAULT_PIPE : port.text);
    // The limit covers the whole path. With "." as the server the part before the name takes 9
    // characters, which leaves 247 for the name.
    if (target.pipeName.size() > CFG_MAX_PIPE_NAME_CHARS) {
        // Without a Port line the name is the 37-character default, so only a long Address can
        // exceed the limit, and its line is the one to report.
        lf_cfgNote(problem, port.line != 0 ? port.line : address.line,
                   fmt::format("the pipe name is longer than {} characters", CFG_MAX_PIPE_NAME_CHARS));
    }
    return target;
}

ConnectTarget lf_cfgNetworkTarget(const CfgSection& section, TransportKind kind, std::optional<ConfigProblem>& problem)
{
    const auto& protocol = section[CfgKey::Protocol];
    const auto& address = section[CfgKey::Address];
    const auto& port = section[CfgKey::Port];
    const char* name = kind == TransportKind::Ipv4 ? "IPv4" : "IPv6";
    ConnectTarget target;
    target.kind = kind;
    target.pipeName.clear();
    if (address.line == 0) {
        lf_cfgNote(problem, protocol.line, fmt::format("Protocol={} needs an Address", name));
    } else if (address.text.empty()) {
        lf_cfgNote(problem, address.line, fmt::format("Address is empty; Protocol={} needs one", name));
    } else if (auto fault = lf_cfgHostFault(address.text, kind)) {
        lf_cfgNote(problem, address.line, std::move(*fault));
    }
    if (port.line == 0) {
        lf_cfgNote(problem, protocol.line, fmt::format("Protocol={} needs a Port", name));
    } else if (port.text.empty()) {
        lf_cfgNote(problem, port.line, fmt::format("Port is empty; Protocol={} needs one", name));
    } else if (const auto number = lf_cfgPortNumber(port.text)) {
        target.port = *number;
    } else {
        lf_cfgNote(problem, port.line, fmt::format("Port {} is not a number from 1 to 65535", lf_cfgQuoted(port.text)));
    }
    // Copied, because the view ends with the file's text.
    target.host = std::string(address.text);
    return target;
}

} // namespace

std::string ConnectTarget::describe() const
{
    switch (kind) {
    case TransportKind::Pipe: return "pipe " + pipeName;
    case TransportKind::Ipv4: return fmt::format("{}:{}", host, port);
    // The brackets keep the port apart from the address's own colons: "::1" with port 500 reads
    // "[::1]:500".
    case TransportKind::Ipv6: return fmt::format("[{}]:{}", host, port);
    }
    return {};
}

ConfigResult gf_parseSimConnectConfig(std::string_view text, std::uint32_t configIndex)
{
    if (text.size() > MAX_CONFIG_BYTES) {
        return lf_cfgRefused(0, fmt::format("the file is longer than {} KiB", MAX_CONFIG_BYTES / 1024));
    }
    // The mark has to go before the lines are cut, or a header on the first line would not begin
    // with '['.
    if (text.substr(0, CFG_UTF8_MARK.size()) == CFG_UTF8_MARK) {
        text.remove_prefix(CFG_UTF8_MARK.size());
    }
    // ASCII characters in UTF-16 carry a zero byte each, which gives such a file away.
    if (text.find('\0') != std::string_view::npos) {
        return lf_cfgRefused(0, "the file is not plain text (UTF-16 is not read: save it as ANSI or UTF-8)");
    }
    const auto lines = lf_cfgLines(text);
    const auto headerAt = lf_cfgPickSection(lines, configIndex);
    if (!headerAt) {
        // A file without a section for this index is not a fault, so no problem is reported.
        return {};
    }
    const auto section = lf_cfgReadSection(lines, *headerAt);
    // A copy, which the target builders may replace with a problem on an earlier line.
    auto problem = section.problem;
    const auto& protocol = section[CfgKey::Protocol];
    ConnectTarget target;
    if (lf_cfgSameWord(protocol.text, "Pipe")) {
        target = lf_cfgPipeTarget(section, problem);
    } else if (lf_cfgSameWord(protocol.text, "IPv4")) {
        target = lf_cfgNetworkTarget(section, TransportKind::Ipv4, problem);
    } else if (lf_cfgSameWord(protocol.text, "IPv6")) {
        target = lf_cfgNetworkTarget(section, TransportKind::Ipv6, problem);
    } else if (!protocol.text.empty() && !lf_cfgSameWord(protocol.text, "Auto")) {
        lf_cfgNote(problem, protocol.line,
                   fmt::format("unknown Protocol {} (Pipe, IPv4, IPv6 or Auto)", lf_cfgQuoted(protocol.text)));
    }
    // Auto, an empty Protocol or none: the simulator's own pipe.
    if (problem) {
        return ConfigResult{ConnectTarget{}, std::move(problem), false, section.ignored};
    }
    return ConfigResult{std::move(target), std::nullopt, true, section.ignored};
}

ConfigResult gf_readSimConnectConfig(const std::filesystem::path& folder, std::uint32_t configIndex)
{
    const auto path = folder / CONFIG_FILE_NAME;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Tested before the error code, which may be set for a missing file too; having no file is a
    // normal case.
    if (status.type() == std::filesystem::file_type::not_found) {
        return {};
    }
    if (error) {
        return lf_cfgRefused(0, fmt::format("the file cannot be read: {}", error.message()));
    }
    if (!std::filesystem::is_regular_file(status)) {
        return lf_cfgRefused(0, fmt::format("{} is not a file", CONFIG_FILE_NAME));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return lf_cfgRefused(0, "the file cannot be opened");
    }
    // One byte over the limit is enough to tell an over-long file; the rest stays unread.
    std::string text(MAX_CONFIG_BYTES + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file within the limit ends the read early, which sets the eof and fail bits. Only the bad
    // bit tells of a real read error.
    if (in.bad()) {
        return lf_cfgRefused(0, "the file cannot be read");
    }
    // Cuts off the zero fill as well, which the parser would otherwise take for a file that is not
    // plain text.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return gf_parseSimConnectConfig(text, configIndex);
}

} // namespace scwire
