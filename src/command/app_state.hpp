// The one application state shared by every command for the life of the process.
#pragma once

#include <memory>

#include "command/fifo_lock.hpp"
#include "command/update_activity_gate.hpp"
#include "platform/secure_store.hpp"

namespace tavlo::api {
class HttpClient;
}

namespace tavlo::command {

struct AppState {
    // The one HTTPS client of the process, shared by every request and download.
    std::shared_ptr<api::HttpClient> client;
    // Held around the Personal Transfer credential file.
    FifoLock credential_lock;
    // Lets one product install or uninstall run at a time, in the order they were asked for.
    FifoLock install_queue;
    // Keeps user operations and the self-update apart.
    UpdateActivityGate update_gate;
    // The secure store the commands open: the process's own unless a test gives one.
    platform::SecureStoreChoice secure_store;
};

} // namespace tavlo::command
