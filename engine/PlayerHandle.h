// Ownership of the playback library's player and of the frames it lends out.
#pragma once

#include <memory>

#include "MivraSDK.h"

// Releasing the player waits for a running callback and stops all later ones.
struct PlayerRelease {
    void operator()(PLAY_HANDLE player) const noexcept { Play_Release(player); }
};
using PlayerHandle = std::unique_ptr<void, PlayerRelease>;

// A frame from Play_GetDecodeFrame, handed back to its player when it goes.
struct DecodedFrameReturn {
    PLAY_HANDLE player = nullptr;
    void operator()(DecodedFrame* frame) const noexcept { Play_FreeDecodeFrame(player, frame); }
};
using DecodedFramePtr = std::unique_ptr<DecodedFrame, DecodedFrameReturn>;
