// Holds conversions in the middle of their source, so that the window's ticks meet a conversion under way
// however fast the machine converts. The playback library's callback registration is wrapped at link time
// (--wrap): each frame callback of a converter goes through here, and after the chosen number of frames the
// player is paused from the library's own thread, as the converter's Pause would pause it. The window's
// resume (the converter's Start) sets it playing again. A player is held once unless the test holds it again
// (HoldAgainAfterFrames) while it is held; the hold only pauses the player and never blocks a thread, so a
// converter paused, resumed or deleted meanwhile is never waited on.
#pragma once

namespace kxtest {

// Players that start after this are held after `frames` frame callbacks; 0 holds none.
void HoldPlayersAfterFrames(int frames);
// How many players have been held since the last HoldPlayersAfterFrames.
int HeldPlayers();
// Every player seen so far is held again after `frames` more frame callbacks. Call it while the players
// are held (paused), so that their counts stand still; a player that is never resumed is not held again.
void HoldAgainAfterFrames(int frames);

}  // namespace kxtest
