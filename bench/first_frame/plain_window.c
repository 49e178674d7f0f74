// The yardstick of the first-frame benchmark: a plain WebKitGTK window of the main window's size,
// shown at once (as GTK programs do), with a small page in the main page's dark colours.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><body style=\"margin:0;background:#0b0b12;color:#eee;font:16px sans-serif\">"
    "<main style=\"padding:40px\"><h1>Plain</h1><p>A plain page.</p><button>Sign in</button></main>"
    "</body></html>";

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "Plain");
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 580);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
