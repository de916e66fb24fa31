/*
 * Builds the text of a user error: code 41 gives "41: message", while code 99 leaves the message
 * bare.
 */
#include "core/errors.h"

#include <fmt/format.h>

namespace qrv {

namespace {
std::string lf_userErrorText(int code, const std::string& message)
{
    return code == 99 ? message : fmt::format("{}: {}", code, message);
}
} // namespace

UserErrorException::UserErrorException(int code, const std::string& message)
    : std::runtime_error(lf_userErrorText(code, message)), m_code(code)
{}

} // namespace qrv
