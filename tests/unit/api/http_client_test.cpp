// The service client against the stand-in web service over loopback HTTPS.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

#include "api/download_authorisation.hpp"
#include "api/service_request.hpp"
#include "unit/api/standin_process.hpp"
#include "json/value.hpp"

namespace tavlo::api {
namespace {

using namespace std::chrono_literals;
using testing::StandinProcess;

// Drives the HTTP client against a separate service process that can be told to misbehave. A test
// plants a fault for a method and path, sends a request through api_get, authorise_download or
// stream, then checks the answer, the failure and often what the service recorded. Whole answers
// fail with one of these three prefixes, by stage: no usable head arrived, the body broke off or
// grew too long, or a complete body did not decode. Streams report a StreamFailure kind instead.
// The process is shared by the tests of a suite, so each test starts by clearing it.
const std::string not_reached = "The Velsa service could not be reached: ";
const std::string incomplete = "Velsa Audio returned an incomplete response: ";
const std::string invalid = "Velsa Audio returned an invalid response: ";

// Leaves out "schema": authorise_download adds it, as the exact body expected in the header test
// shows.
nlohmann::json authorise_body(std::string_view product = "velsa.talvek") {
    return {{"deviceId", "0b7c63a2-4f0e-4d55-9d2b-6c1f8e4e7a10"},
            {"platform", "windows-x64"},
            {"product", product}};
}

// The decoder passed here is what makes a bad body fail with the invalid prefix, so an empty 200
// is a failure for this helper.
Result<nlohmann::json> get_json(HttpClient& client, std::string_view path) {
    return api_get(client, path, [](std::string_view body) { return json::parse_value(body); });
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is copied into a string before setenv, because the pointer from getenv may no
    // longer hold once the variable changes. The name is kept as a bare pointer and must outlive
    // the object; the callers pass literals.
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            // A variable that did not exist before is removed, since an empty value is not the
            // same as an unset one to code that reads it.
            unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Starts one service process per test suite rather than per test. InstallerStreamTest inherits the
// static set-up, so it gets a process of its own in the same pointer after this suite has released
// it.
class ServiceClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_service = std::make_unique<StandinProcess>(); }
    static void TearDownTestSuite() { s_service.reset(); }
    // Several tests count recorded requests from zero, such as the 2 in the header test and the 60
    // in the thread test, so leftovers of the previous test must go first.
    void SetUp() override { service().clear(); }

    static StandinProcess& service() { return *s_service; }

