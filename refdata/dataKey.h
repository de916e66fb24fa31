#pragma once
// The key of the program's encrypted data files. The data-package tool
// encrypts with the same constant.
#include <array>
#include <cstdint>

constexpr std::size_t DATA_KEY_BYTES = 32;
using DataKey = std::array<std::uint8_t, DATA_KEY_BYTES>;

extern const DataKey g_dataKey;
