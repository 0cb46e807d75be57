// The engine's calls into the playback library, seen by wrapping the library's functions at link time
// (--wrap): the real library still does the work, the tests see what was asked of it and can replace
// attribute values that a real recording cannot produce.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct PlayCall {
    std::string function;      // "Play_SetControl", ...
    int id = 0;                // control, attribute or callback type
    int value = 0;             // control value
    std::uint32_t fourcc = 0;  // callback registration's picture format
    int size = 0;              // record or value size handed in
};

// Forgets the calls so far.
void ClearPlayCalls();
std::vector<PlayCall> PlayCalls();
int CountPlayCalls(const std::string& function);
bool HasPlayCall(const std::string& function, int id, int value);

// Play_GetAttribute of id answers with value and result instead of asking the library.
void FakeAttribute(int id, std::int64_t value, int result = 0);
// Play_GetAttribute of id runs action first, on the calling thread: something that happens on the library's
// thread while the attribute is read.
void WhileReadingAttribute(int id, std::function<void()> action);
// Play_GetDecodeFrame (the probe's pull of the next frame) runs action first, on the probing thread.
void BeforeProbeFrame(std::function<void()> action);
// Forgets the fakes and the actions.
void ClearFakeAttributes();
