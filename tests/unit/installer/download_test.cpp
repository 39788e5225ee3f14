// The download steps against a scripted source: events, texts and what is left on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "installer/download.hpp"
#include "operation_fixture.hpp"

using namespace tavlo;
using namespace tavlo::installer;

namespace {

// Runs download_installer_from against ScriptedSource, which answers from its fields and notes
// what it was asked for. The Download fixture gives it the 100 bytes below in four chunks of 25,
// and run() passes a matching catalogue entry unless a test changes a value. Control goes from
// authorise to fetch, which calls on_head once and then on_chunk for each chunk until a handler
// returns false. The tests then compare the returned path or error, the recorded events, and the
// partial and final files.
constexpr std::string_view content = "0123456789012345678901234567890123456789012345678901234567890123456789"
                                     "012345678901234567890123456789";
// The digest of the content above. The two must change together, or the downloads that should
// succeed fail their integrity check.
constexpr std::string_view content_sha256 =
    "9cfe7faff7054298ca87557e15a10262de8d3eee77827417fbdfea1c41b9ec23";
constexpr std::string_view file_name = "Talvek_1.5.0_Windows.exe";

// Plays one scripted answer and records what the download asked for.
struct ScriptedSource final : InstallerSource {
    // The path carries blanks on purpose, so a run with the default grant also covers trimming.
    Result<DownloadGrant> grant = DownloadGrant{"token-1", " /downloads/velsa.talvek/Talvek.exe\n"};
    // Set, it makes fetch fail before any head arrives; break_off instead fails it after the
    // chunks were delivered.
    std::optional<std::string> no_response;
    InstallerResponseHead head{200, std::nullopt};
    std::vector<std::string> chunks;
    std::optional<std::string> break_off;

    // Runs inside authorise, after the stale partial file has been removed and before the new one
    // is created, so a test can change the disk in between.
    std::function<void()> while_authorising;
    std::filesystem::path watched_part;
    // Starts as true, so an expectation of false holds only if authorise really ran and found no
    // file.
    bool part_present_at_authorise = true;
    bool part_present_at_head = false;
    std::string requested_path;
    std::string token;
    json::OrderedJson body;
    size_t chunks_taken = 0;

    Result<DownloadGrant> authorise(const json::OrderedJson& request) override {
        body = request;
        part_present_at_authorise = std::filesystem::exists(watched_part);
        if (while_authorising)
            while_authorising();
        return grant;
    }

    // Keeps the order the download relies on: the head first, then the chunks, then the end or the
    // break-off. A false from either handler ends the transfer at once.
    Status fetch(std::string_view path, std::string_view bearer, const FetchHandlers& handlers) override {
        requested_path = path;
        token = bearer;
        if (no_response)
            return failure(*no_response);
        part_present_at_head = std::filesystem::exists(watched_part);
        // No test expects this text: when a handler stops the transfer, the download must report
        // its own reason instead.
        if (!handlers.on_head(head))
            return failure("stopped by the handler");
        for (std::string chunk : chunks) {
            // Counted before the handler decides, so a refused chunk is included.
            ++chunks_taken;
            if (!handlers.on_chunk(chunk))
                return failure("stopped by the handler");
        }
        if (break_off)
            return failure(*break_off);
        return {};
    }
};

// The last piece may be shorter, since substr stops at the end of the text. A piece of 0 would
// never advance the loop.
std::vector<std::string> split(std::string_view text, size_t piece) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at < text.size(); at += piece)
        pieces.emplace_back(text.substr(at, piece));
    return pieces;
}

// Progress is passed as text so that the exact written form of the number is compared. Nothing is
// escaped, so phase and message must be plain text.
std::string event(std::string_view phase, std::string_view progress, std::string_view message) {
    return "tavlo-operation {\"productId\":\"velsa.talvek\",\"phase\":\"" + std::string(phase) +
           "\",\"progress\":" + std::string(progress) + ",\"message\":\"" + std::string(message) + "\"}";
}

const std::string authorising = event("authorising", "0.03", "Authorising download");
const std::string verifying = event("verifying", "0.76", "Verifying SHA-256");

std::string downloading(std::string_view progress) {
    return event("downloading", progress, "Downloading verified installer");
}

class Download : public TempDataRoot {
protected:
    void SetUp() override {
        // Has to come first, because part() builds on the data root.
        TempDataRoot::SetUp();
        source.watched_part = part();
        source.chunks = split(content, 25);
    }

