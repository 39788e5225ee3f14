// The catalogue compiled into the application, used when neither the service nor the cache can be.
#pragma once

#include <string_view>

namespace tavlo::catalog {

extern const std::string_view BUILTIN_CATALOGUE_JSON;

} // namespace tavlo::catalog
