#include "gui/help/help_web_engine.h"

#include <webkit2/webkit2.h>
#include <wx/webview.h>

#include <optional>

#include "platform/compiled_help_file.h"

namespace vlm {
namespace {

// What each help view keeps on its engine: the help file it shows and where links out go.
struct HelpEngine {
    std::string path;
    HelpLinkOut linkOut;
};

// The key under which a view keeps its HelpEngine.
constexpr const char* kHelpEngineKey = "vellumor-help-engine";

std::optional<std::string> ReadEntry(WebKitWebView* view, const std::string& name) {
    const auto* engine =
        view ? static_cast<const HelpEngine*>(g_object_get_data(G_OBJECT(view), kHelpEngineKey))
             : nullptr;
    if (!engine) return std::nullopt;
    HelpFileError error = HelpFileError::kNone;
    const auto help = CompiledHelpFile::Open(engine->path, error);
    return help ? help->Read(name) : std::nullopt;
}

// Answers a request of the help scheme from the help file of the view that makes it.
void ServeHelpEntry(WebKitURISchemeRequest* request, gpointer) {
    const std::string name = HelpEntryName(webkit_uri_scheme_request_get_uri(request));
    auto bytes = ReadEntry(webkit_uri_scheme_request_get_web_view(request), name);
    if (!bytes) {
        GError* error = g_error_new(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST,
                                    "The help file has no readable entry \"%s\".", name.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The engine reads the entry when it likes; the stream owns the bytes until then.
    auto* owned = new std::string(std::move(*bytes));
    GBytes* data = g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer owner) { delete static_cast<std::string*>(owner); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, owned->size());
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response, HelpEntryType(name).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", kHelpContentPolicy);
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Lets the engine go only to the help file's pages. A page that asks for a window of its own
// opens in this one; a link the user chose out of the help goes to the engine's `linkOut`; what
// a page does by itself (a refresh, a frame) to leave it is dropped. An entry the engine cannot
// show is not downloaded either.
gboolean DecideHelpPolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        if (webkit_response_policy_decision_is_mime_type_supported(
                WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            return FALSE;
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string address = webkit_uri_request_get_uri(request);
    const HelpNavigation where = HelpNavigationFor(address);
    if (where == HelpNavigation::kShow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    if (where == HelpNavigation::kShow) {
        webkit_web_view_load_request(view, request);
    } else if (webkit_navigation_action_is_user_gesture(action)) {
        static_cast<HelpEngine*>(data)->linkOut(address, where);
    }
    return TRUE;
}

}  // namespace

void PrepareHelpEngine(wxWebView& view, const std::string& path, HelpLinkOut linkOut) {
    auto* engine = static_cast<WebKitWebView*>(view.GetNativeBackend());
    // A scheme is registered once per engine context, for every view of it: each request finds
    // its help file on the view that asks.
    static const bool registered = [engine] {
        WebKitWebContext* context = webkit_web_view_get_context(engine);
        webkit_web_context_register_uri_scheme(context, kHelpScheme, ServeHelpEntry, nullptr,
                                               nullptr);
        // Pages read from a local file: nothing worth keeping in a cache.
        webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        return true;
    }();
    (void)registered;
    auto* state = new HelpEngine{path, std::move(linkOut)};
    g_object_set_data_full(G_OBJECT(engine), kHelpEngineKey, state,
                           [](gpointer owned) { delete static_cast<HelpEngine*>(owned); });
    // After the toolkit's own handler, which lets every navigation through.
    g_signal_connect(engine, "decide-policy", G_CALLBACK(DecideHelpPolicy), state);

    WebKitSettings* settings = webkit_web_view_get_settings(engine);
    webkit_settings_set_enable_javascript(settings, FALSE);
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
}

void FocusHelpPage(wxWebView& view) { gtk_widget_grab_focus(GTK_WIDGET(view.GetNativeBackend())); }

}  // namespace vlm
