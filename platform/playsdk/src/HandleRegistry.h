// The objects behind the handles that the library gave out, so that a handle that was never made or is
// already released is refused instead of being followed.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

namespace mivra {

template <typename T>
class HandleRegistry {
  public:
    void* Add(std::unique_ptr<T> object) {
        std::lock_guard lock(m_mutex);
        void* handle = object.get();
        m_objects.emplace(handle, std::move(object));
        return handle;
    }

    // The object behind the handle, or null.
    T* Find(void* handle) {
        std::lock_guard lock(m_mutex);
        const auto it = m_objects.find(handle);
        return it == m_objects.end() ? nullptr : it->second.get();
    }

    // Takes the object out; the caller destroys it.
    std::unique_ptr<T> Remove(void* handle) {
        std::lock_guard lock(m_mutex);
        const auto it = m_objects.find(handle);
        if (it == m_objects.end()) {
            return nullptr;
        }
        std::unique_ptr<T> object = std::move(it->second);
        m_objects.erase(it);
        return object;
    }

  private:
    std::mutex m_mutex;
    std::unordered_map<void*, std::unique_ptr<T>> m_objects;
};

}  // namespace mivra
