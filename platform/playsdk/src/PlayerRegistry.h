// The players that exist, so that a handle that was never made or is already released is refused
// instead of being followed.
#pragma once

#include <memory>

#include "MivraSDK.h"
#include "Player.h"

namespace mivra {

PLAY_HANDLE AddPlayer(std::unique_ptr<Player> player);
// The player behind the handle, or null.
Player* FindPlayer(PLAY_HANDLE handle);
// Takes the player out; the caller destroys it.
std::unique_ptr<Player> RemovePlayer(PLAY_HANDLE handle);

}  // namespace mivra
