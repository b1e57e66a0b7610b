// The yardstick for the launcher's start-up: the least a GTK program with a
// web view can do to show a page that talks to its native side. It opens a
// window, loads an empty page whose script posts one message, and on that
// message creates the file given as its argument (the counterpart of the
// page's first call being answered). The web view is set up as the
// launcher's is (a web context of its own, no hardware acceleration), so
// that the two compare like with like.
//
//   bench-minimal-webview READY_FILE
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

const char* ready_file = nullptr;

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  if (FILE* file = std::fopen(ready_file, "w"))
    std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bench-minimal-webview READY_FILE\n", stderr);
    return 2;
  }
  ready_file = argv[1];
  gtk_init(&argc, &argv);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_message), nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><html><body><script>"
                            "window.webkit.messageHandlers.ready.postMessage('ready');"
                            "</script></body></html>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
