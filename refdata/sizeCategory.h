#pragma once
// The size class of an aircraft type. The traffic engine sizes stands,
// spacing and admission by it; the values index per-category tables.
#include <cstddef>
#include <cstdint>
#include <string_view>

enum class SizeCategory : std::uint8_t { Light, Buzjets, Large, Heavy, HighPerf, Rotorcraft };

constexpr std::size_t SIZE_CATEGORY_COUNT = 6;

constexpr std::size_t gf_sizeCategoryIndex(SizeCategory category)
{
    return static_cast<std::size_t>(category);
}

constexpr std::string_view gf_sizeCategoryName(SizeCategory category)
{
    switch (category) {
    case SizeCategory::Light: return "Light";
    case SizeCategory::Buzjets: return "Buzjets";
    case SizeCategory::Large: return "Large";
    case SizeCategory::Heavy: return "Heavy";
    case SizeCategory::HighPerf: return "HighPerf";
    case SizeCategory::Rotorcraft: return "Rotorcraft";
    }
    return "?"; // only for a value cast from outside the enum
}