    [[nodiscard]] std::filesystem::path part() const {
        // The suffix follows the whole file name, and the partial file lies beside the final one,
        // so the last step is a rename within one folder.
        return downloads() / (std::string(file_name) + ".part");
    }
    [[nodiscard]] std::filesystem::path final_file() const { return downloads() / file_name; }

    // The defaults describe an entry that matches the content, so a test names only the value it
    // wants wrong.
    Result<std::filesystem::path> run(std::string_view sha256 = content_sha256,
                                      std::uint64_t size = content.size(),
                                      std::string_view name = file_name) {
        InstallerRequest request{"velsa.talvek", std::string(name), size, std::string(sha256), "device-1"};
        return download_installer_from(source, handle, request);
    }

    // Both pointers share one recorder: handle goes to the code under test, recorder is for
    // reading the events back. Replacing one means replacing the other.
    std::shared_ptr<RecordingHandle> recorder = std::make_shared<RecordingHandle>();
    command::AppHandlePtr handle = recorder;
    ScriptedSource source;
};

} // namespace

TEST_F(Download, StreamsHashesAndRenamesIntoPlace) {
    // Leftovers of earlier runs: the partial file must be gone by the time of authorisation, and
    // the older installer must be replaced.
    write(part(), "stale");
    write(final_file(), "an older installer");
    auto path = run();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, final_file());
    EXPECT_EQ(read(final_file()), content);
    EXPECT_FALSE(std::filesystem::exists(part()));
    EXPECT_FALSE(source.part_present_at_authorise);
    EXPECT_EQ(source.requested_path, "/downloads/velsa.talvek/Talvek.exe");
    EXPECT_EQ(source.token, "token-1");
    EXPECT_EQ(source.body.dump(),
              R"({"deviceId":"device-1","platform":"windows-x64","product":"velsa.talvek","schema":1})");
    // One event before the request, one for each of the four chunks, and one once all bytes are
    // in.
    EXPECT_EQ(recorder->events(),
              (std::vector<std::string>{authorising, downloading("0.225"), downloading("0.39"),
                                        downloading("0.5549999999999999"), downloading("0.72"), verifying}));
    // Nothing downloaded may be started before the install command has checked it.
    struct stat info {};
    ASSERT_EQ(::stat(final_file().c_str(), &info), 0);
    // The mask covers the execute bits of owner, group and others, so a single one left set fails.
    EXPECT_EQ(info.st_mode & 0111, 0u);
}

TEST_F(Download, CatalogueDigestInUpperCaseMatches) {
    std::string upper(content_sha256);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(run(upper));
}

TEST_F(Download, RefusedCatalogueEntriesTouchNothing) {
    struct Case {
        std::uint64_t size;
        std::string_view name;
        std::string_view text;
    };
    // Each entry has one wrong value only, so the text shows which check refused it.
    const Case cases[] = {
        {0, file_name, invalid_installer_size_text},
        {536'870'913, file_name, invalid_installer_size_text},
        {100, "sub\\Talvek.exe", invalid_installer_name_text},
        {100, "..", invalid_installer_name_text},
    };
    for (const auto& c : cases) {
        auto path = run(content_sha256, c.size, c.name);
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error(), c.text);
    }
    // Both checks come before any other step: no event is sent, and not even the download folder
    // is created.
    EXPECT_TRUE(recorder->events().empty());
    EXPECT_FALSE(std::filesystem::exists(downloads()));
}

