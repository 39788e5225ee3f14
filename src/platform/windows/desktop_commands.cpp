// The desktop's programs on Windows: PowerShell's folder dialog and version query, and the URL
// handler of rundll32.exe.
#include "platform/desktop_commands.hpp"

#include "platform/path_utf8.hpp"
#include "platform/powershell_script.hpp"

namespace tavlo::platform {

ChildCommand folder_chooser_command() {
    ChildCommand command;
    command.program = "powershell.exe";
    // A folder name may hold any character, so the output is switched to UTF-8.
    command.arguments = {"-NoProfile", "-STA", "-Command",
                         std::string(powershell_utf8_output) +
                             "Add-Type -AssemblyName System.Windows.Forms; $d=New-Object "
                             "System.Windows.Forms.FolderBrowserDialog; if($d.ShowDialog() -eq "
                             "'OK'){[Console]::Write($d.SelectedPath)}"};
    command.creation_flags = create_no_window;
    return command;
}

ChildCommand link_opener_command(std::string_view link) {
    ChildCommand command;
    command.program = "rundll32.exe";
    command.arguments = {"url.dll,FileProtocolHandler", std::string(link)};
    // The opener reads nothing, and its output goes to standard error: standard input and output
    // may be the headless harness's protocol channel.
    command.output = ChildOutput::ToStandardError;
    command.error = ChildOutput::Inherit;
    return command;
}

ChildCommand version_query_command(const std::filesystem::path& file) {
    ChildCommand command;
    command.program = "powershell.exe";
    // PowerShell joins every argument after -Command into the script and leaves $args empty, so the
    // path goes into the script as a single-quoted literal, quotes doubled, and nothing follows. The
    // output is switched to UTF-8 as the version and the error text may hold any character.
    // Without -Force Get-Item does not find a hidden file, and a hidden plug-in file still has a
    // version.
    command.arguments = {"-NoProfile", "-NonInteractive", "-Command",
                         std::string(powershell_utf8_output) + "(Get-Item -LiteralPath '" +
                             powershell_quoted_text(platform::path_to_utf8(file)) +
                             "' -Force).VersionInfo.ProductVersion"};
    command.creation_flags = create_no_window;
    return command;
}

} // namespace tavlo::platform
