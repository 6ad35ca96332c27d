// The baseline for the desktop start-up measurement: the smallest GTK 3 + WebKitGTK program that
// opens one window on a page. It trusts the given certificate for the page's host, prints the
// milliseconds from process start to the first finished load, and stays open until it is ended.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

double milliseconds_since_process_start() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The process start time in clock ticks since boot is field 22 of /proc/self/stat.
  unsigned long long start_ticks = 0;
  if (FILE* stat = std::fopen("/proc/self/stat", "r")) {
    char buffer[1024] = {};
    const size_t length = std::fread(buffer, 1, sizeof buffer - 1, stat);
    std::fclose(stat);
    buffer[length] = '\0';
    const char* cursor = std::strrchr(buffer, ')');
    for (int field = 2; cursor != nullptr && field < 22; ++field)
      cursor = std::strchr(cursor + 1, ' ');
    if (cursor != nullptr)
      start_ticks = std::strtoull(cursor + 1, nullptr, 10);
  }
  const double start_ms = 1000.0 * static_cast<double>(start_ticks) / sysconf(_SC_CLK_TCK);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6 - start_ms;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer reported) {
  if (event != WEBKIT_LOAD_FINISHED || *static_cast<bool*>(reported))
    return;
  *static_cast<bool*>(reported) = true;
  std::printf("first-load-finished-ms %.1f\n", milliseconds_since_process_start());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: bare_webkit_window URL [CERTIFICATE HOST]\n", stderr);
    return 2;
  }
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  if (argc >= 4) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[2], &error);
    if (certificate == nullptr) {
      std::fprintf(stderr, "certificate: %s\n", error->message);
      return 2;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, argv[3]);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  bool reported = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &reported);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
