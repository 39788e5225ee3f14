// The script of page actions the stand-in plays once the first navigation has completed.
#pragma once

namespace tavlo::webview2_standin {

// Reads the configuration and the page actions from the script the environment names.
void load_script();

// Plays the script's actions one at a time, each from its own turn of the message loop.
void run_next_action();

} // namespace tavlo::webview2_standin
