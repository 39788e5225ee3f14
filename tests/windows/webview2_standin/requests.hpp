// The page's requests, the host's responses and the event that brings one to the other.
#pragma once

#include "com_object.hpp"
#include "http_headers.hpp"
#include "shell/windows/webview2_interfaces.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace tavlo::webview2_standin {

// Declares the three COM objects behind a web resource request event: what the page asked for,
// what the host answers, and the event arguments carrying both. A handler reads the request from
// the arguments, builds or alters a response and puts it back, perhaps after taking a deferral.
// Whoever raised the event then calls handlers_returned and reads the chosen response once the
// resolution callback runs.
class Response final : public ComObject<ICoreWebView2WebResourceResponse> {
public:
    Response(IStream* content, int status, std::wstring reason)
        : content_(content), headers_(make<ResponseHeaders>()), status_(status), reason_(std::move(reason)) {}
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override;
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override;
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override;
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override;
    // Gives the concrete header object for filling in directly, without the interface's thread
    // check. The reference is valid only as long as the response lives.
    ResponseHeaders& headers() { return *headers_.get(); }

private:
    Ref<IStream> content_;
    // Created with the response and not replaced by its methods, so headers() can dereference it
    // unchecked.
    Ref<ResponseHeaders> headers_;
    int status_;
    std::wstring reason_;
};

// What the page receives, read through the response's own interface, whoever made it.
json describe_response(ICoreWebView2WebResourceResponse* response);

class Request final : public ComObject<ICoreWebView2WebResourceRequest> {
public:
    // Pass nullopt for a request without a body; an empty string counts as a body of zero bytes.
    Request(std::wstring uri, std::wstring method, HeaderList headers, std::optional<std::string> body);
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override;
    // The body of a request that has one; null for a GET.
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override;

private:
    std::wstring uri_;
    std::wstring method_;
    Ref<RequestHeaders> headers_;
    Ref<IStream> content_;
};

// Lives through one event and settles it through a single callback. The callback is moved out when
// used, so it goes to the first deferral or to the queue, not to both.
class WebResourceRequestedArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    WebResourceRequestedArgs(Ref<Request> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                             std::function<void()> on_resolved)
        : request_(std::move(request)), context_(context), on_resolved_(std::move(on_resolved)) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;
    // After the handlers: without a deferral the request is settled now.
    void handlers_returned();
    // Borrowed pointer with no added reference; null when no handler set a response.
    ICoreWebView2WebResourceResponse* response() const { return response_.get(); }

private:
    Ref<Request> request_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
    // Empty once it has been handed to a deferral or posted.
    std::function<void()> on_resolved_;
    Ref<ICoreWebView2WebResourceResponse> response_;
    // Set by GetDeferral and not reset, so handlers_returned then leaves the settling to the
    // deferral.
    bool deferred_ = false;
};

} // namespace tavlo::webview2_standin
