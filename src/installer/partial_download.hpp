// The file a download is written into, the digest fed in the same pass, and the writer between them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <openssl/types.h>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "result/result.hpp"

namespace tavlo::installer {

// The ".part" file of one download: written in order, closed once, deleted unless kept.
class PartialFile {
public:
    explicit PartialFile(std::filesystem::path path) : m_path(std::move(path)) {}

    // Creates the file, or truncates the one that is there. A link put in its place is never
    // followed, so the download cannot truncate another file.
    [[nodiscard]] std::error_code create() { return m_file.create(m_path); }

    [[nodiscard]] bool is_open() const { return m_file.is_open(); }

    // Writes the whole chunk; the system's text on failure, also for a write that takes no byte.
    [[nodiscard]] Status write_all(std::string_view chunk);

    // Every write was a system call, so the data is already with the system: what is left is the
    // close, whose failure reports a write the system could not carry out.
    [[nodiscard]] Status close();

    // Deletes the file, open or not (it is open with delete sharing); a failed deletion leaves it
    // for the next download to remove.
    void discard();

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    platform::OutputFile m_file;
};

// A SHA-256 state fed in the same pass as the file is written.
class Sha256 {
public:
    Sha256();

    void update(std::string_view bytes);

    // The digest as 64 lower-case hexadecimal digits; empty when the digest could not be formed,
    // which then matches no catalogue digest.
    [[nodiscard]] std::string hex();

private:
    struct ContextDeleter {
        void operator()(EVP_MD_CTX* context) const;
    };
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> m_context;
    bool m_failed = false;
};

// Hashes and writes the pieces of one download, strictly in order, on a thread of its own, so the
// next piece is received while the last one is hashed and written. Each byte is still hashed once and
// written once, and the file is never read back. At most a few pieces wait, so memory stays bounded
// by the piece size; without a thread the pieces are handled at once on the caller's.
class PieceWriter {
public:
    // `written` runs after each piece is in the file, in order, with the byte count up to its end.
    PieceWriter(PartialFile& file, Sha256& digest, std::function<void(std::uint64_t)> written);
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;
    ~PieceWriter() { stop(); }

    // Queues the piece, leaving a spare buffer (or an empty string) in its place; fails with the
    // system's text of an earlier write that failed.
    [[nodiscard]] Status submit(std::string& piece, std::uint64_t received);

    // Waits until every queued piece is hashed and written; the text of the first failed write.
    [[nodiscard]] Status finish();

    // Ends the thread once the queued pieces are done.
    void stop();

private:
    static constexpr size_t max_waiting = 3;

    struct Piece {
        std::string bytes;
        std::uint64_t received;
    };

    Status handle(std::string_view piece, std::uint64_t received);
    void run();

    PartialFile& m_file;
    Sha256& m_digest;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void(std::uint64_t)> m_written;
    std::deque<Piece> m_queue;
    std::vector<std::string> m_spare;
    std::optional<std::string> m_error;
    bool m_closing = false;
    std::thread m_thread;
};

} // namespace tavlo::installer
