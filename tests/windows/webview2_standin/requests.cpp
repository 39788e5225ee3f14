// The page's requests, the host's responses and the event that brings one to the other.
#include "requests.hpp"
#include "deferral.hpp"
#include "ui_thread.hpp"

namespace tavlo::webview2_standin {

namespace {

// Implements the objects an intercepted request passes through: the request with its URI, method,
// headers and body, the response a host fills in, and the event arguments that tie them together.
// The accessors go through on_ui_thread with their interface and method name, and a failed check
// leaves the stored value untouched. Bodies are COM streams, written from and read back into plain
// strings by the two helpers. The event arguments hold one resolution callback, which goes either
// to the first deferral or, with no deferral, to the message queue once the handlers are done.
Ref<IStream> memory_stream(const std::string& bytes) {
    IStream* stream = nullptr;
    if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, &stream)))
        return {};
    // Writing leaves the position at the end, so the stream is rewound below; without that the
    // first reader would get no bytes.
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    const LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    // The creation call already gave us one reference, so it is adopted rather than counted again.
    return Ref<IStream>::adopt(stream);
}

// The rest of the stream from its current position.
std::string read_rest(IStream* stream) {
    std::string out;
    if (!stream)
        return out;
    char buffer[65536];
    for (;;) {
        ULONG read = 0;
        const HRESULT hr = stream->Read(buffer, sizeof buffer, &read);
        // Appended before the result is checked, so bytes delivered along with a failure are kept.
        // A body of 70000 bytes arrives as 65536, then 4464, then a read of 0 that ends the loop.
        out.append(buffer, read);
        if (FAILED(hr) || read == 0)
            break;
    }
    return out;
}

} // namespace

HRESULT STDMETHODCALLTYPE Response::get_Content(IStream** content) {
    return on_ui_thread("ICoreWebView2WebResourceResponse::get_Content",
                        [&] { return content_.copy_to(content); });
}

HRESULT STDMETHODCALLTYPE Response::put_Content(IStream* content) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2WebResourceResponse::put_Content"); FAILED(hr))
        return hr;
    // The stream itself is kept, not its bytes, so its position is shared with whoever else holds
    // it. Null leaves the response without a body.
    content_ = content;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Response::get_Headers(ICoreWebView2HttpResponseHeaders** headers) {
    return on_ui_thread("ICoreWebView2WebResourceResponse::get_Headers", [&] {
        // The member is held as its concrete class, so a temporary Ref of the interface type is
        // made for copy_to. The caller gets the response's own header object, and changes made
        // through it show up in the response.
        return Ref<ICoreWebView2HttpResponseHeaders>(headers_.get()).copy_to(headers);
    });
}

HRESULT STDMETHODCALLTYPE Response::get_StatusCode(int* status) {
    return on_ui_thread("ICoreWebView2WebResourceResponse::get_StatusCode",
                        [&] { return give(status_, status); });
}

HRESULT STDMETHODCALLTYPE Response::put_StatusCode(int status) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2WebResourceResponse::put_StatusCode"); FAILED(hr))
        return hr;
    status_ = status;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Response::get_ReasonPhrase(LPWSTR* reason) {
    return on_ui_thread("ICoreWebView2WebResourceResponse::get_ReasonPhrase",
                        [&] { return hand_out(reason_, reason); });
}

HRESULT STDMETHODCALLTYPE Response::put_ReasonPhrase(LPCWSTR reason) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2WebResourceResponse::put_ReasonPhrase"); FAILED(hr))
        return hr;
    // A null reason is stored as an empty string, because assigning a null pointer to a wstring is
    // undefined.
    reason_ = reason ? reason : L"";
    return S_OK;
}

// Goes through the interface alone, so it works on responses of any class. Reading the body moves
// the stream's position to its end: a second description of the same response gives an empty body
// unless the stream is rewound in between.
json describe_response(ICoreWebView2WebResourceResponse* response) {
    int status = 0;
    response->get_StatusCode(&status);
    LPWSTR reason = nullptr;
    response->get_ReasonPhrase(&reason);
    // Headers are an array of [name, value] pairs rather than an object, so repeated names such as
    // two Set-Cookie lines both survive in order. With no headers the field is still an empty
    // array.
    json line = {{"status", status}, {"reason", text_of(reason)}, {"headers", json::array()}};
    ::CoTaskMemFree(reason);
    ICoreWebView2HttpResponseHeaders* headers = nullptr;
    ICoreWebView2HttpHeadersCollectionIterator* iterator = nullptr;
    // Each step runs only if the one before gave a usable pointer; otherwise the header list stays
    // empty and the description goes on to the body.
    if (SUCCEEDED(response->get_Headers(&headers)) && headers && SUCCEEDED(headers->GetIterator(&iterator)) &&
        iterator) {
        BOOL has = FALSE;
        iterator->get_HasCurrentHeader(&has);
        while (has) {
            LPWSTR name = nullptr;
            LPWSTR value = nullptr;
            // A failure here ends the list but keeps the pairs already gathered.
            if (FAILED(iterator->GetCurrentHeader(&name, &value)))
                break;
            line["headers"].push_back({text_of(name), text_of(value)});
            ::CoTaskMemFree(name);
            ::CoTaskMemFree(value);
            // Sets the loop condition for the next round, so it must come after the current pair
            // is read.
            iterator->MoveNext(&has);
        }
    }
    // Both pointers start as null and are released on every path, including when the iterator
    // could not be had.
    if (iterator)
        iterator->Release();
    if (headers)
        headers->Release();
    IStream* content = nullptr;
    response->get_Content(&content);
    // A null content pointer is fine here: read_rest returns an empty string for it.
    line["body_base64"] = base64(read_rest(content));
    if (content)
        content->Release();
    return line;
}

