// Tests of the credential sync over a scripted service: which requests are made, what the files hold
// afterwards, the lock around the Personal Transfer file and the two branches running side by side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fmt/format.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "credentials/credential_sync.hpp"
#include "credentials/transfer_credential.hpp"
#include "unit/credentials/data_root_fixture.hpp"
#include "json/exact_value.hpp"

using namespace tavlo::credentials;
using tavlo::Result;

namespace {

// Runs the credential sync against a service made of two callbacks and judges it by the number of
// requests and by the files left behind. For each of the two credentials a run keeps a usable
// file, or asks the service and replaces the file with a good answer. The two branches run at the
// same time and share one lock with overlapping runs. Failures leave the earlier file in place,
// and sync_archive_credentials() passes none of them on. Tests that need the error text call the
// transfer branch directly.
constexpr const char* device = "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f";
// The bodies are compared as dumped text, so the order of the keys counts: deviceId, product,
// schema.
constexpr const char* expected_body =
    R"({"deviceId":"6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f","product":"velsa.talvek","schema":1})";
// The token t1 differs from the t2 of the service's answer, so the content of the file shows
// whether it was replaced.
constexpr const char* current_transfer =
    R"({"deviceId":"6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f","product":"velsa.talvek","schema":1,"token":"t1"})";
// What the scripted service answers for the transfer credential, written back with sorted keys.
constexpr const char* transfer_answer =
    R"({"token":"t2","schema":1,"product":"velsa.talvek","deviceId":"6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f"})";
constexpr const char* transfer_stored =
    R"({"deviceId":"6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f","product":"velsa.talvek","schema":1,"token":"t2"})";

// Tests change the scripted answers and hooks before a run. The callbacks of service() hold a
// pointer to the fixture and look the script up at each request, so a change applies to the next
// run, and a service must not outlive the test.
class CredentialSync : public CredentialDataRoot {
protected:
    // A service that counts its requests, checks their bodies and answers as scripted.
    CredentialService service() {
        return CredentialService{
            [this](const tavlo::json::OrderedJson& body) -> Result<ArchiveCredential> {
                ++m_archive_requests;
                EXPECT_EQ(body.dump(), expected_body);
                // The hook runs after the request is counted and before it is answered, so a test
                // can hold a request open for as long as it needs.
                if (m_before_archive_answer)
                    m_before_archive_answer();
                return m_archive_answer();
            },
            [this](const tavlo::json::OrderedJson& body) -> Result<tavlo::json::ExactValue> {
                ++m_transfer_requests;
                EXPECT_EQ(body.dump(), expected_body);
                if (m_before_transfer_answer)
                    m_before_transfer_answer();
                return m_transfer_answer();
            },
        };
    }

    void sync(std::string_view product = "velsa.talvek") {
        // The branches have finished when this call returns, and the tests rely on that when they
        // read files and counters right after it.
        sync_archive_credentials(m_lock, service(), product, device);
    }

    [[nodiscard]] std::filesystem::path archive_file() const {
        return credentials_dir() / "velsa.talvek.json";
    }
    [[nodiscard]] std::filesystem::path transfer_file() const {
        return credentials_dir() / "velsa.talvek.transfer.json";
    }

    // One lock serves all runs of a test, as overlapping runs must meet at the same one. An empty
    // queue at the end shows that no run left it taken or waited for.
    tavlo::command::FifoLock m_lock;
    // The counters are atomic because the branches, and in one test two whole runs, count at the
    // same time.
    std::atomic<int> m_archive_requests = 0;
    std::atomic<int> m_transfer_requests = 0;
    std::function<Result<ArchiveCredential>()> m_archive_answer = [] {
        return read_archive_credential(valid_archive_json);
    };
    std::function<Result<tavlo::json::ExactValue>()> m_transfer_answer = [] {
        return tavlo::json::parse_exact_value(transfer_answer);
    };
    // An unset hook is skipped, so the request is answered at once.
    std::function<void()> m_before_archive_answer;
    std::function<void()> m_before_transfer_answer;
};

} // namespace

TEST_F(CredentialSync, OtherProductsMakeNoRequestAndWriteNothing) {
    sync("velsa.virdona");
    EXPECT_EQ(m_archive_requests, 0);
    EXPECT_EQ(m_transfer_requests, 0);
    // Nothing was written, and the data root itself was not created either.
    EXPECT_FALSE(std::filesystem::exists(data_root()));
}

TEST_F(CredentialSync, FirstRunFetchesAndStoresBoth) {
    sync();
    EXPECT_EQ(m_archive_requests, 1);
    EXPECT_EQ(m_transfer_requests, 1);
    EXPECT_EQ(read(archive_file()), valid_archive_json);
    EXPECT_EQ(read(transfer_file()), transfer_stored);
    // The next run finds both current and stays off the network.
    sync();
    // The counts still stand at one after the second run, so both files written by the first run
    // were accepted as they are.
    EXPECT_EQ(m_archive_requests, 1);
    EXPECT_EQ(m_transfer_requests, 1);
}