    static inline std::unique_ptr<StandinProcess> s_service;
};

TEST_F(ServiceClientTest, RequestsCarryTheClientHeadersAndSortedBodies) {
    auto client = service().client();
    // The cookie is not kept: the next request carries none (the service records it as a problem).
    service().fault("GET", "/v1/catalog", {{"headers", {{"Set-Cookie", "session=1; Path=/"}}}, {"times", 1}});
    auto catalogue = get_json(*client, "/catalog");
    // GoogleTest evaluates what follows << only when the check fails, so error() is not touched on
    // a result that holds a value. The same pattern is used throughout.
    ASSERT_TRUE(catalogue.has_value()) << catalogue.error();
    EXPECT_EQ((*catalogue)["products"].size(), 5u);

    // OrderedJson keeps insertion order, and the keys go in as product, platform, deviceId. The
    // body recorded below must have them sorted, which shows that the client does the ordering and
    // not the JSON type.
    json::OrderedJson unsorted;
    unsorted["product"] = "velsa.talvek";
    unsorted["platform"] = "windows-x64";
    unsorted["deviceId"] = "0b7c63a2-4f0e-4d55-9d2b-6c1f8e4e7a10";
    auto granted = authorise_download(*client, "/downloads/authorise", unsorted);
    ASSERT_TRUE(granted.has_value()) << granted.error();
    EXPECT_EQ(granted->download_path, "/downloads/velsa.talvek/1.5.0/Talvek_1.5.0_Windows.exe");
    EXPECT_EQ(granted->token.size(), 48u);

    auto recorded = service().requests();
    ASSERT_EQ(recorded.size(), 2u);
    for (const auto& request : recorded) {
        EXPECT_TRUE(request["problems"].empty()) << request.dump();
        EXPECT_EQ(request["headers"]["user-agent"], "Velsa Tavlo/" TAVLO_VERSION);
        EXPECT_EQ(request["headers"]["accept"], "*/*");
        EXPECT_FALSE(request["headers"].contains("authorization"));
        EXPECT_FALSE(request["headers"].contains("accept-encoding"));
    }
    // The first request is a GET without a body, so it must not announce a content type; the POST
    // after it must.
    EXPECT_FALSE(recorded[0]["headers"].contains("content-type"));
    EXPECT_EQ(recorded[1]["headers"]["content-type"], "application/json");
    EXPECT_EQ(recorded[1]["body"],
              R"({"deviceId":"0b7c63a2-4f0e-4d55-9d2b-6c1f8e4e7a10","platform":"windows-x64",)"
              R"("product":"velsa.talvek","schema":1})");
    // The second request went over the connection of the first.
    EXPECT_EQ(recorded[0]["connection"], recorded[1]["connection"]);
}

struct AnswerCase {
    const char* name;
    nlohmann::json fault;
    // The whole failure text, or the prefix of it when `prefix_only`; empty: the answer decodes.
    std::string expected;
    // Set where the text ends in a detail from a lower layer, whose exact wording the test does
    // not pin down.
    bool prefix_only = false;
};

TEST_F(ServiceClientTest, AnswersMapToTheirTexts) {
    const std::string envelope = R"({"error":{"code":"x","message":"y"}})";
    // The status is weighed before the body: the same envelope gives "x: y" under 500 but the rate
    // limit text under 429. An extra key in the envelope is tolerated, while a missing message
    // falls back to the general service text. Any 2xx goes on to the decoder, which is why an
    // empty 204 counts as invalid and a 201 with "[1]" decodes.
    const AnswerCase cases[] = {
        {"429 with envelope", {{"status", 429}, {"body", envelope}}, std::string(rate_limited_text)},
        {"500 with envelope", {{"status", 500}, {"body", envelope}}, "x: y"},
        {"403 with extra key",
         {{"status", 403}, {"error", {{"code", "c"}, {"message", "m"}, {"more", 1}}}},
         "c: m"},
        {"404 empty", {{"status", 404}, {"body", ""}}, std::string(service_error_text)},
        {"503 html", {{"status", 503}, {"body", "<html>busy</html>"}}, std::string(service_error_text)},
        {"500 without message",
         {{"status", 500}, {"error", {{"code", "c"}}}},
         std::string(service_error_text)},
        {"302 without location", {{"status", 302}, {"body", ""}}, std::string(service_error_text)},
        {"200 empty", {{"status", 200}, {"body", ""}}, invalid, true},
        {"200 trailing line break", {{"status", 200}, {"body", "{\"a\":1}\r\n"}}, ""},
        {"200 second value", {{"status", 200}, {"body", "{\"a\":1}{}"}}, invalid, true},
        {"201", {{"status", 201}, {"body", "[1]"}}, ""},
        {"204 without body", {{"status", 204}, {"body", ""}}, invalid, true},
        {"garbage instead of HTTP", {{"raw", "NOT HTTP AT ALL\r\n\r\n"}}, not_reached, true},
        {"dropped connection", {{"drop", true}}, not_reached, true},
        {"truncated body", {{"truncate", 10}}, incomplete, true},
        {"declared length too long", {{"content_length", 100000}}, incomplete, true},
        {"truncated chunked body", {{"chunked", true}, {"truncate", 100}}, incomplete, true},
    };
    auto client = service().client();
    // All cases share one client, so each also shows that the client recovers from the one before,
    // dropped and garbled connections included. The faults have no "times", so each must take over
    // from the previous one on the same path.
    for (const auto& c : cases) {
        service().fault("GET", "/v1/catalog", c.fault);
        auto answer = get_json(*client, "/catalog");
        if (c.expected.empty()) {
            EXPECT_TRUE(answer.has_value()) << c.name << ": " << answer.error();
        } else if (answer.has_value()) {
            ADD_FAILURE() << c.name << ": decoded";
        } else if (c.prefix_only) {
            // The size comparison demands some detail after the prefix; the bare prefix would not
            // pass.
            EXPECT_TRUE(answer.error().starts_with(c.expected) && answer.error().size() > c.expected.size())
                << c.name << ": " << answer.error();
        } else {
            EXPECT_EQ(answer.error(), c.expected) << c.name;
        }
    }
    // A 403 of the authorisation passes the envelope's text on unchanged.
    service().fault("POST", "/v1/downloads/authorise",
                    {{"status", 403}, {"error", {{"code", "no"}, {"message", "M."}}}});
    auto refused = authorise_download(*client, "/downloads/authorise", authorise_body());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "no: M.");
}

