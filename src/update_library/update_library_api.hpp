// The C functions of the self-update library, declared once for the library, its test stand-in, the
// update bridge that loads it at run time and the tests that call it.
#pragma once

// A build of the library (or of its stand-in) defines TAVLO_UPDATE_LIBRARY_EXPORTS, which exports
// every function below; everyone else only takes the functions' names and types from here.
#if defined(TAVLO_UPDATE_LIBRARY_EXPORTS) && defined(_WIN32)
#define TAVLO_UPDATE_LIBRARY_API __declspec(dllexport)
#elif defined(TAVLO_UPDATE_LIBRARY_EXPORTS)
#define TAVLO_UPDATE_LIBRARY_API __attribute__((visibility("default")))
#else
#define TAVLO_UPDATE_LIBRARY_API
#endif

extern "C" {

// A callback without arguments or result: the library's notifications.
using UpdateLibraryCallback = void (*)();
// The can-shutdown question: 1 the application may close now, 0 not now.
using UpdateLibraryCanShutdownCallback = int (*)();

TAVLO_UPDATE_LIBRARY_API void win_sparkle_set_appcast_url(const char* url);
// 1 when the key (standard base64 of a 32-byte Ed25519 public key) is accepted, 0 otherwise.
TAVLO_UPDATE_LIBRARY_API int win_sparkle_set_eddsa_public_key(const char* key);
TAVLO_UPDATE_LIBRARY_API void win_sparkle_set_app_details(const char16_t* company, const char16_t* app,
                                                          const char16_t* version);
TAVLO_UPDATE_LIBRARY_API void win_sparkle_set_app_build_version(const char16_t* version);
TAVLO_UPDATE_LIBRARY_API void win_sparkle_set_update_check_interval(int seconds);
TAVLO_UPDATE_LIBRARY_API void win_sparkle_set_automatic_check_for_updates(int state);

TAVLO_UPDATE_LIBRARY_API void
win_sparkle_set_can_shutdown_callback(UpdateLibraryCanShutdownCallback callback);
TAVLO_UPDATE_LIBRARY_API void win_sparkle_set_shutdown_request_callback(UpdateLibraryCallback callback);
TAVLO_UPDATE_LIBRARY_API void win_sparkle_set_error_callback(UpdateLibraryCallback callback);
TAVLO_UPDATE_LIBRARY_API void win_sparkle_set_did_find_update_callback(UpdateLibraryCallback callback);
TAVLO_UPDATE_LIBRARY_API void win_sparkle_set_did_not_find_update_callback(UpdateLibraryCallback callback);
TAVLO_UPDATE_LIBRARY_API void win_sparkle_set_update_cancelled_callback(UpdateLibraryCallback callback);
TAVLO_UPDATE_LIBRARY_API void win_sparkle_set_update_dismissed_callback(UpdateLibraryCallback callback);

TAVLO_UPDATE_LIBRARY_API void win_sparkle_init();
TAVLO_UPDATE_LIBRARY_API void win_sparkle_cleanup();
TAVLO_UPDATE_LIBRARY_API void win_sparkle_check_update_with_ui();
TAVLO_UPDATE_LIBRARY_API void win_sparkle_check_update_with_ui_and_install();
TAVLO_UPDATE_LIBRARY_API void win_sparkle_check_update_without_ui();

} // extern "C"

// The pointer type of one of the functions above, for a lookup by name in the loaded library.
#define TAVLO_UPDATE_LIBRARY_FUNCTION(name) decltype(&name)
