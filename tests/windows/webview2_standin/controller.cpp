// The controller: the web view's window in its parent, its bounds, zoom, visibility and focus.
#include "controller.hpp"
#include "ui_thread.hpp"

namespace tavlo::webview2_standin {

// Takes over the child window: close_now destroys it, while the parent is only remembered. make
// adopts the new web view at a count of one, and that one reference is held by web_view_.
Controller::Controller(HWND parent, HWND child)
    : Closable("ICoreWebView2Controller"), parent_(parent), child_(child), web_view_(make<WebView>()) {
    // The newest controller wins here: a second one replaces the first one's pointer, which is why
    // close_now compares before it clears.
    current_web_view = web_view_.get();
}

// Reached from Release when the last reference goes. A controller dropped without Close is still
// torn down here, but leaves only the "released" record and no "controller_closed"; after Close,
// close_now returns at once.
Controller::~Controller() {
    close_now();
    record("released", {{"object", "ICoreWebView2Controller"}});
}

HRESULT STDMETHODCALLTYPE Controller::get_IsVisible(BOOL* visible) {
    return usable("ICoreWebView2Controller::get_IsVisible",
                  [&] { return give(visible_ ? TRUE : FALSE, visible); });
}

HRESULT STDMETHODCALLTYPE Controller::put_IsVisible(BOOL visible) {
    if (const HRESULT hr = usable("ICoreWebView2Controller::put_IsVisible"); FAILED(hr))
        return hr;
    // Any nonzero BOOL counts as visible, so put 5 reads back as TRUE (1). SW_SHOWNA shows the
    // window without activating it, so showing it does not pull activation from another window.
    visible_ = visible != FALSE;
    ::ShowWindow(child_, visible_ ? SW_SHOWNA : SW_HIDE);
    record("visible", {{"value", visible_}});
    return S_OK;
}

// Answers with the rectangle last put, not with the child window's real position; before the first
// put_Bounds it is all zeros.
HRESULT STDMETHODCALLTYPE Controller::get_Bounds(RECT* bounds) {
    return usable("ICoreWebView2Controller::get_Bounds", [&] { return give(bounds_, bounds); });
}

HRESULT STDMETHODCALLTYPE Controller::put_Bounds(RECT bounds) {
    if (const HRESULT hr = usable("ICoreWebView2Controller::put_Bounds"); FAILED(hr))
        return hr;
    // RECT holds edges but MoveWindow wants a size: left 10, top 20, right 110, bottom 70 becomes
    // position 10,20 with width 100 and height 50. The record keeps the four edges as given.
    bounds_ = bounds;
    ::MoveWindow(child_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                 FALSE);
    record("bounds",
           {{"left", bounds.left}, {"top", bounds.top}, {"right", bounds.right}, {"bottom", bounds.bottom}});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::get_ZoomFactor(double* zoom) {
    return usable("ICoreWebView2Controller::get_ZoomFactor", [&] { return give(zoom_, zoom); });
}

HRESULT STDMETHODCALLTYPE Controller::put_ZoomFactor(double zoom) {
    if (const HRESULT hr = usable("ICoreWebView2Controller::put_ZoomFactor"); FAILED(hr))
        return hr;
    // Zero and negative factors are refused before anything is stored or recorded, so after 1.5
    // and then 0, get_ZoomFactor still gives 1.5.
    if (zoom <= 0)
        return E_INVALIDARG;
    zoom_ = zoom;
    record("zoom", {{"value", zoom}});
    return S_OK;
}

// Goes into the same store as the other events of this controller; put_ZoomFactor does not call
// these handlers.
HRESULT STDMETHODCALLTYPE Controller::add_ZoomFactorChanged(
    ICoreWebView2ZoomFactorChangedEventHandler* handler, EventRegistrationToken* token) {
    return add_event(unraised_, "ZoomFactorChanged", handler, token);
}

HRESULT STDMETHODCALLTYPE Controller::remove_ZoomFactorChanged(EventRegistrationToken token) {
    return remove_event(unraised_, "ZoomFactorChanged", token);
}

// Bounds go first and are not rolled back: with a zoom of 0 the call returns E_INVALIDARG, yet the
// window has moved and "bounds" is recorded. Success leaves two records, "bounds" and then "zoom".
HRESULT STDMETHODCALLTYPE Controller::SetBoundsAndZoomFactor(RECT bounds, double zoom) {
    if (const HRESULT hr = put_Bounds(bounds); FAILED(hr))
        return hr;
    return put_ZoomFactor(zoom);
}

HRESULT STDMETHODCALLTYPE Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    if (const HRESULT hr = usable("ICoreWebView2Controller::MoveFocus"); FAILED(hr))
        return hr;
    ::SetFocus(child_);
    // The reason changes nothing about how focus moves; it is kept only in the record, as its
    // integer value.
    record("focus", {{"reason", static_cast<int>(reason)}});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::add_MoveFocusRequested(
    ICoreWebView2MoveFocusRequestedEventHandler* handler, EventRegistrationToken* token) {
    return add_event(unraised_, "MoveFocusRequested", handler, token);
}

HRESULT STDMETHODCALLTYPE Controller::remove_MoveFocusRequested(EventRegistrationToken token) {
    return remove_event(unraised_, "MoveFocusRequested", token);
}

HRESULT STDMETHODCALLTYPE Controller::add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                   EventRegistrationToken* token) {
    return add_event(unraised_, "GotFocus", handler, token);
}

HRESULT STDMETHODCALLTYPE Controller::remove_GotFocus(EventRegistrationToken token) {
    return remove_event(unraised_, "GotFocus", token);
}

HRESULT STDMETHODCALLTYPE Controller::add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                    EventRegistrationToken* token) {
    return add_event(unraised_, "LostFocus", handler, token);
}

