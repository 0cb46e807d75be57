#include "PlayerRegistry.h"

#include <mutex>
#include <unordered_map>

namespace mivra {
namespace {

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<PLAY_HANDLE, std::unique_ptr<Player>>& Players() {
    static std::unordered_map<PLAY_HANDLE, std::unique_ptr<Player>> players;
    return players;
}

}  // namespace

PLAY_HANDLE AddPlayer(std::unique_ptr<Player> player) {
    std::lock_guard lock(RegistryMutex());
    PLAY_HANDLE handle = player.get();
    Players().emplace(handle, std::move(player));
    return handle;
}

Player* FindPlayer(PLAY_HANDLE handle) {
    std::lock_guard lock(RegistryMutex());
    const auto it = Players().find(handle);
    return it == Players().end() ? nullptr : it->second.get();
}

std::unique_ptr<Player> RemovePlayer(PLAY_HANDLE handle) {
    std::lock_guard lock(RegistryMutex());
    const auto it = Players().find(handle);
    if (it == Players().end()) {
        return nullptr;
    }
    std::unique_ptr<Player> player = std::move(it->second);
    Players().erase(it);
    return player;
}

}  // namespace mivra
