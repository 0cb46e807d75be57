// Holds conversions in the middle of their source, so that the window's ticks meet a conversion under way
// however fast the machine converts. The playback library's callback registration is wrapped at link time
// (--wrap): each frame callback of a converter goes through here, and after the chosen number of frames the
// player is paused from the library's own thread, as the converter's Pause would pause it. The window's
// resume (the converter's Start) sets it playing again. A player is held once unless the test holds it again
// (HoldAgainAfterFrames) while it is held; the hold only pauses the player and never blocks a thread, so a
// converter paused, resumed or deleted meanwhile is never waited on.
// The probe (the frames a converter's first Start pulls with Play_GetDecodeFrame) can be made to crawl the
// same way: after the chosen number of frames, each further frame waits a while before it is read, so that a
// test meets the probe under way however fast the machine reads. It never waits for anything but time.
// The playback itself can crawl alike: each frame callback waits a while once it has been handed on.
#pragma once

namespace kxtest {

// Players that start after this are held after `frames` frame callbacks; 0 holds none.
void HoldPlayersAfterFrames(int frames);
// How many players have been held since the last HoldPlayersAfterFrames.
int HeldPlayers();
// Every player seen so far is held again after `frames` more frame callbacks. Call it while the players
// are held (paused), so that their counts stand still; a player that is never resumed is not held again.
void HoldAgainAfterFrames(int frames);

// Probes of players made after this read `frames` frames at full speed, then wait `delayMs` before each
// further frame; 0 frames: no probe crawls.
void CrawlProbesAfterFrames(int frames, int delayMs);
// Frames that probes have read since the last CrawlProbesAfterFrames, and whether one has begun to crawl.
int ProbeFramesRead();
bool ProbeCrawling();

// Players made after this deliver `frames` frames at full speed, then wait `delayMs` after each further
// frame, so that a test meets a conversion under way; 0 ms: none crawls. Like the hold, it only waits for
// time.
void CrawlPlaybackAfterFrames(int frames, int delayMs);
// Frames the players have handed to their converters since the last CrawlPlaybackAfterFrames.
int FramesPlayed();

}  // namespace kxtest