TEST_F(CredentialSync, ArchiveBackupFileIsReplacedOnlyWhenNotValid) {
    std::string padded(valid_archive_json);
    padded.append(2048 - padded.size(), ' ');
    struct Case {
        const char* what;
        std::string stored;
        int requests;
    };
    const Case cases[] = {
        {"valid at 2048 bytes", padded, 0},
        {"2049 bytes", padded + " ", 1},
        {"damaged", "{\"schema\":1", 1},
    };
    for (const auto& [what, stored, requests] : cases) {
        write(archive_file(), stored);
        // A current transfer file keeps the other branch from making requests, so the counts below
        // concern the Archive Backup alone.
        write(transfer_file(), current_transfer);
        m_archive_requests = 0;
        sync();
        EXPECT_EQ(m_archive_requests, requests) << what;
        // Without a request the stored bytes stay as they are, padding included; after one the
        // file holds the compact record of the answer.
        EXPECT_EQ(read(archive_file()), requests == 0 ? stored : std::string(valid_archive_json)) << what;
        EXPECT_EQ(m_transfer_requests, 0) << what;
    }
}

TEST_F(CredentialSync, ArchiveBackupFailuresLeaveTheEarlierFile) {
    std::string other_product(valid_archive_json);
    // Both names have 12 characters, so the answer still reads as a well-formed record and fails
    // only for the product it names.
    other_product.replace(other_product.find("velsa.talvek"), 12, "velsa.virdon");
    const std::function<Result<ArchiveCredential>()> answers[] = {
        [] { return Result<ArchiveCredential>(tavlo::failure("service_error: failed")); },
        [&] { return read_archive_credential(other_product); },
        [] {
            auto credential = read_archive_credential(valid_archive_json);
            // This record never passes through the reader with the wrong key generation; the
            // refusal has to come from the validation before the write.
            credential->key_id = "velsa-archive-backup-2026-0x";
            return credential;
        },
    };
    write(archive_file(), "earlier");
    write(transfer_file(), current_transfer);
    for (const auto& answer : answers) {
        m_archive_answer = answer;
        sync();
        EXPECT_EQ(read(archive_file()), "earlier");
    }
    // The file "earlier" is never valid, so each of the three runs asks once. A failure is not
    // remembered and does not stop the next run from trying again.
    EXPECT_EQ(m_archive_requests, 3);
}

TEST_F(CredentialSync, PersonalTransferFileIsRenewedWhenUnreadableOrNotCurrent) {
    std::string padded(current_transfer);
    // The content is current but one byte over the limit, so the file counts as unreadable and is
    // renewed.
    padded.append(2049 - padded.size(), ' ');
    struct Case {
        const char* what;
        // No value stands for a file that does not exist, as opposed to one with unusable content.
        std::optional<std::string> stored;
        int requests;
    };
    const Case cases[] = {
        {"current", std::string(current_transfer), 0},
        {"absent", std::nullopt, 1},
        {"current but 2049 bytes", padded, 1},
        {"not JSON", std::string("{token"), 1},
        {"issued for another device",
         std::string(
             R"({"deviceId":"00000000-0000-4000-8000-000000000000","product":"velsa.talvek","schema":1})"),
         1},
    };
    write(archive_file(), valid_archive_json);
    for (const auto& [what, stored, requests] : cases) {
        // Removing the file of the case before makes the absent case truly absent.
        std::filesystem::remove(transfer_file());
        if (stored)
            write(transfer_file(), *stored);
        m_transfer_requests = 0;
        sync();
        EXPECT_EQ(m_transfer_requests, requests) << what;
        EXPECT_EQ(read(transfer_file()), requests == 0 ? *stored : std::string(transfer_stored)) << what;
        EXPECT_EQ(m_archive_requests, 0) << what;
    }
}

