// The tavlo-operation event of installs and uninstalls, its phases, and the commands' result record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "command/app_handle.hpp"
#include "json/writer.hpp"

namespace tavlo::installer {

inline constexpr std::string_view operation_event_name = "tavlo-operation";

// The payload of one tavlo-operation event.
struct OperationProgress {
    std::string product_id;
    std::string phase;
    double progress = 0.0;
    std::string message;
};

// {"productId","phase","progress","message"} in that order; progress in its shortest round-trip
// form with a fraction part ("0.0", "1.0", "0.5549999999999999"), null when it is not finite.
[[nodiscard]] json::OrderedJson operation_progress_json(const OperationProgress& progress);

// Larger of 0 and the value, then smaller of 1 and that; a NaN passes through unchanged.
[[nodiscard]] double clamp_progress(double value);

// Emits one tavlo-operation event with the progress clamped. Never fails and never waits for the
// page: whatever goes wrong while emitting is dropped, so an operation never depends on its events.
void emit_operation_progress(const command::AppHandlePtr& app, std::string_view product_id,
                             std::string_view phase, double progress, std::string_view message);

// One fixed step of the phase table: its word, its exact progress and its status text.
struct OperationStep {
    std::string_view phase;
    double progress;
    std::string_view message;
};

inline constexpr OperationStep queued_step{"queued", 0.0, "Waiting in install queue"};
inline constexpr OperationStep authorising_step{"authorising", 0.03, "Authorising download"};
inline constexpr OperationStep verifying_step{"verifying", 0.76, "Verifying SHA-256"};
inline constexpr OperationStep installing_step{"installing", 0.82, "Installing selected formats"};
inline constexpr OperationStep uninstalling_step{"uninstalling", 0.35, "Removing plug-in formats"};

inline constexpr std::string_view downloading_phase = "downloading";
inline constexpr std::string_view downloading_message = "Downloading verified installer";
inline constexpr std::string_view completed_phase = "completed";
inline constexpr std::string_view failed_phase = "failed";

void emit_step(const command::AppHandlePtr& app, std::string_view product_id, const OperationStep& step);

// 0.06 + 0.66 of the fraction received, computed as (received / size) * 0.66 + 0.06 in doubles.
[[nodiscard]] double download_progress(std::uint64_t received, std::uint64_t size);

// "completed" with progress 1 and "{name} installed" / "{name} uninstalled".
void emit_completed(const command::AppHandlePtr& app, std::string_view product_id,
                    std::string_view completed_message);

// "failed" with progress 0 and the failure text with which the command then rejects.
void emit_failed(const command::AppHandlePtr& app, std::string_view product_id,
                 std::string_view failure_text);

inline constexpr std::string_view installed_state = "installed";
inline constexpr std::string_view available_state = "available";

// The answer of install_product and uninstall_product.
struct ProductOperationResult {
    std::string product_id;
    std::string state;
    std::optional<std::string> version;
};

// {"productId","state","version"} in that order; version null when absent.
[[nodiscard]] json::OrderedJson product_operation_result_json(const ProductOperationResult& result);

} // namespace tavlo::installer
