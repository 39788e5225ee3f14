// The trusted root certificates compiled into the program, as one PEM bundle.
#pragma once

#include <string_view>

namespace tavlo::tls {

[[nodiscard]] std::string_view builtin_root_certificates();

} // namespace tavlo::tls
