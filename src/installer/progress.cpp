// The tavlo-operation event of installs and uninstalls, its phases, and the commands' result record.
#include "installer/progress.hpp"

#include <algorithm>
#include <cmath>

namespace tavlo::installer {

json::OrderedJson operation_progress_json(const OperationProgress& progress) {
    json::OrderedJson payload = json::OrderedJson::object();
    payload["productId"] = progress.productId;
    payload["phase"] = progress.phase;
    // The JSON writer prints a double in its shortest round-trip form and keeps ".0" on whole
    // values; infinities and NaN have no JSON number and become null.
    if (std::isfinite(progress.progress))
        payload["progress"] = progress.progress;
    else
        payload["progress"] = nullptr;
    payload["message"] = progress.message;
    return payload;
}

double clamp_progress(double value) {
    if (std::isnan(value))
        return value;
    return std::min(1.0, std::max(0.0, value));
}

void emit_operation_progress(const app::AppHandlePtr& app, std::string_view product_id,
                             std::string_view phase, double progress, std::string_view message) {
    if (!app)
        return;
    try {
        OperationProgress payload{std::string(product_id), std::string(phase), clamp_progress(progress),
                                  std::string(message)};
        app->emit(operation_event_name, operation_progress_json(payload));
    } catch (...) {
        // Events are fire-and-forget: the command's answer tells the page the outcome in any case.
    }
}

void emit_step(const app::AppHandlePtr& app, std::string_view product_id, const OperationStep& step) {
    emit_operation_progress(app, product_id, step.phase, step.progress, step.message);
}

double download_progress(std::uint64_t received, std::uint64_t size) {
    return (static_cast<double>(received) / static_cast<double>(size)) * 0.66 + 0.06;
}

void emit_completed(const app::AppHandlePtr& app, std::string_view product_id,
                    std::string_view completed_message) {
    emit_operation_progress(app, product_id, completed_phase, 1.0, completed_message);
}

void emit_failed(const app::AppHandlePtr& app, std::string_view product_id, std::string_view failure_text) {
    emit_operation_progress(app, product_id, failed_phase, 0.0, failure_text);
}

json::OrderedJson product_operation_result_json(const ProductOperationResult& result) {
    json::OrderedJson answer = json::OrderedJson::object();
    answer["productId"] = result.productId;
    answer["state"] = result.state;
    if (result.version)
        answer["version"] = *result.version;
    else
        answer["version"] = nullptr;
    return answer;
}

} // namespace tavlo::installer
