// The benchmark's baseline: the smallest WebKitGTK program that opens one 1100 x 780 window showing
// the same page document from a custom scheme, read from the built front-end folder. Given a file of
// canned answers it also answers the page's command channel, so the page draws the same rows and
// artwork as in the application: one line per command, its name, a tab and its JSON answer; any other
// command answers null.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <map>
#include <string>

namespace {

std::string g_root;
std::map<std::string, std::string> g_answers;

// Compares the end of the path case-sensitively: for "/app.js", 7 characters long, the 3 from
// position 4 on are compared with ".js". A path with no listed ending, such as "/index.html", gets
// the HTML type.
const char* content_type(const std::string& path) {
    auto ends = [&](const char* suffix) {
        std::string s(suffix);
        return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".js"))
        return "text/javascript";
    if (ends(".css"))
        return "text/css";
    if (ends(".svg"))
        return "image/svg+xml";
    if (ends(".png"))
        return "image/png";
    if (ends(".jpg"))
        return "image/jpeg";
    if (ends(".ttf"))
        return "font/ttf";
    if (ends(".otf"))
        return "font/otf";
    return "text/html";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/")
        path = "/index.html";
    GFile* file = g_file_new_for_path((g_root + path).c_str());
    GError* error = nullptr;
    GFileInputStream* stream = g_file_read(file, nullptr, &error);
    g_object_unref(file);
    // Opening a missing file ends here with `error` set. The request only borrows the error, so it
    // is freed after the request is finished.
    if (!stream) {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The length -1 means unknown, so the stream is read to its end. The request holds its own
    // reference, which is why ours can be dropped at once.
    webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), -1, content_type(path));
    g_object_unref(stream);
}

void answer_command(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A path such as "/a%7Cb" becomes the command "a|b". Unescaping gives null for an invalid
    // escape, and the lookup then uses an empty name.
    char* command = g_uri_unescape_string(path && path[0] == '/' ? path + 1 : "", nullptr);
    auto found = g_answers.find(command ? command : "");
    g_free(command);
    std::string body = found == g_answers.end() ? "null" : found->second;
    // The bytes are copied, because the stream may still be read after `body` has gone out of
    // scope.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "bench://localhost");
    // The response takes ownership of the headers, so they are not freed below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        g_printerr("usage: minimal-webkit FRONT_END_DIST [ANSWERS]\n");
        return 2;
    }
    g_root = argv[1];
    if (argc > 2) {
        std::ifstream answers(argv[2]);
        std::string line;
        // Each line is split at its first tab, so later tabs stay in the answer. A line without a
        // tab is skipped, and a repeated command keeps its last answer.
        while (std::getline(answers, line))
            if (auto tab = line.find('\t'); tab != std::string::npos)
                g_answers[line.substr(0, tab)] = line.substr(tab + 1);
    }
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    // Both schemes must be registered before the page is loaded, or its requests would find no
    // handler.
    webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, "ipc", answer_command, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 780);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
