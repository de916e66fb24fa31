/*
 * Walks the argument list with one shared index: next() takes an option, value() the argument
 * after it, whatever it looks like, so an option's value must be read before next() is called
 * again.
 */
#include "tools/toolsupport/argReader.h"

#include <fmt/format.h>

#include <stdexcept>

namespace toolsupport {

bool ArgReader::next()
{
    if (m_next >= m_args.size()) {
        return false;
    }
    m_option = m_args[m_next++];
    return true;
}

std::string_view ArgReader::value()
{
    if (m_next >= m_args.size()) {
        throw std::invalid_argument(fmt::format("{}: a value is missing", m_option));
    }
    return m_args[m_next++];
}

std::uint16_t ArgReader::port()
{
    // Parsed wider than the result, so that 65536 is refused here instead of wrapping to 0 in the
    // cast.
    const auto value =
        number<unsigned>([](unsigned v) { return v >= 1 && v <= 65535; }, "not a port number (1 to 65535)");
    return static_cast<std::uint16_t>(value);
}

void ArgReader::bad(std::string_view value, std::string_view why) const
{
    throw std::invalid_argument(fmt::format("{} {}: {}", m_option, value, why));
}

void ArgReader::unknown() const
{
    throw std::invalid_argument(fmt::format("unknown option {} (see --help)", m_option));
}

} // namespace toolsupport
