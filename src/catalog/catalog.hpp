// The product catalogue records and their JSON reader and compact writer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "result/result.hpp"
#include "json/writer.hpp"

namespace tavlo::catalog {

// One release of a product for one platform.
struct PlatformRelease {
    std::string version;
    std::string release_date;
    std::string release_summary;
    std::string release_notes_url;
    std::string filename;
    std::string content_type;
    std::uint64_t size = 0;
    std::string sha256;

    bool operator==(const PlatformRelease&) const = default;
};

// One product. Platform keys are ordered by their UTF-8 bytes as unsigned values.
struct CatalogProduct {
    std::string id;
    std::string name;
    std::string category;
    std::string functional_type;
    std::string tagline;
    std::string short_description;
    std::string artwork_url;
    std::string product_page_url;
    std::string visibility;
    std::string release_channel;
    std::string version;
    std::string release_notes_url;
    std::map<std::string, PlatformRelease> platforms;

    bool operator==(const CatalogProduct&) const = default;
};

// The whole catalogue; products keep the order of the document they came from.
struct Catalog {
    std::uint8_t schema = 0;
    std::vector<CatalogProduct> products;

    bool operator==(const Catalog&) const = default;
};

inline constexpr std::string_view windows_platform_key = "windows-x64";

// Reads one JSON document into a catalogue, checking shape and types only. The failure text names
// the fault and the line and column where reading stopped.
[[nodiscard]] Result<Catalog> decode_catalogue(std::string_view document);

// The catalogue as a JSON value with every record's keys in record order.
[[nodiscard]] json::OrderedJson catalogue_json(const Catalog& catalog);

// The compact JSON text of a catalogue. Never fails: text that is not valid UTF-8 (which no decoded
// catalogue holds) is written with U+FFFD in place of the bad bytes.
[[nodiscard]] std::string encode_catalogue(const Catalog& catalog);

} // namespace tavlo::catalog
