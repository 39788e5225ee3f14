// The file a download is written into, the digest fed in the same pass, and the writer between them.
#include "installer/partial_download.hpp"

#include <openssl/evp.h>

#include "platform/system_error.hpp"

namespace tavlo::installer {

// Streams a download to disk and into a SHA-256 digest in one pass. Pieces enter through submit,
// wait in a short queue, and a worker thread hashes each one, writes it and then reports its byte
// count. The first write error is kept and handed back by a later submit or by finish. Call finish
// before reading the digest or closing the file, since until the thread is joined it may still be
// using both.
Status PartialFile::write_all(std::string_view chunk) {
    if (auto error = m_file.write_all(chunk))
        return failure(platform::system_error_text(error));
    return {};
}

Status PartialFile::close() {
    if (auto error = m_file.close())
        return failure(platform::system_error_text(error));
    return {};
}

void PartialFile::discard() {
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
    if (m_file.is_open())
        (void)m_file.close();
}

void Sha256::ContextDeleter::operator()(EVP_MD_CTX* context) const {
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : m_context(EVP_MD_CTX_new()) {
    // A failure here is sticky: update then does nothing and hex gives an empty string.
    if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        m_failed = true;
}

void Sha256::update(std::string_view bytes) {
    if (!m_failed && EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size()) != 1)
        m_failed = true;
}

// Finalising ends the context, so call this once, after the last update.
std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (m_failed || EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1)
        return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0xA7 gives digits[10] and digits[7], "a7".
        text.push_back(digits[digest[i] >> 4]);
        text.push_back(digits[digest[i] & 0x0f]);
    }
    return text;
}

PieceWriter::PieceWriter(PartialFile& file, Sha256& digest, std::function<void(std::uint64_t)> written)
    : m_file(file), m_digest(digest), m_written(std::move(written)) {
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
    }
}

Status PieceWriter::submit(std::string& piece, std::uint64_t received) {
    if (!m_thread.joinable())
        return handle(piece, received);
    std::unique_lock lock(m_mutex);
    // An error also ends the wait, so a full queue cannot hold back the failure.
    m_changed.wait(lock, [&] { return m_queue.size() < max_waiting || m_error; });
    if (m_error)
        return failure(*m_error);
    m_queue.push_back(Piece{std::move(piece), received});
    piece.clear();
    // A recycled buffer still holds an earlier piece's bytes; the caller must overwrite them.
    if (!m_spare.empty()) {
        piece.swap(m_spare.back());
        m_spare.pop_back();
    }
    m_changed.notify_all();
    return {};
}

Status PieceWriter::finish() {
    stop();
    if (m_error)
        return failure(*m_error);
    return {};
}

void PieceWriter::stop() {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so the worker cannot miss it between testing its condition and
        // sleeping.
        m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

Status PieceWriter::handle(std::string_view piece, std::uint64_t received) {
    m_digest.update(piece);
    Status written = m_file.write_all(piece);
    if (written)
        m_written(received);
    return written;
}

void PieceWriter::run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [&] { return !m_queue.empty() || m_closing; });
        // Empty here means closing, so pieces queued before stop are still handled.
        if (m_queue.empty())
            return;
        Piece piece = std::move(m_queue.front());
        m_queue.pop_front();
        // Unlocked so submit can queue during the slow work; m_error is assigned only on this
        // thread.
        lock.unlock();
        // After a failed write nothing more reaches the file; the caller learns of it next.
        Status written = m_error ? Status{} : handle(piece.bytes, piece.received);
        lock.lock();
        if (!written && !m_error)
            m_error = written.error();
        m_spare.push_back(std::move(piece.bytes));
        m_changed.notify_all();
    }
}

} // namespace tavlo::installer
