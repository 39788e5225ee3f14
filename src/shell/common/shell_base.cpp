// The part of the desktop shell every window shares.
#include "shell/common/shell_base.hpp"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

#include "app/startup.hpp"
#include "shell/channel/ipc_call.hpp"
#include "shell/common/page_events.hpp"
#include "shell/common/page_server.hpp"
#include "updater_bridge/update_bridge.hpp"

namespace tavlo::shell {

namespace {

// Development builds showing the development server's page answer that page's calls.
ShellOrigins chosen_origins(const app_config::AppConfiguration& configuration, const ShellOptions& options,
                            ShellOrigins origins) {
    if (options.dev_server)
        origins.page = channel::origin_of(configuration.front_end.dev_url);
    return origins;
}

} // namespace

// The initialisers read m_configuration, m_options and m_origins rather than the moved-from
// parameters, so these members must stay declared in that order, with m_channel after them.
ShellBase::ShellBase(app_config::AppConfiguration configuration, command::AppState& state,
                     ShellOptions options, ShellOrigins origins)
    : m_configuration(std::move(configuration)), m_options(std::move(options)),
      m_origins(chosen_origins(m_configuration, m_options, std::move(origins))),
      m_channel(m_configuration.permissions, m_origins.page), m_state(state) {
}

std::string ShellBase::page_address() const {
    if (m_options.dev_server)
        return std::string(m_configuration.front_end.dev_url);
    const auto& page = m_configuration.windows.front().page;
    return fmt::format("{}/{}", m_origins.page, page == "index.html" ? "" : page);
}

bool ShellBase::is_own_page(std::string_view address) const {
    return belongs_to_page_origin(m_origins.page, address);
}

void ShellBase::run_now_or_on_main_thread(std::function<void()> work) {
    if (on_main_thread_impl())
        work();
    else
        (void)run_on_main_thread(std::move(work));
}

command::CommandContext ShellBase::command_context() {
    return command::CommandContext{m_state, shared_from_this(), m_tasks};
}

void ShellBase::start_app() {
    if (m_app_started)
        return;
    // Set before the setup runs, so a call that arrives during the setup returns at once.
    m_app_started = true;
    app::setup_app(shared_from_this(), m_state);
}

void ShellBase::on_exit_event() {
    if (m_exit_event_seen)
        return;
    m_exit_event_seen = true;
    // Set before the cleanup, so work posted from here on is refused by run_on_main_thread.
    m_loop_ended = true;
    updater_bridge::updater_bridge_cleanup();
}

int ShellBase::exit_status(int loop_status) const {
    return m_exit_requested ? m_exit_code.load() : loop_status;
}

void ShellBase::end_process(int status) {
    std::fflush(stdout);
    // std::_Exit need not flush the standard streams, so both are flushed by hand first.
    std::fflush(stderr);
    std::_Exit(status);
}

void ShellBase::emit(std::string_view event, const json::OrderedJson& payload) {
    // An event that can no longer be posted is dropped, as every failure to deliver one.
    (void)run_on_main_thread([self = shared_from_this(), event = std::string(event), payload] {
        // The listeners are looked up when the event is delivered, not when it is emitted: they
        // belong to the main thread, and a page that started in between has cleared the old
        // subscriptions. handlers_of returns a copy, so the loop does not depend on the set
        // staying unchanged.
        for (long long handler : self->m_channel.listeners().handlers_of(event))
            self->run_script_impl(event_delivery_script(handler, event, payload));
    });
}

bool ShellBase::run_on_main_thread(std::function<void()> work) {
    if (m_loop_ended)
        return false;
    return post_impl(std::move(work));
}

void ShellBase::exit(int code) {
    // The code is stored before the flag, because exit_status reads the flag first: whoever sees
    // the request also sees its code. After exit(3) the process ends with 3, whatever the loop
    // returned.
    m_exit_code = code;
    m_exit_requested = true;
    (void)run_on_main_thread([self = shared_from_this()] { self->close_impl(); });
}

void ShellBase::bring_main_window_forward() {
    run_now_or_on_main_thread([self = shared_from_this()] { self->bring_forward_impl(); });
}

} // namespace tavlo::shell
