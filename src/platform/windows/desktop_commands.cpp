// The desktop's programs on Windows: PowerShell's folder dialog and version query, and the URL
// handler of rundll32.exe.
#include "platform/desktop_commands.hpp"

#include "platform/path_utf8.hpp"

namespace tavlo::platform {

ChildCommand folder_chooser_command() {
    ChildCommand command;
    command.program = "powershell.exe";
    command.arguments = {"-NoProfile", "-STA", "-Command",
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
    // The path goes in as an argument of its own and is never pasted into the script.
    command.arguments = {"-NoProfile", "-NonInteractive",
                         "-Command",   "$p=$args[0]; (Get-Item -LiteralPath $p).VersionInfo.ProductVersion",
                         "--",         platform::path_to_utf8(file)};
    command.creation_flags = create_no_window;
    return command;
}

} // namespace tavlo::platform
