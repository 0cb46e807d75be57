#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <string>

namespace kxtest {

// Answers the GTK menus a test opens, from the keyboard as a person would, under one deadline for all of
// them: a test that opens menu after menu says why it waits before it reaches its own limit. Made once per
// test (its fixture or its body), at the test's start.
class MenuAnswer {
  public:
    // `patience` runs from here; a minute is a hang guard, not a speed target.
    explicit MenuAnswer(std::chrono::milliseconds patience = std::chrono::minutes(1));

    // Answers an open menu from inside its own loop: once the menu holds the keyboard it highlights `item`
    // and presses Return on it, or presses Escape when `item` is null. A key that never reached the menu (the
    // grab came after it) is pressed again. Past the deadline the menu is cancelled and the test fails,
    // naming `what` it waited for; so is every menu answered after it, at once. Returns at once; the menu
    // closes in its loop.
    void Answer(GtkWidget* menu, GtkWidget* item, std::string what) const;

  private:
    std::chrono::milliseconds m_patience;
    std::chrono::steady_clock::time_point m_deadline;
};

}  // namespace kxtest
