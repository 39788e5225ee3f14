// The addresses a window gives its page: the page's own origin, the command channel's route and the
// assets.
#pragma once

#include <string>

namespace tavlo::shell {

struct ShellOrigins {
    // The origin the page is served from and calls come from ("tavlo://localhost"); in development
    // builds showing the development server's page, that server's origin.
    std::string page;
    // The command channel's route: its address, which a command's name follows ("ipc://localhost/"), or
    // web_message_route when calls travel as web messages.
    std::string channel;
    // The origin of local images the page may show ("asset://localhost"); nothing is served there yet.
    std::string assets;
};

} // namespace tavlo::shell
