// The link opener and the folder chooser: commands that hand work to the desktop's own programs.
#include "app/external_commands.hpp"

#include <fmt/format.h>

#include "command/update_activity_gate.hpp"
#include "platform/child_process.hpp"
#include "platform/desktop_commands.hpp"
#include "text/unicode_space.hpp"
#include "text/utf8.hpp"
#include "url/url_parser.hpp"

namespace tavlo::app {

namespace {

// Runs child processes on the page's behalf: one opens a link after its scheme and host have been
// checked, the other asks for a folder. The two command functions at the end unpack arguments and
// turn results into JSON, while the functions they call do the checks and the waiting. Failures
// travel as texts; a folder dialog that ends without a choice is a success that carries null.
constexpr std::string_view web_domain = TAVLO_WEB_DOMAIN;

bool is_maker_host(const url::ParsedUrl& url) {
    // Addresses never match, however they are written; a domain must be the maker's own or end
    // with a dot and the maker's domain.
    if (url.host_kind != url::HostKind::Domain)
        return false;
    const std::string_view host = url.host;
    // The size test also keeps the index from wrapping below zero. Were the domain "a.example" (9
    // characters), "x.a.example" (11) would have its dot at index 11 - 9 - 1 = 1 and match, while
    // "xa.example" (10) would have "x" at index 0 and be refused.
    return host == web_domain || (host.size() > web_domain.size() && host.ends_with(web_domain) &&
                                  host[host.size() - web_domain.size() - 1] == '.');
}

} // namespace

Status open_verified_link(std::string_view link) {
    const auto url = url::parse_absolute_url(text::trim(link));
    if (!url)
        return failure(invalid_link_text);
    if (url->scheme != "https" || !is_maker_host(*url))
        return failure(unverified_link_text);

    // The parser's href goes to the opener instead of the given text, so what is opened is the
    // same URL that was just checked.
    auto exit = platform::run_child(platform::link_opener_command(url->href));
    if (!exit)
        return failure(fmt::format("Could not open the link: {}", exit.error()));
    if (exit->exit_code != 0)
        return failure("Could not open the link.");
    return {};
}

Result<std::optional<std::string>> choose_directory(command::UpdateActivityGate& gate) {
    // The guard lives until the function returns, so it spans the whole time the dialog is open;
    // when the gate refuses, no dialog is shown.
    auto guard = gate.begin_operation();
    if (!guard)
        return failure(guard.error());

    auto exit = platform::run_child(platform::folder_chooser_command());
    if (!exit)
        return failure(fmt::format("Could not open the folder chooser: {}", exit.error()));
    // A cancelled dialog ends with a non-zero code or writes nothing.
    if (exit->exit_code != 0)
        return std::optional<std::string>();
    const std::string chosen = text::utf8_lossy(exit->standard_output);
    const std::string_view trimmed = text::trim(chosen);
    if (trimmed.empty())
        return std::optional<std::string>();
    return std::optional<std::string>(std::string(trimmed));
}

Result<json::OrderedJson> open_external_command(command::CommandContext&, const command::CommandArgs& args) {
    auto url = args.text("url");
    if (!url)
        return failure(url.error());
    if (auto opened = open_verified_link(*url); !opened)
        return failure(opened.error());
    return json::OrderedJson(nullptr);
}

Result<json::OrderedJson> choose_directory_command(command::CommandContext& context,
                                                   const command::CommandArgs&) {
    auto chosen = choose_directory(context.state.update_gate);
    if (!chosen)
        return failure(chosen.error());
    // Two layers are unpacked here: the outer result holds a failure text, the inner optional is
    // empty when no folder was chosen.
    if (!*chosen)
        return json::OrderedJson(nullptr);
    return json::OrderedJson(**chosen);
}

} // namespace tavlo::app