TEST_F(ServiceClientTest, FollowsRedirectsUpToTen) {
    auto client = service().client();
    service().fault("GET", "/v1/moved",
                    {{"status", 302}, {"headers", {{"Location", "/v1/catalog"}}}, {"body", ""}});
    auto moved = get_json(*client, "/moved");
    ASSERT_TRUE(moved.has_value()) << moved.error();
    EXPECT_EQ((*moved)["schema"], 1);

    service().fault("GET", "/v1/loop",
                    {{"status", 307}, {"headers", {{"Location", "/v1/loop"}}}, {"body", ""}});
    auto loop = get_json(*client, "/loop");
    ASSERT_FALSE(loop.has_value());
    EXPECT_TRUE(loop.error().starts_with(not_reached)) << loop.error();
    // Eleven is the first request plus ten followed redirects; the redirect in the eleventh answer
    // is no longer followed.
    EXPECT_EQ(service().requests("/v1/loop").size(), 11u);
}

TEST_F(ServiceClientTest, WholeRequestTimeOutCoversHeadAndBody) {
    // The second argument is the limit for the whole request. The 1.5 s wait for the head further
    // down is shorter than the 2 s and longer than the 1 s, so only the latter can end it.
    auto client = service().client(2s, 1s);
    // The head comes at once, the body trickles: the deadline strikes while the body is arriving.
    service().fault("GET", "/v1/catalog", {{"chunk", 16}, {"body_delay", 0.3}, {"times", 1}});
    auto slow_body = api_get(*client, "/catalog");
    ASSERT_FALSE(slow_body.has_value());
    EXPECT_TRUE(slow_body.error().starts_with(incomplete)) << slow_body.error();

    // The same deadline now passes before any head has come, so the text changes from incomplete
    // to not reached.
    service().fault("GET", "/v1/catalog", {{"delay", 1.5}, {"times", 1}});
    auto slow_head = api_get(*client, "/catalog");
    ASSERT_FALSE(slow_head.has_value());
    EXPECT_TRUE(slow_head.error().starts_with(not_reached)) << slow_head.error();
}

