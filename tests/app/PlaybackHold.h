// Holds conversions in the middle of their source, so that the window's ticks meet a conversion under way
// however fast the machine converts. The playback library's callback registration is wrapped at link time
// (--wrap): each frame callback of a converter goes through here, and after the chosen number of frames the
// player is paused from the library's own thread, as the converter's Pause would pause it. The window's
// resume (the converter's Start) sets it playing again; a player is held once.
#pragma once

namespace kxtest {

// Players that start after this are held after `frames` frame callbacks; 0 holds none.
void HoldPlayersAfterFrames(int frames);
// How many players have been held since the last HoldPlayersAfterFrames.
int HeldPlayers();

}  // namespace kxtest
