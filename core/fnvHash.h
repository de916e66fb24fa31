#pragma once
// 64-bit FNV-1a over bytes: the hash of the liveries' string-keyed tables,
// so that iteration orders do not depend on the library's own string hash,
// and of the files the add-on airport scan keeps in its ledger.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

inline constexpr std::uint64_t FNV_OFFSET_BASIS = 14695981039346656037ULL;
inline constexpr std::uint64_t FNV_PRIME = 1099511628211ULL;

constexpr std::uint64_t gf_fnv1a64(std::string_view bytes)
{
    std::uint64_t hash = FNV_OFFSET_BASIS;
    for (const char c : bytes) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= FNV_PRIME;
    }
    return hash;
}

struct FnvHash {
    std::size_t operator()(std::string_view key) const noexcept { return static_cast<std::size_t>(gf_fnv1a64(key)); }
};

template <class Value>
using FnvStringMap = std::unordered_map<std::string, Value, FnvHash>;
using FnvStringSet = std::unordered_set<std::string, FnvHash>;
