// The objects behind the handles that the library gave out, so that a handle that was never made or is
// already released is refused instead of being followed. Every call that finds an object shares its
// ownership: a release on another thread (the library's callers may use several) takes the object out, and
// it goes when the last call that found it returns.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

namespace mivra {

template <typename T>
class HandleRegistry {
  public:
    void* Add(std::unique_ptr<T> object) {
        std::shared_ptr<T> shared(std::move(object));
        std::lock_guard lock(m_mutex);
        void* handle = shared.get();
        m_objects.emplace(handle, std::move(shared));
        return handle;
    }

    // The object behind the handle, or null.
    std::shared_ptr<T> Find(void* handle) {
        std::lock_guard lock(m_mutex);
        const auto it = m_objects.find(handle);
        return it == m_objects.end() ? nullptr : it->second;
    }

    // Takes the object out.
    std::shared_ptr<T> Remove(void* handle) {
        std::lock_guard lock(m_mutex);
        const auto it = m_objects.find(handle);
        if (it == m_objects.end()) {
            return nullptr;
        }
        std::shared_ptr<T> object = std::move(it->second);
        m_objects.erase(it);
        return object;
    }

  private:
    std::mutex m_mutex;
    std::unordered_map<void*, std::shared_ptr<T>> m_objects;
};

}  // namespace mivra
