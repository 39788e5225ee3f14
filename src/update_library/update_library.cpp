// The update library (WinSparkle.dll on Windows, WinSparkle.so on Linux). It offers the C functions
// that the update bridge looks up and does the library's work behind them: it reads the update feed
// over HTTPS, answers through the registered callbacks, and for a check that may install downloads
// the newest release into a private folder, checks its length and Ed25519 signature on the bytes it
// then holds open, asks the application whether it may close, starts the installer and asks the
// application to close. Download folders that earlier runs left behind are removed at init.
//
// Checks run one at a time on a worker thread that lives from init to cleanup; cleanup stops a
// running check, joins the worker, and no callback is made after it returns. There is no dialog:
// a check that does not install reports what it found and ends as if its dialog had been dismissed.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/held_file.hpp"
#include "platform/path_utf8.hpp"
#include "platform/system_error.hpp"
#include "platform/update_folder.hpp"
#include "platform/update_installer.hpp"
#include "text/utf16.hpp"
#include "text/utf8.hpp"
#include "tls/builtin_roots.hpp"
#include "tls/tls_library.hpp"
#include "update_library/appcast.hpp"
#include "update_library/update_library_api.hpp"
#include "update_library/update_signature.hpp"

namespace tavlo::update_library {

namespace {

using PlainCallback = UpdateLibraryCallback;
using CanShutdownCallback = UpdateLibraryCanShutdownCallback;

constexpr long connect_timeout_ms = 10'000;
constexpr long feed_timeout_ms = 30'000;
// A download that moves fewer than one byte a second for this long has stalled.
constexpr long stalled_download_seconds = 30;
// The download time limit: one minute plus one second for every 16,000 bytes the feed declares, so
// a server that trickles the update ends the attempt instead of holding the user's work off.
constexpr std::uint64_t download_time_base_ms = 60'000;
constexpr std::uint64_t download_minimum_bytes_per_second = 16'000;
constexpr size_t max_feed_bytes = 4 * 1024 * 1024;
// The longest update accepted, as declared by the feed: the bound of the product installers too. A
// feed may declare any length, and the download's time limit grows with it.
constexpr std::uint64_t max_update_bytes = 512ULL * 1024 * 1024;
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

std::optional<std::string> trusted_roots([[maybe_unused]] std::string& problem) {
    std::string roots(tls::builtin_root_certificates());
#ifdef TAVLO_DEV_OVERRIDES
    if (auto extra = platform::get_env("TAVLO_EXTRA_CA_FILE"); extra && !extra->empty()) {
        std::ifstream file(platform::path_from_utf8(*extra), std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        if (!file) {
            problem = "the extra certificate authority file cannot be read: " + *extra;
            return std::nullopt;
        }
        roots += "\n";
        roots += content.str();
    }
#endif
    return roots;
}

// How long the whole download of `length` bytes may take; development builds may set it with
// TAVLO_UPDATE_DOWNLOAD_LIMIT_MS.
long download_time_limit_ms(std::uint64_t length) {
#ifdef TAVLO_DEV_OVERRIDES
    if (auto limit = platform::get_env("TAVLO_UPDATE_DOWNLOAD_LIMIT_MS"); limit && !limit->empty()) {
        const long value = std::atol(limit->c_str());
        if (value > 0)
            return value;
    }
#endif
    const std::uint64_t length_seconds =
        std::min<std::uint64_t>(length, LONG_MAX) / download_minimum_bytes_per_second;
    return static_cast<long>(
        std::min<std::uint64_t>(download_time_base_ms + length_seconds * 1000, LONG_MAX));
}

int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return library().stopping.load() ? 1 : 0;
}

struct Sink {
    std::string* text = nullptr;
    size_t text_limit = 0;
    platform::OutputFile* file = nullptr;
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
    if (sink->file->write_all(std::string_view(data, bytes)))
        return 0;
    sink->written += bytes;
    return bytes;
}

// One HTTPS GET into the sink; an error text unless the server answered 200 with the whole body. A
// download (into a file) is bounded by the time limit for its declared length.
std::optional<std::string> fetch(const std::string& url, const std::string& user_agent, Sink& sink) {
    const bool download = sink.file != nullptr;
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
    // TLS 1.2 at least, 1.3 at most; the enumerators are taken as long first, since a cast of the
    // shifted maximum counts as out of its enumeration's range.
    const long tls_minimum = CURL_SSLVERSION_TLSv1_2;
    const long tls_maximum = CURL_SSLVERSION_MAX_TLSv1_3;
    for (CURLcode code : {
             set(CURLOPT_URL, url.c_str()),
             set(CURLOPT_ERRORBUFFER, error_buffer),
             set(CURLOPT_NOSIGNAL, 1L),
             set(CURLOPT_PROTOCOLS_STR, "https"),
             set(CURLOPT_REDIR_PROTOCOLS_STR, "https"),
             set(CURLOPT_FOLLOWLOCATION, 1L),
             set(CURLOPT_MAXREDIRS, 10L),
             set(CURLOPT_SSLVERSION, tls_minimum | tls_maximum),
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
    const long time_limit_ms = download ? download_time_limit_ms(sink.file_limit) : feed_timeout_ms;
    set(CURLOPT_TIMEOUT_MS, time_limit_ms);
    if (download) {
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, stalled_download_seconds);
    }
    const auto started = std::chrono::steady_clock::now();
    const CURLcode result = curl_easy_perform(curl);
    if (library().stopping.load())
        return std::string("stopped");
    if (sink.over_limit)
        return download ? std::string("the update is longer than the feed says")
                        : std::string("the update feed is too large");
    if (result == CURLE_OPERATION_TIMEDOUT && download) {
        // libcurl ends both a stalled and a too-long transfer with the same code; the time taken tells
        // which rule ended it. A connection or name look-up that timed out before the transfer began
        // is neither.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        curl_off_t began_us = 0;
        const bool transferring =
            curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &began_us) == CURLE_OK && began_us > 0;
        if (elapsed.count() >= time_limit_ms)
            return "the update download did not finish within its time limit of " +
                   std::to_string((time_limit_ms + 999) / 1000) + " s";
        if (transferring && elapsed >= std::chrono::seconds(stalled_download_seconds))
            return "the update download stalled: less than one byte a second arrived for " +
                   std::to_string(stalled_download_seconds) + " s";
    }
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

// Starts the installer with the feed's arguments.
std::optional<std::string> start_installer(const std::filesystem::path& file, const std::string& arguments) {
    if (auto started = platform::start_update_installer(file, arguments); !started)
        return "the installer cannot be started: " + started.error();
    return std::nullopt;
}

// Downloads the release into the folder and checks it; the held file when its bytes are the release.
std::expected<platform::HeldFile, std::string> download_and_verify(const FeedRelease& release,
                                                                   const PublicKey& key,
                                                                   const std::filesystem::path& file,
                                                                   const std::string& user_agent) {
    platform::OutputFile output;
    if (auto error = output.create(file))
        return std::unexpected("the download cannot be written: " + platform::system_error_text(error));
    Sink sink;
    sink.file = &output;
    sink.file_limit = release.length;
    auto failed = fetch(release.url, user_agent, sink);
    if (auto error = output.close(); error && !failed)
        failed = "the download cannot be written: " + platform::system_error_text(error);
    if (failed)
        return std::unexpected(*failed);
    if (auto runnable = platform::make_runnable(file); !runnable)
        return std::unexpected("the download cannot be made runnable: " + runnable.error());
    // From here on the file stays open: what is checked is what the installer is started from.
    auto held = platform::HeldFile::open(file);
    if (!held)
        return std::unexpected("the downloaded update cannot be read: " + held.error());
    if (auto verified = verify_update(held->bytes(), release.length, release.signature, key); !verified)
        return std::unexpected(verified.error());
    return std::move(*held);
}

// Downloads, checks and starts the release; an error text when it cannot, with nothing started.
std::optional<std::string> install(const FeedRelease& release, const Configuration& configuration,
                                   const Callbacks& callbacks, const std::string& user_agent) {
    if (!configuration.public_key)
        return std::string("no valid public key is set, so no update can be checked");
    if (release.length > max_update_bytes)
        return "the update feed declares " + std::to_string(release.length) +
               " bytes for the update, more than the " + std::to_string(max_update_bytes) +
               " bytes an update may have";
    auto folder = platform::create_update_folder();
    if (!folder)
        return "no private folder for the download: " + folder.error();
    const std::filesystem::path file = *folder / platform::path_from_utf8(installer_file_name(release.url));
    auto verified = download_and_verify(release, *configuration.public_key, file, user_agent);
    if (!verified) {
        platform::remove_update_folder(*folder);
        return verified.error();
    }
    std::optional<platform::HeldFile> held(std::move(*verified));
    // Ask until the application may close; the page may be busy for a while.
    while (callbacks.can_shutdown && !library().stopping.load() && callbacks.can_shutdown() != 1) {
        if (!pause_unless_stopping(can_shutdown_retry))
            break;
    }
    auto not_started = library().stopping.load() ? std::optional<std::string>("stopped")
                                                 : start_installer(file, release.installer_arguments);
    // Let go of the file only once the installer has been started from it (or will not be).
    held.reset();
    if (not_started) {
        platform::remove_update_folder(*folder);
        return not_started;
    }
    // The folder of a started installer goes at the next start.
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
    if (auto failed = fetch(configuration.appcast_url, user_agent, sink))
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
    // Before any check: what earlier runs downloaded is no longer needed.
    platform::remove_leftover_update_folders();
    while (true) {
        std::unique_lock guard(lib.lock);
        lib.wake.wait(guard, [&] {
            return lib.stopping.load() || lib.generation != generation || lib.pending.has_value();
        });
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

// The exported functions, as the library's header declares them.
void win_sparkle_set_appcast_url(const char* url) {
    configure(&Configuration::appcast_url, std::string(url ? url : ""));
}

// The key is read with OpenSSL, which starts here with this library's settings, before its first use.
int win_sparkle_set_eddsa_public_key(const char* key) {
    if (!tavlo::tls::init_tls_library())
        return 0;
    auto parsed = key ? parse_public_key(key) : std::nullopt;
    configure(&Configuration::public_key, parsed);
    return parsed ? 1 : 0;
}

void win_sparkle_set_app_details(const char16_t* company, const char16_t* app, const char16_t* version) {
    std::lock_guard guard(library().lock);
    library().configuration.company_name = utf8(company);
    library().configuration.app_name = utf8(app);
    library().configuration.app_version = utf8(version);
}

void win_sparkle_set_app_build_version(const char16_t* version) {
    configure(&Configuration::build_version, utf8(version));
}

void win_sparkle_set_update_check_interval(int seconds) {
    configure(&Configuration::check_interval_seconds, seconds);
}

// Kept only: the application runs its own schedule and turns the library's off.
void win_sparkle_set_automatic_check_for_updates(int state) {
    configure(&Configuration::automatic_checks, state);
}

void win_sparkle_set_can_shutdown_callback(CanShutdownCallback callback) {
    register_callback(&Callbacks::can_shutdown, callback);
}

#define TAVLO_REGISTRATION(name)                                                                             \
    void win_sparkle_set_##name##_callback(PlainCallback callback) {                                         \
        register_callback(&Callbacks::name, callback);                                                       \
    }

TAVLO_REGISTRATION(shutdown_request)
TAVLO_REGISTRATION(error)
TAVLO_REGISTRATION(did_find_update)
TAVLO_REGISTRATION(did_not_find_update)
TAVLO_REGISTRATION(update_cancelled)
TAVLO_REGISTRATION(update_dismissed)

void win_sparkle_init() {
    // This library links its own copy of OpenSSL, which starts before libcurl's first use of it.
    if (!tavlo::tls::init_tls_library()) {
        report("the cryptography library cannot start");
        return;
    }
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

void win_sparkle_cleanup() {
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

void win_sparkle_check_update_with_ui() {
    start_check(CheckKind::WithUi);
}

void win_sparkle_check_update_with_ui_and_install() {
    start_check(CheckKind::WithUiAndInstall);
}

void win_sparkle_check_update_without_ui() {
    start_check(CheckKind::WithoutUi);
}
