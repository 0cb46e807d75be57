// The exported C functions: argument checks, then the player. No exception leaves the library.
#include <cstring>
#include <memory>

#include "Guarded.h"
#include "HandleRegistry.h"
#include "MivraSDK.h"
#include "PathUtf8.h"
#include "Player.h"

namespace {

using mivra::Guarded;

// The players that exist.
mivra::HandleRegistry<mivra::Player>& Players() {
    // A function-local static, built on first use and shared by every exported player function.
    static mivra::HandleRegistry<mivra::Player> players;
    return players;
}

// The records' sizes in the recorder maker's 32-bit build, which callers may pass; the native records
// are never smaller.
constexpr int kCreateParamsSize32 = 32;
// Only a lower bound is checked, so a record in either layout is accepted.
constexpr int kCallbackRecordSize32 = 16;

// The size must match exactly: for an int64_t attribute *size must be 8, and a 4 returns
// PLAY_E_INVALID_ARG with `value` untouched. *size is never written.
template <typename T>
int PutAttribute(void* value, int* size, T attribute) {
    if (*size != static_cast<int>(sizeof(T))) {
        return PLAY_E_INVALID_ARG;
    }
    std::memcpy(value, &attribute, sizeof(T));
    return PLAY_OK;
}

}  // namespace

extern "C" {

MIVRA_API int Play_CreateW(PLAY_HANDLE* player, const PlayCreateParams* params) {
    return Guarded([&] {
        if (player == nullptr) {
            return PLAY_E_INVALID_ARG;
        }
        *player = nullptr;
        // The size is checked before `path` is read, so a record shorter than the 32-bit layout is
        // refused without touching its fields.
        if (params == nullptr || params->size < kCreateParamsSize32 || params->path == nullptr) {
            return PLAY_E_INVALID_ARG;
        }
        const std::string path = PathToUtf8(params->path);
        if (path.empty()) {
            return PLAY_E_OPEN;
        }
        std::unique_ptr<mivra::Player> created;
        const int result = mivra::Player::Create(path, created);
        if (result == PLAY_OK) {
            *player = Players().Add(std::move(created));
        }
        return result;
    });
}

MIVRA_API int Play_SetControl(PLAY_HANDLE player, int id, const int* value, int size) {
    return Guarded([&] {
        const std::shared_ptr<mivra::Player> p = Players().Find(player);
        // Every control takes one int, so `size` must equal sizeof(int).
        if (p == nullptr || value == nullptr || size != static_cast<int>(sizeof(int))) {
            return PLAY_E_INVALID_ARG;
        }
        switch (id) {
            case PLAY_CONTROL_MODE:
                // Probe mode is refused while playback is running; after-probe mode stops, waits
                // for the playback thread to go idle and rewinds.
                return p->SetMode(*value);
            case PLAY_CONTROL_STATE:
                return p->SetState(*value);
            default:
                return PLAY_E_INVALID_ARG;
        }
    });
}

MIVRA_API int Play_GetAttribute(PLAY_HANDLE player, int id, void* value, int* size) {
    return Guarded([&] {
        const std::shared_ptr<mivra::Player> p = Players().Find(player);
        if (p == nullptr || value == nullptr || size == nullptr) {
            return PLAY_E_INVALID_ARG;
        }
        switch (id) {
            case PLAY_ATTR_END_REACHED: {
                // Checked before EndReached, so a wrong size is reported as PLAY_E_INVALID_ARG
                // even when the pass has failed.
                if (*size != static_cast<int>(sizeof(int32_t))) {
                    return PLAY_E_INVALID_ARG;
                }
                int32_t reached = 0;
                const int result = p->EndReached(reached);
                // A pass that ended in failure returns that failure instead of the flag.
                return result == PLAY_OK ? PutAttribute(value, size, reached) : result;
            }
            case PLAY_ATTR_TOTAL:
                return PutAttribute(value, size, static_cast<int64_t>(p->Total()));
            case PLAY_ATTR_POSITION:
                return PutAttribute(value, size, static_cast<int64_t>(p->Position()));
            case PLAY_ATTR_FRAME_RATE:
                // FrameRate is a float, so *size must be sizeof(float).
                return PutAttribute(value, size, p->FrameRate());
            default:
                return PLAY_E_INVALID_ARG;
        }
    });
}

// Works only in probe mode. The frame handed out belongs to the caller until Play_FreeDecodeFrame;
// on any failure *frame stays null.
MIVRA_API int Play_GetDecodeFrame(PLAY_HANDLE player, int /*reserved*/, DecodedFrame** frame) {
    return Guarded([&] {
        const std::shared_ptr<mivra::Player> p = Players().Find(player);
        if (p == nullptr || frame == nullptr) {
            return PLAY_E_INVALID_ARG;
        }
        *frame = nullptr;
        return p->GetDecodeFrame(frame);
    });
}

MIVRA_API int Play_FreeDecodeFrame(PLAY_HANDLE player, DecodedFrame* frame) {
    return Guarded([&] {
        const std::shared_ptr<mivra::Player> p = Players().Find(player);
        // Only a frame that GetDecodeFrame handed out and that is not yet freed is accepted; a
        // second free of the same frame, or null, gives PLAY_E_INVALID_ARG.
        return p == nullptr ? PLAY_E_INVALID_ARG : p->FreeDecodeFrame(frame);
    });
}

MIVRA_API int Play_RegisterCallbackFunction(PLAY_HANDLE player, int type, const PlayCallbackRecord* record,
                                            int size) {
    return Guarded([&] {
        const std::shared_ptr<mivra::Player> p = Players().Find(player);
        // A size below the 32-bit layout is refused before any field of the record is read.
        if (p == nullptr || record == nullptr || size < kCallbackRecordSize32) {
            return PLAY_E_INVALID_ARG;
        }
        // Pictures come only as YV12.
        if (type == PLAY_CALLBACK_DECODED_FRAME && record->callback != nullptr &&
            record->fourcc != PLAY_FOURCC_YV12) {
            return PLAY_E_INVALID_ARG;
        }
        // The untyped pointer is cast to the function type that `type` selects; an unknown type
        // gives PLAY_E_INVALID_ARG.
        return p->RegisterCallback(type, record->callback, record->user);
    });
}

MIVRA_API int Play_Release(PLAY_HANDLE player) {
    return Guarded([&] {
        const std::shared_ptr<mivra::Player> p = Players().Find(player);
        if (p == nullptr) {
            return PLAY_E_INVALID_ARG;
        }
        // From a callback on the playback thread this returns PLAY_E_STATE and the handle stays
        // registered.
        const int result = p->Shutdown();
        if (result == PLAY_OK) {
            // The player goes when the last call that found it, this one or one on another thread, returns.
            Players().Remove(player);
        }
        return result;
    });
}

}  // extern "C"
