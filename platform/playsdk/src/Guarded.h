// The exported functions' guard: no exception leaves the library.
#pragma once

#include <new>
#include <system_error>

#include "MivraSDK.h"

namespace mivra {

template <typename Body>
int Guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return PLAY_E_NO_MEMORY;
    } catch (const std::system_error&) {
        return PLAY_E_NO_MEMORY;
    }
}

}  // namespace mivra
