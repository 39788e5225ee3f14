// Reads the product version string from the version resource of a Windows PE image.
#include "pe_version.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "text/utf16.hpp"

namespace tavlo::pe {

namespace {

constexpr std::uint32_t resource_type_version = 16;
constexpr std::uint32_t high_bit = 0x80000000u;
// The version information's own length field is 16 bits wide.
constexpr size_t max_version_info_size = 0xFFFF;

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

// A stretch of the file read on demand: offsets count from its start and never reach past its end.
class Window {
public:
    Window(const ReadAt& read, std::uint64_t start, std::uint64_t size)
        : m_read(read), m_start(start), m_size(size) {}

    // Up to `length` bytes from `offset`, fewer at the end of the window; nothing on a read error.
    [[nodiscard]] std::optional<std::string> read(std::uint64_t offset, size_t length) const {
        if (offset >= m_size)
            return std::string();
        return m_read(m_start + offset,
                      static_cast<size_t>(std::min<std::uint64_t>(length, m_size - offset)));
    }

private:
    const ReadAt& m_read;
    std::uint64_t m_start;
    std::uint64_t m_size;
};

// The stretch of the file that an address of the loaded image maps to, up to the end of its section.
std::optional<Window> map_address(const ReadAt& read, std::uint64_t image_size,
                                  const std::vector<Section>& sections, std::uint32_t address) {
    for (const auto& section : sections) {
        if (address < section.virtual_address || address - section.virtual_address >= section.raw_size)
            continue;
        const std::uint64_t offset = std::uint64_t{section.raw_offset} + (address - section.virtual_address);
        if (offset >= image_size)
            return std::nullopt;
        const std::uint64_t available = std::min<std::uint64_t>(
            section.raw_size - (address - section.virtual_address), image_size - offset);
        return Window(read, offset, available);
    }
    return std::nullopt;
}

// The headers and the section table, read piece by piece: the DOS header, the PE signature with the
// file header, the optional header and the table, each no longer than its own size field allows.
std::optional<std::vector<Section>> read_sections(const ReadAt& read, std::uint64_t image_size,
                                                  std::uint32_t& resource_address) {
    const Window image(read, 0, image_size);
    const auto dos = image.read(0, 0x40);
    if (!dos || dos->substr(0, 2) != "MZ")
        return std::nullopt;
    const auto pe_offset = Bytes(*dos).u32(0x3C);
    if (!pe_offset)
        return std::nullopt;
    // The signature and the file header.
    const auto nt = image.read(*pe_offset, 24);
    if (!nt || nt->substr(0, 4) != std::string_view("PE\0\0", 4))
        return std::nullopt;
    const Bytes file_header(*nt);
    const auto section_count = file_header.u16(6);
    const auto optional_size = file_header.u16(20);
    const std::uint64_t optional_start = std::uint64_t{*pe_offset} + 24;
    if (!section_count || !optional_size)
        return std::nullopt;
    const auto optional_bytes = image.read(optional_start, *optional_size);
    if (!optional_bytes)
        return std::nullopt;
    const Bytes optional_header(*optional_bytes);
    const auto magic = optional_header.u16(0);
    if (!magic)
        return std::nullopt;
    size_t directories = 0;
    if (*magic == 0x10B)
        directories = 96;
    else if (*magic == 0x20B)
        directories = 112;
    else
        return std::nullopt;
    const auto directory_count = optional_header.u32(directories - 4);
    // The resource table is the third data directory; it must lie inside the optional header.
    if (!directory_count || *directory_count < 3 || directories + 3 * 8 > *optional_size)
        return std::nullopt;
    const auto address = optional_header.u32(directories + 2 * 8);
    if (!address || *address == 0)
        return std::nullopt;
    resource_address = *address;

    const auto table_bytes = image.read(optional_start + *optional_size, size_t{*section_count} * 40);
    if (!table_bytes)
        return std::nullopt;
    const Bytes table(*table_bytes);
    std::vector<Section> sections;
    for (size_t i = 0; i < *section_count; ++i) {
        const size_t entry = i * 40;
        const auto virtual_size = table.u32(entry + 8);
        const auto virtual_address = table.u32(entry + 12);
        const auto raw_size = table.u32(entry + 16);
        const auto raw_offset = table.u32(entry + 20);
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

std::vector<DirectoryEntry> directory_entries(const Window& resources, std::uint32_t directory) {
    std::vector<DirectoryEntry> entries;
    const auto header_bytes = resources.read(directory, 16);
    if (!header_bytes)
        return entries;
    const Bytes header(*header_bytes);
    const auto named = header.u16(12);
    const auto numbered = header.u16(14);
    if (!named || !numbered)
        return entries;
    const size_t count = size_t{*named} + *numbered;
    const auto entry_bytes = resources.read(std::uint64_t{directory} + 16, count * 8);
    if (!entry_bytes)
        return entries;
    const Bytes list(*entry_bytes);
    for (size_t i = 0; i < count; ++i) {
        const auto name = list.u32(i * 8);
        const auto offset = list.u32(i * 8 + 4);
        if (!name || !offset)
            break;
        entries.push_back({*name, *offset});
    }
    return entries;
}

// The data of the first version resource: type 16, then its first name and its first language. Only
// its first 64 KiB are read: the version information's length field has 16 bits, so nothing of it
// lies beyond.
std::optional<std::string> version_resource(const ReadAt& read, std::uint64_t image_size,
                                            const std::vector<Section>& sections,
                                            std::uint32_t resource_address) {
    const auto resources = map_address(read, image_size, sections, resource_address);
    if (!resources)
        return std::nullopt;
    std::optional<std::uint32_t> directory;
    for (const auto& entry : directory_entries(*resources, 0)) {
        if (entry.name == resource_type_version && (entry.offset & high_bit)) {
            directory = entry.offset & ~high_bit;
            break;
        }
    }
    // Two more levels below the type: the resource's name, then its language. A fixed depth, so a
    // directory that points back at itself cannot loop.
    for (int level = 0; level < 2 && directory; ++level) {
        const auto entries = directory_entries(*resources, *directory);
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
    const auto entry_bytes = resources->read(*directory, 8);
    if (!entry_bytes)
        return std::nullopt;
    const Bytes entry(*entry_bytes);
    const auto data_address = entry.u32(0);
    const auto data_size = entry.u32(4);
    if (!data_address || !data_size)
        return std::nullopt;
    const auto data = map_address(read, image_size, sections, *data_address);
    if (!data)
        return std::nullopt;
    return data->read(0, std::min<size_t>(*data_size, max_version_info_size));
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
    const ReadAt read = [image_bytes](std::uint64_t offset, size_t length) -> std::optional<std::string> {
        if (offset >= image_bytes.size())
            return std::string();
        return std::string(image_bytes.substr(static_cast<size_t>(offset), length));
    };
    return read_product_version(read, image_bytes.size());
}

std::optional<std::string> read_product_version(const ReadAt& read, std::uint64_t image_size) {
    std::uint32_t resource_address = 0;
    const auto sections = read_sections(read, image_size, resource_address);
    if (!sections)
        return std::nullopt;
    const auto resource = version_resource(read, image_size, *sections, resource_address);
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
