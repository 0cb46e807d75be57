#include "MenuAnswer.h"

#include <gtest/gtest.h>
#include <wx/uiaction.h>
// After gtest and wx: Xlib's macros (None, Bool) clash with their names.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kxtest {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A key the menu has not received in this long is taken as lost.
constexpr auto kKeyLost = 1s;

struct Pending {
    GtkWidget* menu;
    GtkWidget* item;
    std::string what;
    std::chrono::milliseconds patience;  // of the test's menus together
    Clock::time_point deadline;          // shared by every menu of the test
    Clock::time_point sent{};            // the last key press sent; the epoch while none is
    int received = 0;                    // key presses the menu has had since then
    gulong keyHandler = 0;

    ~Pending() {
        g_signal_handler_disconnect(menu, keyHandler);
        if (item != nullptr) g_object_unref(item);
        g_object_unref(menu);
    }
};

gboolean OnKey(GtkWidget*, GdkEvent*, gpointer data) {
    ++static_cast<Pending*>(data)->received;
    return FALSE;  // the menu handles it as ever
}

// Nothing the X server has sent waits to be handled: a key sent before then that the menu has not had went
// elsewhere.
bool NothingQueued(GtkWidget* menu) {
    GdkDisplay* display = gtk_widget_get_display(menu);
    gdk_display_sync(display);
    GdkEvent* next = gdk_display_peek_event(display);
    if (next != nullptr) {
        gdk_event_free(next);
        return false;
    }
    return XEventsQueued(GDK_DISPLAY_XDISPLAY(display), QueuedAlready) == 0;
}

// The menu holds the keyboard: a key sent now goes to it, wherever the pointer and the focus are.
bool HoldsKeyboard(GtkWidget* menu) {
    if (!gtk_widget_get_mapped(menu)) return false;
    GdkDisplay* display = gtk_widget_get_display(menu);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    return keyboard != nullptr && gdk_display_device_is_grabbed(display, keyboard);
}

gboolean Step(gpointer data) {
    auto* answer = static_cast<Pending*>(data);
    if (!gtk_widget_get_visible(answer->menu)) {
        delete answer;
        return G_SOURCE_REMOVE;
    }
    const auto now = Clock::now();
    if (now > answer->deadline) {
        ADD_FAILURE() << "the menu for " << answer->what
                      << " was cancelled: the test's menus did not close within " << answer->patience.count()
                      << " ms";
        gtk_menu_shell_cancel(GTK_MENU_SHELL(answer->menu));
        delete answer;
        return G_SOURCE_REMOVE;
    }
    const bool lost = answer->received == 0 && now - answer->sent > kKeyLost;
    if (lost && HoldsKeyboard(answer->menu) && NothingQueued(answer->menu)) {
        if (answer->item != nullptr) gtk_menu_shell_select_item(GTK_MENU_SHELL(answer->menu), answer->item);
        answer->received = 0;
        answer->sent = now;
        wxUIActionSimulator().Char(answer->item != nullptr ? WXK_RETURN : WXK_ESCAPE);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

MenuAnswer::MenuAnswer(std::chrono::milliseconds patience)
    : m_patience(patience), m_deadline(Clock::now() + patience) {}

void MenuAnswer::Answer(GtkWidget* menu, GtkWidget* item, std::string what) const {
    // Its own copy of the deadline: the menu may outlive this object by a step of its loop.
    auto* answer = new Pending{GTK_WIDGET(g_object_ref(menu)),
                               item != nullptr ? GTK_WIDGET(g_object_ref(item)) : nullptr, std::move(what),
                               m_patience, m_deadline};
    answer->keyHandler = g_signal_connect(menu, "key-press-event", G_CALLBACK(OnKey), answer);
    // Polled from the main loop, which the menu's own loop runs too: no wait here blocks the menu.
    g_timeout_add(20, Step, answer);
}

}  // namespace kxtest