Request::Request(std::wstring uri, std::wstring method, HeaderList headers, std::optional<std::string> body)
    : uri_(std::move(uri)), method_(std::move(method)), headers_(make<RequestHeaders>(std::move(headers))) {
    // No body leaves the content null, while an empty string that is present still makes a stream,
    // one of zero bytes. Handlers can therefore tell the two apart.
    if (body)
        content_ = memory_stream(*body);
}

HRESULT STDMETHODCALLTYPE Request::get_Uri(LPWSTR* uri) {
    return on_ui_thread("ICoreWebView2WebResourceRequest::get_Uri", [&] { return hand_out(uri_, uri); });
}

HRESULT STDMETHODCALLTYPE Request::put_Uri(LPCWSTR uri) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2WebResourceRequest::put_Uri"); FAILED(hr))
        return hr;
    // Unlike a null reason phrase, a null URI is refused and the old one stays.
    if (!uri)
        return E_INVALIDARG;
    uri_ = uri;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Request::get_Method(LPWSTR* method) {
    return on_ui_thread("ICoreWebView2WebResourceRequest::get_Method",
                        [&] { return hand_out(method_, method); });
}

HRESULT STDMETHODCALLTYPE Request::put_Method(LPCWSTR method) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2WebResourceRequest::put_Method"); FAILED(hr))
        return hr;
    if (!method)
        return E_INVALIDARG;
    method_ = method;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Request::get_Content(IStream** content) {
    return on_ui_thread("ICoreWebView2WebResourceRequest::get_Content",
                        [&] { return content_.copy_to(content); });
}

HRESULT STDMETHODCALLTYPE Request::put_Content(IStream* content) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2WebResourceRequest::put_Content"); FAILED(hr))
        return hr;
    content_ = content;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Request::get_Headers(ICoreWebView2HttpRequestHeaders** headers) {
    return on_ui_thread("ICoreWebView2WebResourceRequest::get_Headers", [&] {
        return Ref<ICoreWebView2HttpRequestHeaders>(headers_.get()).copy_to(headers);
    });
}

HRESULT STDMETHODCALLTYPE WebResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
    return on_ui_thread("ICoreWebView2WebResourceRequestedEventArgs::get_Request", [&] {
        return Ref<ICoreWebView2WebResourceRequest>(request_.get()).copy_to(request);
    });
}

HRESULT STDMETHODCALLTYPE
WebResourceRequestedArgs::get_Response(ICoreWebView2WebResourceResponse** response) {
    return on_ui_thread("ICoreWebView2WebResourceRequestedEventArgs::get_Response",
                        [&] { return response_.copy_to(response); });
}

HRESULT STDMETHODCALLTYPE WebResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2WebResourceRequestedEventArgs::put_Response");
        FAILED(hr))
        return hr;
    // Replaces any response set earlier; null takes it away again.
    response_ = response;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE WebResourceRequestedArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2WebResourceRequestedEventArgs::GetDeferral");
        FAILED(hr))
        return hr;
    // Checked before the callback is moved out, so a call with a null pointer does not use up the
    // deferral.
    if (!deferral)
        return E_POINTER;
    deferred_ = true;
    // The callback moves into the deferral and the member becomes empty, so this object can no
    // longer settle the request itself. A second deferral from the same event is created with an
    // empty callback.
    return make<Deferral>(std::exchange(on_resolved_, nullptr)).copy_to(deferral);
}

HRESULT STDMETHODCALLTYPE
WebResourceRequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2WebResourceRequestedEventArgs::get_ResourceContext");
        FAILED(hr))
        return hr;
    return give(context_, context);
}

// Must be called after the handlers have run, since only then is it known whether one took a
// deferral. The callback is posted instead of called, so it runs later from the message loop, and
// emptying the member keeps a repeated call from posting it twice.
void WebResourceRequestedArgs::handlers_returned() {
    if (!deferred_ && on_resolved_)
        post(std::exchange(on_resolved_, nullptr));
}

} // namespace tavlo::webview2_standin
