/*
 * Keeps the players in one HandleRegistry made on first use: AddPlayer hands it ownership for a
 * handle, FindPlayer looks a handle up, and RemovePlayer hands ownership back.
 */
#include "PlayerRegistry.h"

#include "HandleRegistry.h"

namespace mivra {
namespace {

HandleRegistry<Player>& Players() {
    static HandleRegistry<Player> players;
    return players;
}

}  // namespace

PLAY_HANDLE AddPlayer(std::unique_ptr<Player> player) { return Players().Add(std::move(player)); }

Player* FindPlayer(PLAY_HANDLE handle) { return Players().Find(handle); }

std::unique_ptr<Player> RemovePlayer(PLAY_HANDLE handle) { return Players().Remove(handle); }

}  // namespace mivra