TEST_F(CredentialSync, PersonalTransferFailures) {
    write(archive_file(), valid_archive_json);
    // A failed renewal keeps the file it was to replace: the plug-in is never left with none.
    const std::string other_device =
        R"({"deviceId":"00000000-0000-4000-8000-000000000000","product":"velsa.talvek","token":"old"})";
    // The two files need renewal for different reasons: the first is not JSON at all, the second
    // can be read but names another device.
    for (const std::string& stale : {std::string("stale"), other_device}) {
        write(transfer_file(), stale);
        m_transfer_answer = [] {
            return Result<tavlo::json::ExactValue>(tavlo::failure("service_error: failed"));
        };
        // The branch is called directly because the full sync drops its error.
        EXPECT_EQ(run_personal_transfer_branch(m_lock, service(), "velsa.talvek", device).error(),
                  "service_error: failed");
        EXPECT_EQ(read(transfer_file()), stale);
    }

    // A file that cannot be replaced (here a folder in its place) is left as it is.
    std::filesystem::remove(transfer_file());
    std::filesystem::create_directories(transfer_file());
    m_transfer_answer = [] { return tavlo::json::parse_exact_value(transfer_answer); };
    // A folder cannot be read as a credential, so the service is asked and answers well; the
    // failure comes from the write that follows.
    auto refused = run_personal_transfer_branch(m_lock, service(), "velsa.talvek", device);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Could not ")) << refused.error();
    EXPECT_TRUE(std::filesystem::is_directory(transfer_file()));
    // A failed write must give the lock back, or the next run would wait for it forever.
    EXPECT_EQ(m_lock.queued(), 0u);

    ::unsetenv("LOCALAPPDATA");
    EXPECT_EQ(run_personal_transfer_branch(m_lock, service(), "velsa.talvek", device).error(),
              "The local application data directory is unavailable.");
}

TEST_F(CredentialSync, BranchesRunSideBySide) {
    // The Archive Backup request waits until the Personal Transfer request is under way too; run one
    // after the other, the wait would time out.
    std::mutex mutex;
    std::condition_variable changed;
    bool transfer_started = false;
    bool overlapped = false;
    m_before_transfer_answer = [&] {
        std::lock_guard hold(mutex);
        transfer_started = true;
        changed.notify_all();
    };
    m_before_archive_answer = [&] {
        std::unique_lock hold(mutex);
        // Waiting releases the mutex, so the other branch can set the flag. The condition is
        // tested before the first wait as well, so nothing is missed if the transfer request came
        // first.
        overlapped = changed.wait_for(hold, std::chrono::seconds(20), [&] { return transfer_started; });
    };
    sync();
    // The flag is false only if the 20 seconds ran out, which means that the second request did
    // not start while the first was open.
    EXPECT_TRUE(overlapped);
    EXPECT_EQ(read(archive_file()), valid_archive_json);
    EXPECT_EQ(read(transfer_file()), transfer_stored);
}

TEST_F(CredentialSync, OverlappingRunsBothRenewWithoutHoldingTheLockOnTheNetwork) {
    write(archive_file(), valid_archive_json);
    std::mutex mutex;
    std::condition_variable changed;
    int in_flight = 0;
    bool both_in_flight = false;
    m_before_transfer_answer = [&] {
        std::unique_lock hold(mutex);
        ++in_flight;
        changed.notify_all();
        // Each run stays inside its request until the other has arrived too. If the lock were held
        // during the request, the second run could not get this far and the count would stay at 1
        // until the time is up.
        bool met = changed.wait_for(hold, std::chrono::seconds(20), [&] { return in_flight == 2; });
        // The count is never lowered, so the run that arrives second finds it at 2 at once and the
        // first one sees it on waking.
        both_in_flight = both_in_flight || met;
    };
    std::atomic<int> answer_number = 0;
    m_transfer_answer = [&] {
        // Doubled braces stand for single ones in the format, so the first answer is {"answer":1}
        // and the second {"answer":2}.
        return tavlo::json::parse_exact_value(fmt::format(R"({{"answer":{}}})", ++answer_number));
    };
    std::thread other([&] { sync(); });
    sync();
    other.join();
    EXPECT_TRUE(both_in_flight);
    // Both runs judged the file before either had stored an answer, so both ask. The later one
    // does not drop its request because of the other.
    EXPECT_EQ(m_transfer_requests, 2);
    std::string stored = read(transfer_file());
    // Which run writes last is not fixed. The file must hold one whole answer, not a mixture of
    // the two.
    EXPECT_TRUE(stored == R"({"answer":1})" || stored == R"({"answer":2})") << stored;
    EXPECT_EQ(m_lock.queued(), 0u);
}

TEST_F(CredentialSync, FailuresAreNeitherReturnedNorPrinted) {
    // The first round throws and the second returns errors, since a service can fail in both ways
    // and neither may leave the sync.
    m_archive_answer = []() -> Result<ArchiveCredential> { throw std::runtime_error("archive"); };
    m_transfer_answer = []() -> Result<tavlo::json::ExactValue> { throw std::runtime_error("transfer"); };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    sync();
    m_archive_answer = [] { return Result<ArchiveCredential>(tavlo::failure("rate_limited: wait")); };
    m_transfer_answer = [] { return Result<tavlo::json::ExactValue>(tavlo::failure("rate_limited: wait")); };
    sync();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // One request in each round: without a stored file the second run asks again in spite of the
    // failure before it.
    EXPECT_EQ(m_archive_requests, 2);
    EXPECT_EQ(m_transfer_requests, 2);
    EXPECT_FALSE(std::filesystem::exists(archive_file()));
    EXPECT_FALSE(std::filesystem::exists(transfer_file()));
    EXPECT_EQ(m_lock.queued(), 0u);
}