TEST_F(ServiceClientTest, WholeBodiesEndAtTheirBound) {
    // A short deadline keeps a client without the bound from collecting gigabytes before it gives up.
    auto client = service().client(10s, 5s);
    const std::string too_long = incomplete + "the answer is longer than 16 MiB";
    // The last two cases sit on either side of the bound. One byte above max_answer_body_bytes is
    // refused, while exactly that many are read in full and then, not being an error envelope,
    // give the general text for a 500.
    const std::pair<nlohmann::json, std::string> cases[] = {
        {{{"endless", true}}, too_long},
        {{{"status", 500}, {"body", ""}, {"endless", true}}, too_long},
        // Declared beyond the bound: refused at the head, before the body arrives.
        {{{"status", 500}, {"body", ""}, {"content_length", max_answer_body_bytes + 1}}, too_long},
        {{{"status", 500}, {"body", ""}, {"extra", max_answer_body_bytes + 1}, {"chunked", true}}, too_long},
        {{{"status", 500}, {"body", ""}, {"extra", max_answer_body_bytes}, {"chunked", true}},
         std::string(service_error_text)},
    };
    for (const auto& [fault, expected] : cases) {
        // The table is const, so the fault is copied to add "times". Limiting it to one request
        // leaves the path undisturbed for the plain request after the loop.
        auto spec = fault;
        spec["times"] = 1;
        service().fault("GET", "/v1/catalog", spec);
        auto answer = api_get(*client, "/catalog");
        ASSERT_FALSE(answer.has_value()) << fault.dump();
        EXPECT_EQ(answer.error(), expected) << fault.dump();
    }
    // The client goes on serving after each of them.
    EXPECT_TRUE(api_get(*client, "/catalog").has_value());
}

TEST_F(ServiceClientTest, ConnectionNeverAcceptedIsNotReached) {
    int port = service().control({{"op", "silent_port"}}).get<int>();
    ClientConfig config;
    config.base_url = "https://127.0.0.1:" + std::to_string(port) + "/v1";
    config.extra_ca_file = service().ca_file();
    config.connect_timeout = 500ms;
    config.whole_request_timeout = 5s;
    auto client = create_http_client(config);
    ASSERT_TRUE(client.has_value()) << client.error();
    // The first star takes the client pointer out of the result, the second reaches the client
    // itself.
    auto answer = api_get(**client, "/catalog");
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().starts_with(not_reached)) << answer.error();
}

TEST_F(ServiceClientTest, RefusesServersItCannotTrust) {
    // Without the test CA only the built-in roots count; the system's OpenSSL defaults are never read.
    {
        // OpenSSL's default lookup reads SSL_CERT_FILE, so a client that used those defaults would
        // find the test CA here and connect. The failure expected below therefore proves that the
        // variable has no effect.
        ScopedEnv file("SSL_CERT_FILE", service().ca_file());
        ClientConfig config;
        config.base_url = service().base_url();
        auto client = create_http_client(config);
        ASSERT_TRUE(client.has_value()) << client.error();
        auto untrusted = api_get(**client, "/catalog");
        ASSERT_FALSE(untrusted.has_value());
        EXPECT_TRUE(untrusted.error().starts_with(not_reached)) << untrusted.error();
    }
    // A new client for each certificate forces a new handshake; a connection kept from an earlier
    // one would not look at the changed certificate.
    for (const char* certificate : {"expired", "wrong-host"}) {
        service().control({{"op", "certificate"}, {"name", certificate}});
        auto answer = api_get(*service().client(), "/catalog");
        ASSERT_FALSE(answer.has_value()) << certificate;
        EXPECT_TRUE(answer.error().starts_with(not_reached)) << certificate << ": " << answer.error();
    }
    // The handshake fails before anything is sent, so not even a request line may have reached the
    // service.
    EXPECT_TRUE(service().requests().empty());
}

TEST_F(ServiceClientTest, BadExtraRootFailsCreation) {
    ClientConfig config;
    config.base_url = service().base_url();
    // This is a text file where a CA file belongs. The error has to come from creating the client,
    // not from its first request.
    config.extra_ca_file = std::string(TAVLO_SOURCE_DIR) + "/README.md";
    auto client = create_http_client(config);
    ASSERT_FALSE(client.has_value());
    EXPECT_TRUE(client.error().starts_with("Could not initialise secure networking: ")) << client.error();
}