HRESULT STDMETHODCALLTYPE Controller::remove_LostFocus(EventRegistrationToken token) {
    return remove_event(unraised_, "LostFocus", token);
}

HRESULT STDMETHODCALLTYPE Controller::add_AcceleratorKeyPressed(
    ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) {
    return add_event(unraised_, "AcceleratorKeyPressed", handler, token);
}

HRESULT STDMETHODCALLTYPE Controller::remove_AcceleratorKeyPressed(EventRegistrationToken token) {
    return remove_event(unraised_, "AcceleratorKeyPressed", token);
}

HRESULT STDMETHODCALLTYPE Controller::get_ParentWindow(HWND* parent) {
    return usable("ICoreWebView2Controller::get_ParentWindow", [&] { return give(parent_, parent); });
}

HRESULT STDMETHODCALLTYPE Controller::put_ParentWindow(HWND parent) {
    if (const HRESULT hr = usable("ICoreWebView2Controller::put_ParentWindow"); FAILED(hr))
        return hr;
    // A null or destroyed handle is turned down here, before parent_ changes, so the controller
    // keeps its former parent.
    if (!::IsWindow(parent))
        return E_INVALIDARG;
    parent_ = parent;
    ::SetParent(child_, parent);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::NotifyParentWindowPositionChanged() {
    if (const HRESULT hr = usable("ICoreWebView2Controller::NotifyParentWindowPositionChanged"); FAILED(hr))
        return hr;
    // The child window moves along with its parent, so there is nothing to reposition; the call
    // only leaves its trace.
    record("parent_moved");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::Close() {
    // Checks the thread alone rather than going through usable, so that closing twice succeeds:
    // the second call returns S_OK and adds no second "controller_closed".
    if (const HRESULT hr = on_ui_thread("ICoreWebView2Controller::Close"); FAILED(hr))
        return hr;
    if (closed_)
        return S_OK;
    close_now();
    record("controller_closed");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::get_CoreWebView2(ICoreWebView2** web_view) {
    // The temporary Ref holds one reference and copy_to adds the caller's own; the temporary then
    // drops its one. From a count of 1 it goes to 2, 3 and back to 2, and the caller must release.
    // A null out pointer gives E_POINTER.
    return usable("ICoreWebView2Controller::get_CoreWebView2",
                  [&] { return Ref<ICoreWebView2>(web_view_.get()).copy_to(web_view); });
}

// Shared by Close and the destructor, and does its work once.
void Controller::close_now() {
    if (closed_)
        return;
    // Set before the teardown, so a call that comes back in while the window is being destroyed
    // finds the controller already closed.
    closed_ = true;
    web_view_->close();
    // Lets go of the registered handlers now instead of at destruction, since a handler that
    // refers back to this controller could otherwise keep both alive.
    unraised_.handlers.clear();
    if (current_web_view == web_view_.get())
        current_web_view = nullptr;
    // Windows destroys child windows together with their parent, so the handle may already be dead
    // by now.
    if (::IsWindow(child_))
        ::DestroyWindow(child_);
}

} // namespace tavlo::webview2_standin
