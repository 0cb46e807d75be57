#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <string>

namespace kxtest {

// Answers an open GTK menu from the keyboard as a person would, from inside the menu's own loop: once the
// menu holds the keyboard it highlights `item` and presses Return on it, or presses Escape when `item` is
// null. A key that never reached the menu (the grab came after it) is pressed again. Past `patience` the menu
// is cancelled and the test fails, naming `what` it waited for. Returns at once; the menu closes in its loop.
void AnswerMenu(GtkWidget* menu, GtkWidget* item, std::string what,
                std::chrono::milliseconds patience = std::chrono::seconds(30));

}  // namespace kxtest
