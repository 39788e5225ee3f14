// The HTTP headers of requests and responses, as the web view hands them to its host.
#include "http_headers.hpp"
#include "ui_thread.hpp"

namespace tavlo::webview2_standin {

namespace {

// Walks a copy of a header list and serves, through shared helpers, the lookups of both the
// request and response collections. Names are matched without regard to case, and the order of the
// list is kept. Since an iterator owns its copy, changing the collection during a walk does not
// disturb it. Response headers can also be filled from CR LF separated text, which goes through
// AppendHeader like a host's own additions.
class HeaderIterator final : public ComObject<ICoreWebView2HttpHeadersCollectionIterator> {
public:
    explicit HeaderIterator(HeaderList headers) : headers_(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2HttpHeadersCollectionIterator::GetCurrentHeader");
            FAILED(hr))
            return hr;
        if (!name || !value)
            return E_POINTER;
        // Covers both an empty list and a walk that has passed the last header.
        if (index_ >= headers_.size())
            return HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
        if (const HRESULT hr = hand_out(headers_[index_].first, name); FAILED(hr))
            return hr;
        return hand_out(headers_[index_].second, value);
    }
    HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
        if (const HRESULT hr =
                on_ui_thread("ICoreWebView2HttpHeadersCollectionIterator::get_HasCurrentHeader");
            FAILED(hr))
            return hr;
        // False from the start for an empty list, so a host can test this before its first read.
        return give(index_ < headers_.size(), has);
    }
    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2HttpHeadersCollectionIterator::MoveNext");
            FAILED(hr))
            return hr;
        if (!has_next)
            return E_POINTER;
        // Stops one past the end. With two headers the index goes 0, 1, 2 and the results are TRUE
        // then FALSE; further calls stay at 2 and keep giving FALSE with S_OK.
        if (index_ < headers_.size())
            ++index_;
        *has_next = index_ < headers_.size();
        return S_OK;
    }

private:
    HeaderList headers_;
    size_t index_ = 0;
};

// Takes the list by value, so callers can pass a member to be copied or a temporary to be moved.
HRESULT iterator_over(HeaderList headers, ICoreWebView2HttpHeadersCollectionIterator** out) {
    if (!out)
        return E_POINTER;
    return make<HeaderIterator>(std::move(headers)).copy_to(out);
}

} // namespace

json headers_json(const HeaderList& headers) {
    json out = json::array();
    for (const auto& [name, value] : headers)
        out.push_back({utf8(name), utf8(value)});
    return out;
}

// Returns copies in list order and an empty list if nothing matches. The name must not be null,
// which the helpers below check before calling.
HeaderList matching(const HeaderList& headers, LPCWSTR name) {
    HeaderList out;
    for (const auto& header : headers)
        if (equal_ignoring_case(header.first, name))
            out.push_back(header);
    return out;
}

namespace {

// The reads both header collections answer alike.
HRESULT first_header(const HeaderList& headers, LPCWSTR name, LPWSTR* value) {
    if (!name || !value)
        return E_POINTER;
    const auto found = matching(headers, name);
    // A missing header is an error here, whereas headers_named answers it with an empty iterator
    // and S_OK. If a name is repeated, the first value wins.
    if (found.empty())
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return hand_out(found.front().second, value);
}

HRESULT headers_named(const HeaderList& headers, LPCWSTR name,
                      ICoreWebView2HttpHeadersCollectionIterator** out) {
    if (!name)
        return E_POINTER;
    return iterator_over(matching(headers, name), out);
}

HRESULT contains_header(const HeaderList& headers, LPCWSTR name, BOOL* contains) {
    if (!name || !contains)
        return E_POINTER;
    *contains = !matching(headers, name).empty();
    return S_OK;
}

} // namespace

HRESULT STDMETHODCALLTYPE RequestHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
    return on_ui_thread("ICoreWebView2HttpRequestHeaders::GetHeader",
                        [&] { return first_header(headers_, name, value); });
}

HRESULT STDMETHODCALLTYPE RequestHeaders::GetHeaders(LPCWSTR name,
                                                     ICoreWebView2HttpHeadersCollectionIterator** out) {
    return on_ui_thread("ICoreWebView2HttpRequestHeaders::GetHeaders",
                        [&] { return headers_named(headers_, name, out); });
}