TEST_F(ServiceClientTest, ProxiesComeFromTheEnvironment) {
    auto proxy_port = service().control({{"op", "proxy"}}).get<int>();
    std::string proxy = "http://127.0.0.1:" + std::to_string(proxy_port);
    std::string target = service().base_url().substr(std::string("https://").size());
    target = target.substr(0, target.find('/'));
    {
        ScopedEnv https_proxy("HTTPS_PROXY", proxy);
        auto through_proxy = api_get(*service().client(), "/catalog");
        ASSERT_TRUE(through_proxy.has_value()) << through_proxy.error();
        // A streamed answer's head is the service's, not the proxy's answer to CONNECT.
        std::vector<long> heads;
        auto streamed = service().client()->stream(
            {Method::Get, "/catalog", {}, std::nullopt},
            {[&](const StreamHead& head) { return heads.push_back(head.status), true; },
             [](std::string_view) { return true; }});
        ASSERT_TRUE(streamed.has_value()) << streamed.error().detail;
        // A proxy normally answers CONNECT with 200 as well, so the number of heads is what tells:
        // passing on the proxy's head too would give two entries.
        EXPECT_EQ(heads, std::vector<long>{200});
        ScopedEnv no_proxy("NO_PROXY", "127.0.0.1");
        auto direct = api_get(*service().client(), "/catalog");
        ASSERT_TRUE(direct.has_value()) << direct.error();
    }
    // Two entries stand for the plain request and the stream. The third request ran with NO_PROXY
    // set and must not appear.
    EXPECT_EQ(service().control({{"op", "proxy_log"}}), nlohmann::json::array({target, target}));
}

// What a streamed GET delivered.
struct Streamed {
    // Stays empty when the transfer failed before any head arrived, which tests use to tell that
    // apart from a refusal status.
    std::optional<StreamHead> head;
    std::uint64_t received = 0;
    size_t chunks = 0;
    size_t largest = 0;
};

// The handlers hold a reference to out, so it must outlive the transfer. A chunk is counted before
// the stop check, so a limit of 1 still records the whole first chunk and then ends the transfer.
StreamHandlers collect(Streamed& out, std::optional<std::uint64_t> stop_after = std::nullopt) {
    return {[&out](const StreamHead& head) {
                out.head = head;
                return true;
            },
            [&out, stop_after](std::string_view chunk) {
                out.received += chunk.size();
                ++out.chunks;
                out.largest = std::max(out.largest, chunk.size());
                return !stop_after || out.received < *stop_after;
            }};
}

class InstallerStreamTest : public ServiceClientTest {
protected:
    // Length in bytes of the installer the service sends for the default product.
    static constexpr std::uint64_t size = 6517930;

    // Authorises a download and streams it with the token.
    std::expected<void, StreamError> fetch(HttpClient& client, const StreamHandlers& handlers,
                                           std::optional<std::string> token = std::nullopt) {
        // Each call authorises anew because a token is good for one download, so a fetch normally
        // leaves two recorded requests. A token passed in replaces the granted one, which lets a
        // test send a malformed one.
        auto granted = authorise_download(client, "/downloads/authorise", authorise_body());
        EXPECT_TRUE(granted.has_value()) << granted.error();
        return client.stream({Method::Get, granted->download_path, {}, token.value_or(granted->token)},
                             handlers);
    }
};

TEST_F(InstallerStreamTest, DeliversHeadAndChunksWithTheBearerToken) {
    auto client = service().client();
    Streamed out;
    auto done = fetch(*client, collect(out));
    ASSERT_TRUE(done.has_value()) << done.error().detail;
    ASSERT_TRUE(out.head.has_value());
    EXPECT_EQ(out.head->status, 200);
    EXPECT_EQ(out.head->content_length, size);
    EXPECT_EQ(out.received, size);
    EXPECT_GT(out.chunks, 1u);
    auto download = service().requests().back();
    EXPECT_TRUE(download["problems"].empty()) << download.dump();
    EXPECT_TRUE(download["headers"]["authorization"].get<std::string>().starts_with("Bearer "));

    // The token was good for one download only; the refusal is a status, not a transfer failure.
    Streamed refused;
    // The recorded path starts with "/v1", which the client's base URL already supplies, so 3
    // characters are dropped; the 7 dropped from the header are "Bearer ".
    auto again = client->stream({Method::Get,
                                 download["path"].get<std::string>().substr(3),
                                 {},
                                 download["headers"]["authorization"].get<std::string>().substr(7)},
                                collect(refused));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(refused.head->status, 401);
}

