// Domain names to their ASCII form on Linux, through ICU's UTS #46 implementation.
#include "platform/idna.hpp"

#include <memory>

#include <unicode/uidna.h>

#include "text/utf8.hpp"

namespace tavlo::platform {

namespace {

struct IdnaClose {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// One processor for the whole run; ICU's UTS #46 object is immutable and safe to share.
const UIDNA* processor() {
    static const std::unique_ptr<UIDNA, IdnaClose> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                        &status);
        if (U_FAILURE(status))
            opened = nullptr;
        return std::unique_ptr<UIDNA, IdnaClose>(opened);
    }();
    return idna.get();
}

// Browsers neither require hyphens in particular places nor hold names to DNS lengths, so these
// findings of ICU do not make a name invalid.
constexpr std::uint32_t tolerated_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                           UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                           UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

} // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    const UIDNA* idna = processor();
    if (!idna || !text::is_valid_utf8(domain) || domain.size() > 0x7FFFFFF)
        return std::nullopt;
    std::string out(domain.size() + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~tolerated_errors) != 0)
            return std::nullopt;
        out.resize(static_cast<size_t>(length));
        return out;
    }
    return std::nullopt;
}

} // namespace tavlo::platform