// Each fault with its text, whether the partial file is left and how many chunk events came.
TEST_F(Download, FaultsEndWithTheirTextAndLeaveTheDiskAsExpected) {
    struct Case {
        std::string label;
        std::function<void(ScriptedSource&)> script;
        std::string text;
        // In this table only a body that broke off leaves its partial file; after the other faults
        // it is gone.
        bool part_left;
        size_t chunk_events;
        bool verified = false;
    };
    const Case cases[] = {
        {"authorisation refused",
         [](auto& s) { s.grant = failure("rate_limited: Please wait a few seconds before trying again."); },
         "rate_limited: Please wait a few seconds before trying again.", false, 0},
        {"unsafe path",
         [](auto& s) {
             // The grant itself succeeds, so the authorising event is out before the path check
             // refuses.
             s.grant = DownloadGrant{"t", "/downloads/../catalog"};
         },
         unsafe_download_path_text, false, 0},
        {"no response", [](auto& s) { s.no_response = "Connection refused"; },
         "The installer download could not be started: Connection refused", false, 0},
        {"partial content", [](auto& s) { s.head.status = 206; },
         "The installer download returned HTTP 206 Partial Content.", false, 0},
        {"not found", [](auto& s) { s.head.status = 404; },
         "The installer download returned HTTP 404 Not Found.", false, 0},
        {"declared one byte more", [](auto& s) { s.head.content_length = 101; }, declared_size_mismatch_text,
         false, 0},
        {"declared one byte less", [](auto& s) { s.head.content_length = 99; }, declared_size_mismatch_text,
         false, 0},
        {"longer body",
         [](auto& s) {
             // The first 60 bytes fit and give one event. The next 60 would make 120 of 100, so
             // that chunk is refused and the third is not asked for.
             s.chunks = {std::string(60, 'x'), std::string(60, 'x'), "never taken"};
         },
         exceeded_size_text, false, 1},
        {"shorter body", [](auto& s) { s.chunks = {std::string(50, 'x')}; }, incomplete_download_text, false,
         1},
        {"empty body", [](auto& s) { s.chunks.clear(); }, incomplete_download_text, false, 0},
        {"wrong digest", [](auto& s) { s.chunks = {std::string(100, 'x')}; }, integrity_failure_text, false,
         1, true},
        {"body broke off",
         [](auto& s) {
             // Leaves 50 of 100 bytes, then a transport error. That error has to be reported, not
             // the text for a body that ended too short.
             s.chunks.resize(2);
             s.break_off = "Operation timed out";
         },
         "The installer download was interrupted: Operation timed out", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new source for each case, so that flags, counts and scripted faults of the one before
        // do not carry over.
        ScriptedSource fresh;
        fresh.watched_part = part();
        fresh.chunks = split(content, 25);
        c.script(fresh);
        source = fresh;
        // A new recorder starts the event count at zero, and handle must follow it.
        recorder = std::make_shared<RecordingHandle>();
        handle = recorder;
        // Written again each round, so every case starts with a stale partial file whatever the
        // last one left.
        write(part(), "stale");
        write(final_file(), "an older installer");

        auto path = run();
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error(), c.text);
        EXPECT_FALSE(source.part_present_at_head);
        EXPECT_EQ(std::filesystem::exists(part()), c.part_left);
        // The rename comes only after the digest has matched, so a failed download never costs the
        // user the older installer.
        EXPECT_EQ(read(final_file()), "an older installer");
        auto events = recorder->events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), authorising);
        // The authorising event, the chunk events and perhaps the verifying one: a wrong digest
        // gives 1 + 1 + 1 = 3, a break-off after two chunks 1 + 2 = 3.
        EXPECT_EQ(events.size(), 1 + c.chunk_events + (c.verified ? 1 : 0));
        if (c.verified) {
            EXPECT_EQ(events.back(), verifying);
        }
    }
}

TEST_F(Download, AnInterruptedDownloadKeepsWhatItWrote) {
    source.chunks.resize(1);
    source.break_off = "connection reset";
    ASSERT_FALSE(run());
    // The first chunk must have reached the disk by the time run() returns, not wait in a buffer.
    EXPECT_EQ(read(part()), content.substr(0, 25));
}

TEST_F(Download, TheChunkThatCrossesTheSizeIsNeitherWrittenNorCounted) {
    // 99 bytes fit, and two more make 101, so the second chunk crosses the size by a single byte.
    source.chunks = {std::string(99, 'x'), "yy"};
    auto path = run();
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), exceeded_size_text);
    // Both chunks were handed over, so it was the second one that was refused.
    EXPECT_EQ(source.chunks_taken, 2u);
    EXPECT_FALSE(std::filesystem::exists(part()));
}

TEST_F(Download, FolderFailures) {
    // This is the path of the download folder itself. A plain file there makes creating the folder
    // fail; the rest of the message comes from the system, so only its start is compared.
    write(downloads().parent_path() / "Downloads", "a file where the folder belongs");
    auto blocked = run();
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().starts_with("Could not prepare the installer download: ")) << blocked.error();

    ::unsetenv("LOCALAPPDATA");
    auto no_root = run();
    ASSERT_FALSE(no_root);
    EXPECT_EQ(no_root.error(), "The local application data directory is unavailable.");
    // Holds for both runs: the folder is prepared before authorisation is announced.
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(Download, NeverWritesThroughALinkInThePartialFilesPlace) {
    auto victim = root() / "victim";
    write(victim, "keep me");
    // The link appears after the cleanup, where only creating the file can notice it. Creation
    // must therefore fail on an existing entry instead of following it and overwriting the victim.
    source.while_authorising = [&] { std::filesystem::create_symlink(victim, part()); };
    auto path = run();
    ASSERT_FALSE(path);
    EXPECT_TRUE(path.error().starts_with("Could not create the installer download: ")) << path.error();
    EXPECT_EQ(read(victim), "keep me");
}
