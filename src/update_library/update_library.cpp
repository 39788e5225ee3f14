// The update library of the Linux build. It offers the C functions that the update bridge looks up
// and does the library's work behind them: it reads the update feed over HTTPS, answers through the
// registered callbacks, and for a check that may install downloads the newest release into a
// private folder, checks its length and Ed25519 signature, asks the application whether it may close,
// starts the installer and asks the application to close.
//
// Checks run one at a time on a worker thread that lives from init to cleanup; cleanup stops a
// running check, joins the worker, and no callback is made after it returns. There is no dialog:
// a check that does not install reports what it found and ends as if its dialog had been dismissed.
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "api/builtin_roots.hpp"
#include "text/utf16.hpp"
#include "text/utf8.hpp"
#include "update_library/appcast.hpp"
#include "update_library/update_signature.hpp"

extern char** environ;

namespace tavlo::update_library {

namespace {

using PlainCallback = void (*)();
using CanShutdownCallback = int (*)();

constexpr long connect_timeout_ms = 10'000;
constexpr long feed_timeout_ms = 30'000;
// A download that moves fewer than one byte a second for this long has stalled.
constexpr long stalled_download_seconds = 30;
constexpr size_t max_feed_bytes = 4 * 1024 * 1024;
constexpr auto can_shutdown_retry = std::chrono::seconds(1);

enum class CheckKind { WithoutUi, WithUi, WithUiAndInstall };

struct Configuration {
    std::string appcast_url;
    std::optional<PublicKey> public_key;
    std::string company_name;
    std::string app_name;
    std::string app_version;
    std::string build_version;
    int check_interval_seconds = 0;
    int automatic_checks = 0;
};

struct Callbacks {
    CanShutdownCallback can_shutdown = nullptr;
    PlainCallback shutdown_request = nullptr;
    PlainCallback error = nullptr;
    PlainCallback did_find_update = nullptr;
    PlainCallback did_not_find_update = nullptr;
    PlainCallback update_cancelled = nullptr;
    PlainCallback update_dismissed = nullptr;
};

struct Library {
    std::mutex lock;
    std::condition_variable wake;
    Configuration configuration;
    Callbacks callbacks;
    std::optional<CheckKind> pending;
    bool running = false;
    bool cleaned_up = false;
    // Set by cleanup, cleared by the next init; every worker also ends when a newer one was started.
    std::atomic<bool> stopping = false;
    std::uint64_t generation = 0;
    std::thread worker;
    std::vector<pid_t> installers; // started installers not yet reaped
};

// Never destroyed: the process may end while the worker still runs.
Library& library() {
    static auto* instance = new Library();
    return *instance;
}

std::string utf8(const char16_t* text) {
    return text::utf16_to_utf8_lossy(text ? std::u16string_view(text) : std::u16string_view());
}

void report(const std::string& text) {
    std::fprintf(stderr, "update library: %s\n", text.c_str());
}

// Calls a registered callback unless cleanup has begun.
void fire(PlainCallback callback) {
    if (callback && !library().stopping.load())
        callback();
}

// Waits up to `period` on the library's condition; false once cleanup has begun.
bool pause_unless_stopping(std::chrono::milliseconds period) {
    Library& lib = library();
    std::unique_lock guard(lib.lock);
    lib.wake.wait_for(guard, period, [&] { return lib.stopping.load(); });
    return !lib.stopping.load();
}

// --- HTTPS ------------------------------------------------------------------------------------------

struct CurlFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

std::optional<std::string> trusted_roots(std::string& problem) {
    std::string roots(api::builtin_root_certificates());
#ifdef TAVLO_DEV_OVERRIDES
    if (const char* extra = std::getenv("TAVLO_EXTRA_CA_FILE"); extra && *extra) {
        std::ifstream file(extra, std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        if (!file) {
            problem = std::string("the extra certificate authority file cannot be read: ") + extra;
            return std::nullopt;
        }
        roots += "\n";
        roots += content.str();
    }
#endif
    return roots;
}

int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return library().stopping.load() ? 1 : 0;
}

struct Sink {
    std::string* text = nullptr;
    size_t text_limit = 0;
    int fd = -1;
    std::uint64_t written = 0;
    std::uint64_t file_limit = 0;
    bool over_limit = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (sink->text) {
        if (sink->text->size() + bytes > sink->text_limit) {
            sink->over_limit = true;
            return 0;
        }
        sink->text->append(data, bytes);
        return bytes;
    }
    if (sink->written + bytes > sink->file_limit) {
        sink->over_limit = true;
        return 0;
    }
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::write(sink->fd, data + done, bytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        done += static_cast<size_t>(n);
    }
    sink->written += bytes;
    return bytes;
}

// One HTTPS GET into the sink; an error text unless the server answered 200 with the whole body.
std::optional<std::string> fetch(const std::string& url, const std::string& user_agent, Sink& sink,
                                 bool download) {
    std::string problem;
    auto roots = trusted_roots(problem);
    if (!roots)
        return problem;
    std::unique_ptr<CURL, CurlFree> handle(curl_easy_init());
    if (!handle)
        return std::string("the HTTPS client cannot start");
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_blob blob{roots->data(), roots->size(), CURL_BLOB_NOCOPY};
    CURL* curl = handle.get();
    const auto set = [&](auto option, auto value) { return curl_easy_setopt(curl, option, value); };
    for (CURLcode code : {
             set(CURLOPT_URL, url.c_str()),
             set(CURLOPT_ERRORBUFFER, error_buffer),
             set(CURLOPT_NOSIGNAL, 1L),
             set(CURLOPT_PROTOCOLS_STR, "https"),
             set(CURLOPT_REDIR_PROTOCOLS_STR, "https"),
             set(CURLOPT_FOLLOWLOCATION, 1L),
             set(CURLOPT_MAXREDIRS, 10L),
             set(CURLOPT_SSLVERSION,
                 static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3)),
             set(CURLOPT_SSL_VERIFYPEER, 1L),
             set(CURLOPT_SSL_VERIFYHOST, 2L),
             set(CURLOPT_CAINFO, static_cast<const char*>(nullptr)),
             set(CURLOPT_CAPATH, static_cast<const char*>(nullptr)),
             set(CURLOPT_CAINFO_BLOB, &blob),
             set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr)),
             set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr)),
             set(CURLOPT_PROXY_CAINFO_BLOB, &blob),
             set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L),
             set(CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms),
             set(CURLOPT_USERAGENT, user_agent.c_str()),
             set(CURLOPT_WRITEFUNCTION, on_body),
             set(CURLOPT_WRITEDATA, &sink),
             set(CURLOPT_NOPROGRESS, 0L),
             set(CURLOPT_XFERINFOFUNCTION, on_progress),
         }) {
        if (code != CURLE_OK)
            return std::string("the HTTPS client refuses a setting: ") + curl_easy_strerror(code);
    }
    if (download) {
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, stalled_download_seconds);
    } else {
        set(CURLOPT_TIMEOUT_MS, feed_timeout_ms);
    }
    const CURLcode result = curl_easy_perform(curl);
    if (library().stopping.load())
        return std::string("stopped");
    if (sink.over_limit)
        return download ? std::string("the update is longer than the feed says")
                        : std::string("the update feed is too large");
    if (result != CURLE_OK)
        return url + ": " +
               (error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(result)));
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        return url + " answered HTTP " + std::to_string(status);
    return std::nullopt;
}

