#pragma once
// The process environment for tests: the download base and the like.
#include <cstdlib>
#include <optional>
#include <string>

namespace testEnv {

// Sets a variable; no value removes it (Windows removes one set to "").
inline void set(const char* name, const std::optional<std::string>& value)
{
#ifdef _WIN32
    _putenv_s(name, value ? value->c_str() : "");
#else
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
#endif
}

} // namespace testEnv
