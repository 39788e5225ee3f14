// The tavlo-operation event of installs and uninstalls, its phases, and the commands' result record.
#include "installer/progress.hpp"

#include <algorithm>
#include <cmath>

#include "json/record_table.hpp"

namespace tavlo::installer {

namespace {

// Sends the progress events of install and uninstall operations and builds their result JSON.
// emit_step, emit_completed and emit_failed only fill in phase, number and text, then go through
// emit_operation_progress, which clamps the number and sends the payload. The two tables pair JSON
// names with struct members for write_record, so a renamed entry changes what the page receives.
constexpr json::RecordTable operation_progress_table{
    "OperationProgress",
    json::Fields{
        json::field("productId", &OperationProgress::product_id),
        json::field("phase", &OperationProgress::phase),
        json::field("progress", &OperationProgress::progress),
        json::field("message", &OperationProgress::message),
    },
};

constexpr json::RecordTable product_operation_result_table{
    "ProductOperationResult",
    json::Fields{
        json::field("productId", &ProductOperationResult::product_id),
        json::field("state", &ProductOperationResult::state),
        json::field("version", &ProductOperationResult::version),
    },
};

} // namespace

json::OrderedJson operation_progress_json(const OperationProgress& progress) {
    return json::write_record(operation_progress_table, progress);
}

double clamp_progress(double value) {
    // Without this test NaN would turn into 0.0, because std::max(0.0, NaN) returns its first
    // argument.
    if (std::isnan(value))
        return value;
    return std::min(1.0, std::max(0.0, value));
}

void emit_operation_progress(const command::AppHandlePtr& app, std::string_view product_id,
                             std::string_view phase, double progress, std::string_view message) {
    if (!app)
        return;
    // The copies of the strings and the JSON are made inside the try as well, so running out of
    // memory there is also dropped.
    try {
        OperationProgress payload{std::string(product_id), std::string(phase), clamp_progress(progress),
                                  std::string(message)};
        app->emit(operation_event_name, operation_progress_json(payload));
    } catch (...) {
        // Events are fire-and-forget: the command's answer tells the page the outcome in any case.
    }
}

void emit_step(const command::AppHandlePtr& app, std::string_view product_id, const OperationStep& step) {
    emit_operation_progress(app, product_id, step.phase, step.progress, step.message);
}

// Half received gives 0.5 * 0.66 + 0.06 = 0.39 and all of it about 0.72, which keeps the download
// between authorising_step (0.03) and verifying_step (0.76).
double download_progress(std::uint64_t received, std::uint64_t size) {
    return (static_cast<double>(received) / static_cast<double>(size)) * 0.66 + 0.06;
}

void emit_completed(const command::AppHandlePtr& app, std::string_view product_id,
                    std::string_view completed_message) {
    emit_operation_progress(app, product_id, completed_phase, 1.0, completed_message);
}

void emit_failed(const command::AppHandlePtr& app, std::string_view product_id,
                 std::string_view failure_text) {
    emit_operation_progress(app, product_id, failed_phase, 0.0, failure_text);
}

json::OrderedJson product_operation_result_json(const ProductOperationResult& result) {
    return json::write_record(product_operation_result_table, result);
}

} // namespace tavlo::installer