// --- Installing -------------------------------------------------------------------------------------

// The last part of the address's path, kept to letters, digits, ".", "-" and "_".
std::string installer_file_name(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string safe;
    for (char c : name)
        safe.push_back(
            (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_');
    if (safe.empty() || safe.front() == '.')
        safe = "update" + safe;
    return safe;
}

std::optional<std::filesystem::path> make_private_folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && tmp[0] == '/') ? tmp : "/tmp";
    std::string pattern = base + "/tavlo-update-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return std::nullopt;
    return std::filesystem::path(pattern);
}

void remove_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::vector<std::string> split_arguments(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream words(text);
    for (std::string word; words >> word;)
        out.push_back(word);
    return out;
}

// Starts the installer with its arguments, its standard streams on /dev/null.
std::optional<std::string> start_installer(const std::filesystem::path& file, const std::string& arguments) {
    std::vector<std::string> words{file.string()};
    for (auto& word : split_arguments(arguments))
        words.push_back(std::move(word));
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return "the installer cannot be started: " + std::string(std::strerror(failed));
    std::lock_guard guard(library().lock);
    library().installers.push_back(pid);
    return std::nullopt;
}

void reap_installers() {
    auto& pids = library().installers;
    for (size_t i = 0; i < pids.size();) {
        int status = 0;
        if (::waitpid(pids[i], &status, WNOHANG) != 0)
            pids.erase(pids.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

// Downloads, checks and starts the release; an error text when it cannot, with nothing started.
std::optional<std::string> install(const FeedRelease& release, const Configuration& configuration,
                                   const Callbacks& callbacks, const std::string& user_agent) {
    if (!configuration.public_key)
        return std::string("no valid public key is set, so no update can be checked");
    auto folder = make_private_folder();
    if (!folder)
        return "no private folder for the download: " + std::string(std::strerror(errno));
    const std::filesystem::path file = *folder / installer_file_name(release.url);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) {
        const std::string problem = "the download cannot be written: " + std::string(std::strerror(errno));
        remove_folder(*folder);
        return problem;
    }
    Sink sink;
    sink.fd = fd;
    sink.file_limit = release.length;
    auto failed = fetch(release.url, user_agent, sink, true);
    if (!failed && ::fsync(fd) != 0)
        failed = "the download cannot be written: " + std::string(std::strerror(errno));
    ::close(fd);
    if (!failed) {
        if (auto verified =
                verify_update_file(file, release.length, release.signature, *configuration.public_key);
            !verified)
            failed = verified.error();
    }
    if (failed) {
        remove_folder(*folder);
        return failed;
    }
    // Ask until the application may close; the page may be busy for a while.
    while (callbacks.can_shutdown && !library().stopping.load() && callbacks.can_shutdown() != 1) {
        if (!pause_unless_stopping(can_shutdown_retry)) {
            remove_folder(*folder);
            return std::string("stopped");
        }
    }
    if (library().stopping.load()) {
        remove_folder(*folder);
        return std::string("stopped");
    }
    if (auto not_started = start_installer(file, release.installer_arguments)) {
        remove_folder(*folder);
        return not_started;
    }
    fire(callbacks.shutdown_request);
    return std::nullopt;
}

void run_check(CheckKind kind, const Configuration& configuration, const Callbacks& callbacks) {
    const std::string user_agent =
        (configuration.app_name.empty() ? std::string("update library") : configuration.app_name) + "/" +
        configuration.app_version;
    auto fail = [&](const std::string& problem) {
        if (library().stopping.load())
            return;
        report(problem);
        fire(callbacks.error);
    };
    if (configuration.appcast_url.empty())
        return fail("no update feed address is set");
    std::string document;
    Sink sink;
    sink.text = &document;
    sink.text_limit = max_feed_bytes;
    if (auto failed = fetch(configuration.appcast_url, user_agent, sink, false))
        return fail(*failed);
    const std::string& build =
        configuration.build_version.empty() ? configuration.app_version : configuration.build_version;
    auto release = newest_release(document, build);
    if (!release)
        return fail(release.error());
    if (!*release) {
        fire(callbacks.did_not_find_update);
        return;
    }
    fire(callbacks.did_find_update);
    if (kind != CheckKind::WithUiAndInstall) {
        fire(callbacks.update_dismissed);
        return;
    }
    if (auto failed = install(**release, configuration, callbacks, user_agent))
        fail(*failed);
}

void worker_loop(std::uint64_t generation) {
    Library& lib = library();
    while (true) {
        std::unique_lock guard(lib.lock);
        const auto ready = [&] {
            return lib.stopping.load() || lib.generation != generation || lib.pending.has_value();
        };
        if (lib.installers.empty())
            lib.wake.wait(guard, ready);
        else
            lib.wake.wait_for(guard, std::chrono::seconds(1), ready);
        reap_installers();
        if (lib.stopping.load() || lib.generation != generation)
            return;
        if (!lib.pending)
            continue;
        const CheckKind kind = *lib.pending;
        lib.pending.reset();
        const Configuration configuration = lib.configuration;
        const Callbacks callbacks = lib.callbacks;
        guard.unlock();
        run_check(kind, configuration, callbacks);
    }
}

void start_check(CheckKind kind) {
    Library& lib = library();
    PlainCallback error = nullptr;
    {
        std::lock_guard guard(lib.lock);
        if (lib.running) {
            lib.pending = kind;
            lib.wake.notify_all();
            return;
        }
        if (lib.cleaned_up)
            return;
        error = lib.callbacks.error;
    }
    // Never started: the check ends at once, so that the application does not wait for it.
    report("a check was asked for, but the library has not started");
    if (error)
        error();
}

template <typename Value> void configure(Value Configuration::*field, Value value) {
    std::lock_guard guard(library().lock);
    library().configuration.*field = std::move(value);
}

template <typename Callback> void register_callback(Callback Callbacks::*slot, Callback callback) {
    std::lock_guard guard(library().lock);
    library().callbacks.*slot = callback;
}

} // namespace

} // namespace tavlo::update_library

