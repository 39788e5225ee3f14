// The stand-in's log, written a whole line at a time from any thread.
#include "log.hpp"

#include <mutex>
#include <utility>

namespace tavlo::webview2_standin {

namespace {

class Log {
public:
    void write(json line) {
        std::lock_guard lock(mutex_);
        if (!opened_) {
            opened_ = true;
            const std::wstring path = environment_path(L"TAVLO_WEBVIEW2_STANDIN_LOG");
            if (!path.empty())
                file_ = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        if (file_ == INVALID_HANDLE_VALUE)
            return;
        // One write a line, so a reader never sees half of one.
        const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        DWORD written = 0;
        ::WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }

private:
    std::mutex mutex_;
    bool opened_ = false;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

Log& log() {
    static Log instance;
    return instance;
}

} // namespace

void record(const char* event, json fields) {
    fields["event"] = event;
    log().write(std::move(fields));
}

} // namespace tavlo::webview2_standin
