// The names of the temporary files that atomic replacement writes beside their targets.
#include <random>

#include "platform/atomic_replace.hpp"

namespace tavlo::platform {

std::string temporary_file_name() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i)
        name.push_back(alphabet[pick(generator)]);
    return name;
}

} // namespace tavlo::platform