using namespace tavlo::update_library;

#define TAVLO_EXPORT extern "C" __attribute__((visibility("default")))

TAVLO_EXPORT void win_sparkle_set_appcast_url(const char* url) {
    configure(&Configuration::appcast_url, std::string(url ? url : ""));
}

TAVLO_EXPORT int win_sparkle_set_eddsa_public_key(const char* key) {
    auto parsed = key ? parse_public_key(key) : std::nullopt;
    configure(&Configuration::public_key, parsed);
    return parsed ? 1 : 0;
}

TAVLO_EXPORT void win_sparkle_set_app_details(const char16_t* company, const char16_t* app,
                                              const char16_t* version) {
    std::lock_guard guard(library().lock);
    library().configuration.company_name = utf8(company);
    library().configuration.app_name = utf8(app);
    library().configuration.app_version = utf8(version);
}

TAVLO_EXPORT void win_sparkle_set_app_build_version(const char16_t* version) {
    configure(&Configuration::build_version, utf8(version));
}

TAVLO_EXPORT void win_sparkle_set_update_check_interval(int seconds) {
    configure(&Configuration::check_interval_seconds, seconds);
}

// Kept only: the application runs its own schedule and turns the library's off.
TAVLO_EXPORT void win_sparkle_set_automatic_check_for_updates(int state) {
    configure(&Configuration::automatic_checks, state);
}

