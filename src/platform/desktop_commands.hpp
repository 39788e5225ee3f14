// The desktop's own programs that the application hands work to: the folder dialog, the link opener
// and the product-version query of a plug-in file.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/child_process.hpp"

namespace tavlo::platform {

// Shows the folder dialog; writes the chosen folder to standard output, nothing when cancelled.
[[nodiscard]] ChildCommand folder_chooser_command();

// Opens the (already verified and normalised) link in the user's browser.
[[nodiscard]] ChildCommand link_opener_command(std::string_view link);

// Writes the ProductVersion of the file's version resource to standard output; exits non-zero when
// there is none. The path is never read as code (Windows: a quoted literal of the script).
[[nodiscard]] ChildCommand version_query_command(const std::filesystem::path& file);

} // namespace tavlo::platform