HRESULT STDMETHODCALLTYPE RequestHeaders::Contains(LPCWSTR name, BOOL* contains) {
    return on_ui_thread("ICoreWebView2HttpRequestHeaders::Contains",
                        [&] { return contains_header(headers_, name, contains); });
}

HRESULT STDMETHODCALLTYPE RequestHeaders::SetHeader(LPCWSTR name, LPCWSTR value) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2HttpRequestHeaders::SetHeader"); FAILED(hr))
        return hr;
    if (!name || !value)
        return E_POINTER;
    // Removes every header of that name, however its case is written, before adding the new one at
    // the end. With A=1, B=2, a=3, setting "a" to 9 leaves B=2, a=9.
    std::erase_if(headers_, [&](const auto& header) { return equal_ignoring_case(header.first, name); });
    headers_.emplace_back(name, value);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RequestHeaders::RemoveHeader(LPCWSTR name) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2HttpRequestHeaders::RemoveHeader"); FAILED(hr))
        return hr;
    if (!name)
        return E_POINTER;
    // Removing a name that is not there still succeeds.
    std::erase_if(headers_, [&](const auto& header) { return equal_ignoring_case(header.first, name); });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RequestHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) {
    return on_ui_thread("ICoreWebView2HttpRequestHeaders::GetIterator",
                        [&] { return iterator_over(headers_, out); });
}

HRESULT STDMETHODCALLTYPE ResponseHeaders::AppendHeader(LPCWSTR name, LPCWSTR value) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2HttpResponseHeaders::AppendHeader"); FAILED(hr))
        return hr;
    if (!name || !value)
        return E_POINTER;
    // Nothing is replaced, so repeated names such as Set-Cookie each keep their own entry.
    headers_.emplace_back(name, value);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ResponseHeaders::Contains(LPCWSTR name, BOOL* contains) {
    return on_ui_thread("ICoreWebView2HttpResponseHeaders::Contains",
                        [&] { return contains_header(headers_, name, contains); });
}

HRESULT STDMETHODCALLTYPE ResponseHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
    return on_ui_thread("ICoreWebView2HttpResponseHeaders::GetHeader",
                        [&] { return first_header(headers_, name, value); });
}

HRESULT STDMETHODCALLTYPE ResponseHeaders::GetHeaders(LPCWSTR name,
                                                      ICoreWebView2HttpHeadersCollectionIterator** out) {
    return on_ui_thread("ICoreWebView2HttpResponseHeaders::GetHeaders",
                        [&] { return headers_named(headers_, name, out); });
}

HRESULT STDMETHODCALLTYPE ResponseHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) {
    return on_ui_thread("ICoreWebView2HttpResponseHeaders::GetIterator",
                        [&] { return iterator_over(headers_, out); });
}

// Takes one line per turn and cuts it off the front of the text, so the loop ends when the text is
// used up. For "A: 1\r\nB: 2" the break is found at 4, the line is "A: 1" and the text goes on
// from 6.
void parse_header_lines(std::wstring_view text, ResponseHeaders& headers) {
    while (!text.empty()) {
        const size_t end = text.find(L"\r\n");
        const std::wstring_view line = text.substr(0, end);
        // The last line may have no line break. Without this test end + 2 would wrap round to 1
        // and the line would be read again from its second character.
        text = end == std::wstring_view::npos ? std::wstring_view() : text.substr(end + 2);
        const size_t colon = line.find(L':');
        // Blank lines and lines without a colon are skipped, and the rest are still read.
        if (colon == std::wstring_view::npos)
            continue;
        // Splits at the first colon only, so a value such as a URL keeps its own colons. Blanks
        // are dropped before the value but not after it.
        std::wstring_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == L' ' || value.front() == L'\t'))
            value.remove_prefix(1);
        // The views point into the larger text and have no terminator of their own, so each part
        // is copied into a string that lasts until the call returns.
        headers.AppendHeader(std::wstring(line.substr(0, colon)).c_str(), std::wstring(value).c_str());
    }
}

} // namespace tavlo::webview2_standin
