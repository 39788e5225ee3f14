// Reads the product version string from the version resource of a Windows PE image.
#include "pe_version.hpp"

#include <cstdint>
#include <vector>

#include "text/utf16.hpp"

namespace tavlo::pe {

namespace {

constexpr std::uint32_t resource_type_version = 16;
constexpr std::uint32_t high_bit = 0x80000000u;

// Little-endian reads that fail instead of reading past the end.
class Bytes {
public:
    explicit Bytes(std::string_view data) : m_data(data) {}

    [[nodiscard]] std::optional<std::uint16_t> u16(size_t offset) const {
        if (offset > m_data.size() || m_data.size() - offset < 2)
            return std::nullopt;
        return static_cast<std::uint16_t>(byte(offset) | byte(offset + 1) << 8);
    }
    [[nodiscard]] std::optional<std::uint32_t> u32(size_t offset) const {
        if (offset > m_data.size() || m_data.size() - offset < 4)
            return std::nullopt;
        return byte(offset) | byte(offset + 1) << 8 | byte(offset + 2) << 16 | byte(offset + 3) << 24;
    }
    [[nodiscard]] size_t size() const { return m_data.size(); }
    [[nodiscard]] std::string_view view() const { return m_data; }

private:
    [[nodiscard]] std::uint32_t byte(size_t offset) const {
        return static_cast<unsigned char>(m_data[offset]);
    }
    std::string_view m_data;
};

struct Section {
    std::uint32_t virtual_address;
    std::uint32_t raw_size;
    std::uint32_t raw_offset;
};

// The bytes of the image that an address of the loaded image maps to, up to the end of their section.
std::optional<std::string_view> map_address(const Bytes& image, const std::vector<Section>& sections,
                                            std::uint32_t address) {
    for (const auto& section : sections) {
        if (address < section.virtual_address || address - section.virtual_address >= section.raw_size)
            continue;
        const size_t offset = size_t{section.raw_offset} + (address - section.virtual_address);
        if (offset >= image.size())
            return std::nullopt;
        const size_t available =
            std::min<size_t>(section.raw_size - (address - section.virtual_address), image.size() - offset);
        return image.view().substr(offset, available);
    }
    return std::nullopt;
}

std::optional<std::vector<Section>> read_sections(const Bytes& image, std::uint32_t& resource_address) {
    if (image.view().substr(0, 2) != "MZ")
        return std::nullopt;
    const auto pe_offset = image.u32(0x3C);
    if (!pe_offset || *pe_offset > image.size() ||
        image.view().substr(*pe_offset, 4) != std::string_view("PE\0\0", 4))
        return std::nullopt;
    const size_t coff = size_t{*pe_offset} + 4;
    const auto section_count = image.u16(coff + 2);
    const auto optional_size = image.u16(coff + 16);
    const size_t optional_header = coff + 20;
    const auto magic = image.u16(optional_header);
    if (!section_count || !optional_size || !magic)
        return std::nullopt;
    size_t directories = 0;
    if (*magic == 0x10B)
        directories = 96;
    else if (*magic == 0x20B)
        directories = 112;
    else
        return std::nullopt;
    const auto directory_count = image.u32(optional_header + directories - 4);
    // The resource table is the third data directory; it must lie inside the optional header.
    if (!directory_count || *directory_count < 3 || directories + 3 * 8 > *optional_size)
        return std::nullopt;
    const auto address = image.u32(optional_header + directories + 2 * 8);
    if (!address || *address == 0)
        return std::nullopt;
    resource_address = *address;

    std::vector<Section> sections;
    const size_t table = optional_header + *optional_size;
    for (size_t i = 0; i < *section_count; ++i) {
        const size_t entry = table + i * 40;
        const auto virtual_size = image.u32(entry + 8);
        const auto virtual_address = image.u32(entry + 12);
        const auto raw_size = image.u32(entry + 16);
        const auto raw_offset = image.u32(entry + 20);
        if (!virtual_size || !virtual_address || !raw_size || !raw_offset)
            return std::nullopt;
        sections.push_back({*virtual_address, *raw_size, *raw_offset});
    }
    return sections;
}

// One entry of a resource directory: its name or id field and its offset field.
struct DirectoryEntry {
    std::uint32_t name;
    std::uint32_t offset;
};

std::vector<DirectoryEntry> directory_entries(const Bytes& resources, std::uint32_t directory) {
    std::vector<DirectoryEntry> entries;
    const auto named = resources.u16(size_t{directory} + 12);
    const auto numbered = resources.u16(size_t{directory} + 14);
    if (!named || !numbered)
        return entries;
    const size_t count = size_t{*named} + *numbered;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = size_t{directory} + 16 + i * 8;
        const auto name = resources.u32(at);
        const auto offset = resources.u32(at + 4);
        if (!name || !offset)
            break;
        entries.push_back({*name, *offset});
    }
    return entries;
}

// The data of the first version resource: type 16, then its first name and its first language.
std::optional<std::string_view> version_resource(const Bytes& image, const std::vector<Section>& sections,
                                                 std::uint32_t resource_address) {
    const auto tree = map_address(image, sections, resource_address);
    if (!tree)
        return std::nullopt;
    const Bytes resources(*tree);
    std::optional<std::uint32_t> directory;
    for (const auto& entry : directory_entries(resources, 0)) {
        if (entry.name == resource_type_version && (entry.offset & high_bit)) {
            directory = entry.offset & ~high_bit;
            break;
        }
    }
    // Two more levels below the type: the resource's name, then its language. A fixed depth, so a
    // directory that points back at itself cannot loop.
    for (int level = 0; level < 2 && directory; ++level) {
        const auto entries = directory_entries(resources, *directory);
        if (entries.empty())
            return std::nullopt;
        const std::uint32_t offset = entries.front().offset;
        const bool is_directory = (offset & high_bit) != 0;
        if (is_directory != (level == 0))
            return std::nullopt;
        directory = offset & ~high_bit;
    }
    if (!directory)
        return std::nullopt;
    const auto data_address = resources.u32(*directory);
    const auto data_size = resources.u32(size_t{*directory} + 4);
    if (!data_address || !data_size)
        return std::nullopt;
    const auto data = map_address(image, sections, *data_address);
    if (!data)
        return std::nullopt;
    return data->substr(0, *data_size);
}

constexpr size_t align4(size_t offset) {
    return (offset + 3) & ~size_t{3};
}

// One node of the version information: header, key, value and the span of its children.
struct Block {
    std::u16string key;
    size_t value_start;
    std::uint16_t value_length;
    std::uint16_t type;
    size_t end;
};

std::optional<std::u16string> read_utf16_z(const Bytes& data, size_t& at, size_t end) {
    std::u16string text;
    while (at + 2 <= end) {
        const auto unit = data.u16(at);
        if (!unit)
            return std::nullopt;
        at += 2;
        if (*unit == 0)
            return text;
        text.push_back(static_cast<char16_t>(*unit));
    }
    // A text without its terminator still ends at the end of its block.
    return text;
}

std::optional<Block> read_block(const Bytes& data, size_t start, size_t limit) {
    const auto length = data.u16(start);
    const auto value_length = data.u16(start + 2);
    const auto type = data.u16(start + 4);
    if (!length || !value_length || !type || *length < 6 || *length > limit - start)
        return std::nullopt;
    Block block{{}, 0, *value_length, *type, start + *length};
    size_t at = start + 6;
    auto key = read_utf16_z(data, at, block.end);
    if (!key)
        return std::nullopt;
    block.key = std::move(*key);
    block.value_start = std::min(align4(at), block.end);
    return block;
}

// The children of a block; text values count their length in UTF-16 units, binary ones in bytes.
std::vector<Block> children(const Bytes& data, const Block& parent) {
    std::vector<Block> found;
    const size_t value_bytes = parent.type == 1 ? size_t{parent.value_length} * 2 : parent.value_length;
    size_t at = align4(parent.value_start + value_bytes);
    while (at + 6 <= parent.end) {
        auto child = read_block(data, at, parent.end);
        if (!child)
            break;
        at = align4(child->end);
        found.push_back(std::move(*child));
    }
    return found;
}

bool equals_ignoring_ascii_case(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The first language and code page of the translation table as a string-table key ("040904b0").
std::optional<std::u16string> first_translation(const Bytes& data, const Block& var_file_info) {
    for (const auto& var : children(data, var_file_info)) {
        if (var.key != u"Translation")
            continue;
        const auto language = data.u16(var.value_start);
        const auto code_page = data.u16(var.value_start + 2);
        if (!language || !code_page || var.value_start + 4 > var.end)
            return std::nullopt;
        std::u16string key;
        for (std::uint32_t value : {std::uint32_t{*language}, std::uint32_t{*code_page}}) {
            for (int shift = 12; shift >= 0; shift -= 4)
                key.push_back(static_cast<char16_t>(u"0123456789abcdef"[(value >> shift) & 0xF]));
        }
        return key;
    }
    return std::nullopt;
}

std::optional<std::u16string> product_version_in(const Bytes& data, const Block& table) {
    for (const auto& string : children(data, table)) {
        if (string.key != u"ProductVersion")
            continue;
        size_t at = string.value_start;
        return read_utf16_z(data, at, string.end);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> read_product_version(std::string_view image_bytes) {
    const Bytes image(image_bytes);
    std::uint32_t resource_address = 0;
    const auto sections = read_sections(image, resource_address);
    if (!sections)
        return std::nullopt;
    const auto resource = version_resource(image, *sections, resource_address);
    if (!resource)
        return std::nullopt;
    const Bytes data(*resource);
    const auto root = read_block(data, 0, data.size());
    if (!root || root->key != u"VS_VERSION_INFO")
        return std::nullopt;

    std::vector<Block> tables;
    std::optional<std::u16string> preferred;
    for (const auto& child : children(data, *root)) {
        if (child.key == u"StringFileInfo") {
            for (auto& table : children(data, child))
                tables.push_back(std::move(table));
        } else if (child.key == u"VarFileInfo") {
            preferred = first_translation(data, child);
        }
    }
    // The table of the file's own translation first, then every table in file order.
    std::optional<std::u16string> version;
    if (preferred) {
        for (const auto& table : tables) {
            if (equals_ignoring_ascii_case(table.key, *preferred) &&
                (version = product_version_in(data, table)))
                break;
        }
    }
    for (size_t i = 0; !version && i < tables.size(); ++i)
        version = product_version_in(data, tables[i]);
    if (!version)
        return std::nullopt;
    return text::utf16_to_utf8(*version);
}

} // namespace tavlo::pe
