#include "AboutDialog.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <gtk/gtk.h>

#include "GimpCalls.h"
#include "platform/LocalisedText.h"

namespace gimp_cadrelune {

namespace {

// GIMP 2.10 runs on GTK 2, GIMP 3 on GTK 3: the few calls that differ.
#if GTK_CHECK_VERSION(3, 0, 0)
GtkRequisition NaturalSize(GtkWidget* widget)
{
    GtkRequisition natural{};
    gtk_widget_get_preferred_size(widget, nullptr, &natural);
    return natural;
}
void AlignTop(GtkWidget* label)
{
    gtk_label_set_xalign(GTK_LABEL(label), 0.5f);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
}
void HideActionArea(GtkDialog*) {} // empty, and so not shown
GdkPixbuf* Capture(GdkWindow* window, int width, int height)
{
    return gdk_pixbuf_get_from_window(window, 0, 0, width, height);
}
#else
GtkRequisition NaturalSize(GtkWidget* widget)
{
    GtkRequisition natural{};
    gtk_widget_size_request(widget, &natural);
    return natural;
}
void AlignTop(GtkWidget* label) { gtk_misc_set_alignment(GTK_MISC(label), 0.5f, 0.0f); }
void HideActionArea(GtkDialog* dialog)
{
    gtk_dialog_set_has_separator(dialog, FALSE);
    gtk_widget_hide(gtk_dialog_get_action_area(dialog));
    gtk_widget_set_no_show_all(gtk_dialog_get_action_area(dialog), TRUE);
}
GdkPixbuf* Capture(GdkWindow* window, int width, int height)
{
    gdk_window_process_all_updates();
    return gdk_pixbuf_get_from_drawable(nullptr, window, nullptr, 0, 0, 0, 0, width, height);
}
#endif

// Dialog units: a quarter of the font's average character width across, an
// eighth of its height down.
struct Units {
    double x = 2.0;
    double y = 2.0;
    int Across(int units) const { return static_cast<int>(units * x + 0.5); }
    int Down(int units) const { return static_cast<int>(units * y + 0.5); }
};

Units UnitsOf(GtkWidget* widget)
{
    Units units;
    PangoContext* context = gtk_widget_get_pango_context(widget);
    PangoFontMetrics* metrics =
        pango_context_get_metrics(context, pango_context_get_font_description(context),
                                  pango_context_get_language(context));
    if (metrics != nullptr) {
        units.x = pango_font_metrics_get_approximate_char_width(metrics) / double(PANGO_SCALE) / 4.0;
        units.y = (pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) /
                  double(PANGO_SCALE) / 8.0;
        pango_font_metrics_unref(metrics);
    }
    return units;
}

// Puts a control in its box; a text wider in this font than the template
// reckoned grows about its centre rather than being cut.
void Place(GtkFixed* fixed, GtkWidget* widget, const platform::TemplateControl& c, const Units& units, int* right,
           int* bottom)
{
    const GtkRequisition natural = NaturalSize(widget);
    int width = units.Across(c.width);
    int height = units.Down(c.height);
    int x = units.Across(c.x);
    if (natural.width > width) {
        x -= (natural.width - width) / 2;
        width = natural.width;
    }
    height = std::max(height, natural.height);
    x = std::max(x, 0);
    const int y = units.Down(c.y);
    gtk_widget_set_size_request(widget, width, height);
    gtk_fixed_put(fixed, widget, x, y);
    *right = std::max(*right, x + width);
    *bottom = std::max(*bottom, y + height);
}

void OnOk(GtkButton*, gpointer dialog) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK); }

// --- Describing the dialog for a test --------------------------------------

void DescribeWidget(GtkWidget* widget, int depth, std::string* out)
{
    if (!gtk_widget_get_visible(widget)) {
        return;
    }
    GtkAllocation a{};
    gtk_widget_get_allocation(widget, &a);
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    line += G_OBJECT_TYPE_NAME(widget);
    line += " x=" + std::to_string(a.x) + " y=" + std::to_string(a.y) + " width=" + std::to_string(a.width) +
            " height=" + std::to_string(a.height);
    if (GTK_IS_LABEL(widget)) {
        line += std::string(" text=\"") + gtk_label_get_text(GTK_LABEL(widget)) + "\"";
    }
    *out += line + "\n";
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child != nullptr; child = child->next) {
            DescribeWidget(GTK_WIDGET(child->data), depth + 1, out);
        }
        g_list_free(children);
    }
}

gboolean DumpAndClose(gpointer data)
{
    GtkWidget* dialog = GTK_WIDGET(data);
    const char* prefix = g_getenv("CADRELUNE_DIALOG_DUMP");
    std::string text = std::string("title=\"") + gtk_window_get_title(GTK_WINDOW(dialog)) + "\"\n";
    DescribeWidget(dialog, 0, &text);
    g_file_set_contents((std::string(prefix) + ".txt").c_str(), text.c_str(), static_cast<gssize>(text.size()),
                        nullptr);
    gdk_display_flush(gdk_display_get_default());
    GdkWindow* window = gtk_widget_get_window(dialog);
    GdkPixbuf* shot = Capture(window, gdk_window_get_width(window), gdk_window_get_height(window));
    if (shot != nullptr) {
        gdk_pixbuf_save(shot, (std::string(prefix) + ".png").c_str(), "png", nullptr, nullptr);
        g_object_unref(shot);
    }
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return FALSE;
}

void OnMapped(GtkWidget* dialog, GdkEvent*, gpointer)
{
    // Drawn once the window manager, if any, has let it settle.
    g_timeout_add(500, DumpAndClose, dialog);
}

} // namespace

void RunAboutDialog(const platform::DialogTemplateContents& contents)
{
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), platform::AsUtf8(contents.caption).c_str());
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    HideActionArea(GTK_DIALOG(dialog));
    gimp::KeepAboveGimp(GTK_WINDOW(dialog));

    GtkWidget* fixed = gtk_fixed_new();
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), fixed, TRUE, TRUE, 0);
    const Units units = UnitsOf(dialog);
    int right = units.Across(contents.width);
    int bottom = units.Down(contents.height);
    GtkWidget* ok = nullptr;
    for (const platform::TemplateControl& c : contents.controls) {
        const std::string text = platform::AsUtf8(c.text);
        GtkWidget* widget = nullptr;
        if (c.windowClass == platform::kButtonClass) {
            widget = gtk_button_new_with_label(text.c_str());
            g_signal_connect(widget, "clicked", G_CALLBACK(OnOk), dialog);
            if (c.id == platform::kOkButtonId) {
                ok = widget;
            }
        } else if (c.windowClass == platform::kStaticClass) {
            widget = gtk_label_new(text.c_str());
            AlignTop(widget);
        } else {
            continue;
        }
        Place(GTK_FIXED(fixed), widget, c, units, &right, &bottom);
    }
    gtk_widget_set_size_request(fixed, right, bottom);
    if (ok != nullptr) {
        gtk_widget_set_can_default(ok, TRUE);
        gtk_widget_grab_default(ok);
        gtk_widget_grab_focus(ok);
    }
    if (g_getenv("CADRELUNE_DIALOG_DUMP") != nullptr) {
        g_signal_connect(dialog, "map-event", G_CALLBACK(OnMapped), nullptr);
    }
    gtk_widget_show_all(dialog);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

} // namespace gimp_cadrelune
