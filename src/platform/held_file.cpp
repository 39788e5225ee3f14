// The platform-neutral part of a held file: its ownership moves with it and ends once.
#include "platform/held_file.hpp"

#include <utility>

namespace tavlo::platform {

HeldFile::HeldFile(HeldFile&& other) noexcept
    : m_file(std::exchange(other.m_file, -1)), m_mapping(std::exchange(other.m_mapping, -1)),
      m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        release();
        m_file = std::exchange(other.m_file, -1);
        m_mapping = std::exchange(other.m_mapping, -1);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

HeldFile::~HeldFile() {
    release();
}

std::span<const unsigned char> HeldFile::bytes() const {
    return {m_data, static_cast<size_t>(m_data ? m_size : 0)};
}

} // namespace tavlo::platform
