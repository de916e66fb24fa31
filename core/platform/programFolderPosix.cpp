// Native builds: the kernel's link to the running program's file.
#include "core/programFolder.h"

#include <system_error>

std::optional<std::filesystem::path> gf_executableFolder() noexcept
{
    try {
        std::error_code error;
        const auto file = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error || !file.is_absolute()) {
            return std::nullopt;
        }
        return file.parent_path();
    } catch (...) {
        return std::nullopt;
    }
}