TAVLO_EXPORT void win_sparkle_set_can_shutdown_callback(CanShutdownCallback callback) {
    register_callback(&Callbacks::can_shutdown, callback);
}

#define TAVLO_REGISTRATION(name)                                                                             \
    TAVLO_EXPORT void win_sparkle_set_##name##_callback(PlainCallback callback) {                            \
        register_callback(&Callbacks::name, callback);                                                       \
    }

TAVLO_REGISTRATION(shutdown_request)
TAVLO_REGISTRATION(error)
TAVLO_REGISTRATION(did_find_update)
TAVLO_REGISTRATION(did_not_find_update)
TAVLO_REGISTRATION(update_cancelled)
TAVLO_REGISTRATION(update_dismissed)

TAVLO_EXPORT void win_sparkle_init() {
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    Library& lib = library();
    std::lock_guard guard(lib.lock);
    if (lib.running || global != CURLE_OK)
        return;
    lib.stopping = false;
    lib.cleaned_up = false;
    lib.pending.reset();
    try {
        lib.worker = std::thread(worker_loop, ++lib.generation);
        lib.running = true;
    } catch (const std::system_error&) {
        report("the check thread cannot be started");
    }
}

TAVLO_EXPORT void win_sparkle_cleanup() {
    Library& lib = library();
    std::thread worker;
    {
        std::lock_guard guard(lib.lock);
        if (!lib.running)
            return;
        lib.running = false;
        lib.cleaned_up = true;
        lib.stopping = true;
        lib.pending.reset();
        worker = std::move(lib.worker);
    }
    lib.wake.notify_all();
    if (worker.get_id() == std::this_thread::get_id())
        worker.detach(); // cleanup from inside a callback: the worker ends on its own
    else
        worker.join();
}

TAVLO_EXPORT void win_sparkle_check_update_with_ui() {
    start_check(CheckKind::WithUi);
}

TAVLO_EXPORT void win_sparkle_check_update_with_ui_and_install() {
    start_check(CheckKind::WithUiAndInstall);
}

TAVLO_EXPORT void win_sparkle_check_update_without_ui() {
    start_check(CheckKind::WithoutUi);
}
