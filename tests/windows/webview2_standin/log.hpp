// The stand-in's log: one JSON object a line, appended to the file the environment names.
#pragma once

#include "text.hpp"

namespace tavlo::webview2_standin {

// Writes one line with "event" and the given fields.
void record(const char* event, json fields = json::object());

} // namespace tavlo::webview2_standin