TEST_F(InstallerStreamTest, GathersTheBodyIntoPiecesAndStillShowsASlowOne) {
    auto client = service().client();
    // TLS records hold 16 KiB; the handler gets them gathered into pieces of up to 64 KiB.
    Streamed fast;
    ASSERT_TRUE(fetch(*client, collect(fast)).has_value());
    EXPECT_EQ(fast.received, size);
    EXPECT_LE(fast.largest, 64u * 1024);
    // The limit is 6517930 / 49152 = 132 pieces. Full 64 KiB pieces need 100, while handing over
    // each 16 KiB record would take 398, so the check leaves room for some short pieces but not
    // for ungathered ones.
    EXPECT_LE(fast.chunks, size / (48 * 1024));

    // A body that trickles in is not held back until a piece is full.
    service().fault("GET", "/v1/downloads/*",
                    {{"chunk", 4096}, {"body_delay", 0.25}, {"truncate", 4 * 4096}, {"times", 1}});
    Streamed slow;
    auto broken = fetch(*client, collect(slow));
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind, StreamFailure::Interrupted);
    EXPECT_EQ(slow.received, 4u * 4096);
    // All 16384 bytes fit into a single piece, so a client waiting for a full one would call the
    // handler once. Asking for 3 rather than 4 allows two neighbouring parts to arrive together.
    EXPECT_GE(slow.chunks, 3u);
}

TEST_F(InstallerStreamTest, ReportsDeclaredLengthsAsSent) {
    auto client = service().client();
    const std::pair<nlohmann::json, std::optional<std::uint64_t>> cases[] = {
        {{{"no_length", true}}, std::nullopt},
        {{{"chunked", true}}, std::nullopt},
        {{{"content_length", size - 1}}, size - 1},
    };
    for (const auto& [fault, declared] : cases) {
        auto spec = fault;
        spec["times"] = 1;
        service().fault("GET", "/v1/downloads/*", spec);
        Streamed out;
        auto done = fetch(*client, collect(out));
        ASSERT_TRUE(out.head.has_value()) << fault.dump();
        EXPECT_EQ(out.head->content_length, declared) << fault.dump();
        // Without a declared length the transfer must succeed and bring every byte. For the length
        // that is one too small only the head is checked.
        if (!declared) {
            EXPECT_TRUE(done.has_value()) << fault.dump() << ": " << done.error().detail;
            EXPECT_EQ(out.received, size) << fault.dump();
        }
    }
}

