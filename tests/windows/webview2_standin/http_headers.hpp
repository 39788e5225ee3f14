// The HTTP headers of requests and responses, as the web view hands them to its host.
#pragma once

#include "com_object.hpp"
#include "shell/windows/webview2_interfaces.hpp"
#include "text.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavlo::webview2_standin {

// Header names and values in order; a name may come more than once.
using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

// The headers as [name, value] pairs, for the log.
json headers_json(const HeaderList& headers);

// The headers of that name, which is compared without regard to case.
HeaderList matching(const HeaderList& headers, LPCWSTR name);

class RequestHeaders final : public ComObject<ICoreWebView2HttpRequestHeaders> {
public:
    explicit RequestHeaders(HeaderList headers) : headers_(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name,
                                         ICoreWebView2HttpHeadersCollectionIterator** out) override;
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override;
    HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override;

private:
    HeaderList headers_;
};

class ResponseHeaders final : public ComObject<ICoreWebView2HttpResponseHeaders> {
public:
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override;
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name,
                                         ICoreWebView2HttpHeadersCollectionIterator** out) override;
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override;

private:
    HeaderList headers_;
};

// "Name: value" lines separated by CR LF, as CreateWebResourceResponse takes them.
void parse_header_lines(std::wstring_view text, ResponseHeaders& headers);

} // namespace tavlo::webview2_standin
