// The controller: the web view's window in its parent, its bounds, zoom, visibility and focus.
#pragma once

#include "com_object.hpp"
#include "events.hpp"
#include "shell/windows/webview2_interfaces.hpp"
#include "web_view.hpp"

namespace tavlo::webview2_standin {

// Keeps the state a host sets and applies it to a real child window, recording most changes so
// that a test can check them. Setters go through usable first and change nothing if it fails.
// Lifetime follows the COM count of ComObject, which starts at one for the creator, while closing
// is separate: a closed controller lives on until its last Release.
class Controller final : public ComObject<ICoreWebView2Controller>, public Closable {
public:
    Controller(HWND parent, HWND child);
    ~Controller() override;

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override;
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override;
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                                    EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override;
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                           EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                            EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
        ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override;
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override;

private:
    // Tears down without checking the thread or recording a close; Close adds both around it.
    void close_now();

    // Not owned: put_ParentWindow replaces it, and closing leaves that window alone.
    HWND parent_;
    // Owned from construction on and destroyed by close_now; the handle is not reset afterwards.
    HWND child_;
    // Stays set after closing, so the web view object lives at least as long as the controller,
    // and longer if a caller still holds a reference from get_CoreWebView2.
    Ref<WebView> web_view_;
    RECT bounds_{};
    // Always above zero, as put_ZoomFactor refuses the rest. It is only stored and reported; the
    // child window is not scaled by it.
    double zoom_ = 1.0;
    // Starts as true without the constructor showing the window, so it matches the screen only if
    // the child was created visible or put_IsVisible has run.
    bool visible_ = true;
    // One store for the handlers of all five events offered here; they can be added and removed,
    // but no method of this class calls them.
    UnraisedEvents unraised_;
};

} // namespace tavlo::webview2_standin