TEST_F(InstallerStreamTest, FailuresSayWhereTheyHappened) {
    auto client = service().client();

    Streamed stopped_at_head;
    // Returning false from the head handler must end the transfer before the body handler is
    // called, hence the zero chunks.
    auto head_stop =
        fetch(*client, {[&](const StreamHead&) { return false; }, collect(stopped_at_head).on_chunk});
    ASSERT_FALSE(head_stop.has_value());
    EXPECT_EQ(head_stop.error().kind, StreamFailure::Stopped);
    EXPECT_EQ(stopped_at_head.chunks, 0u);

    Streamed stopped_in_body;
    auto body_stop = fetch(*client, collect(stopped_in_body, 1));
    ASSERT_FALSE(body_stop.has_value());
    EXPECT_EQ(body_stop.error().kind, StreamFailure::Stopped);
    EXPECT_EQ(stopped_in_body.chunks, 1u);

    // The pattern also covers the authorisation's path, but that is a POST, so a fault on GET
    // leaves it alone.
    service().fault("GET", "/v1/downloads/*", {{"truncate", 100000}, {"times", 1}});
    Streamed truncated;
    auto broken = fetch(*client, collect(truncated));
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind, StreamFailure::Interrupted);
    EXPECT_FALSE(broken.error().detail.empty());
    // The bytes received before the break are all delivered, including the unfilled last piece:
    // 100000 is one piece of 65536 and a rest of 34464.
    EXPECT_EQ(truncated.received, 100000u);

    auto short_client = service().client(2s, 1s);
    service().fault("GET", "/v1/downloads/*", {{"body_delay", 0.4}, {"times", 1}});
    Streamed slow;
    auto timed_out = fetch(*short_client, collect(slow));
    ASSERT_FALSE(timed_out.has_value());
    // The head came in time, so running out of time in the body counts as interrupted and not as
    // not started.
    EXPECT_EQ(timed_out.error().kind, StreamFailure::Interrupted);

    // A token that would end the header line never leaves the program.
    size_t before = service().requests().size();
    Streamed injected;
    auto refused = fetch(*client, collect(injected), "t\r\nX-Injected: 1");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, StreamFailure::NotStarted);
    EXPECT_FALSE(injected.head.has_value());
    EXPECT_EQ(service().requests().size(), before + 1); // only the authorisation

    // Every attempt is dropped: libcurl retries once on a fresh connection when a reused one closes
    // without an answer, which is how an idle keep-alive connection the server gave up looks.
    service().fault("GET", "/v1/downloads/*", {{"drop", true}});
    Streamed dropped;
    auto nothing = fetch(*client, collect(dropped));
    ASSERT_FALSE(nothing.has_value());
    EXPECT_EQ(nothing.error().kind, StreamFailure::NotStarted);
}

TEST_F(InstallerStreamTest, AnExceptionInAHandlerEndsTheTransferInsteadOfLeavingTheClientLibrary) {
    auto client = service().client();
    // Takes any arguments so that it fits both handler types; the return type is spelled out
    // because the body never returns a value to deduce bool from.
    auto throws = [](auto&&...) -> bool { throw std::bad_alloc(); };
    Streamed out;
    const StreamHandlers in_head{throws, collect(out).on_chunk};
    const StreamHandlers in_body{collect(out).on_head, throws};
    // The last case is a body shorter than one piece, handed over only once the transfer has ended.
    const std::pair<const StreamHandlers*, nlohmann::json> cases[] = {
        {&in_head, nullptr}, {&in_body, nullptr}, {&in_body, {{"content_length", 1000}, {"times", 1}}}};
    for (const auto& [handlers, fault] : cases) {
        if (!fault.is_null())
            service().fault("GET", "/v1/downloads/*", fault);
        auto done = fetch(*client, *handlers);
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(done.error().kind, StreamFailure::Interrupted);
        // The exception's own text must come through as the detail, and the kind is Interrupted,
        // which keeps it apart from a handler that asked to stop.
        EXPECT_EQ(done.error().detail, std::bad_alloc().what());
    }
    EXPECT_EQ(out.received, 0u);
    // A streamed body has no bound of its own: the caller stops it when it wants.
    service().fault("GET", "/v1/downloads/*", {{"endless", true}, {"times", 1}});
    Streamed endless;
    auto stopped = fetch(*client, collect(endless, max_answer_body_bytes + 1));
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().kind, StreamFailure::Stopped);
    EXPECT_GT(endless.received, max_answer_body_bytes);
}

TEST_F(ServiceClientTest, OneClientServesManyThreads) {
    auto client = service().client();
    // The threads only count their successes, and the checks run after all of them are joined.
    std::atomic<int> succeeded = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                auto granted =
                    authorise_download(*client, "/downloads/authorise", authorise_body("velsa.gendal"));
                auto catalogue = api_get(*client, "/catalog");
                if (granted && catalogue) {
                    ++succeeded;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Six threads with five rounds each make 30 successes, and two requests per round make 60 on
    // the service's side, so a request sent twice would show up too.
    EXPECT_EQ(succeeded, 30);
    EXPECT_TRUE(service().control({{"op", "requests"}}).size() == 60u);
}

} // namespace
} // namespace tavlo::api
