// Ownership of the AVIFile references and the xvidcore encoder that the AVI writer holds, each given back
// through the library's own call.
#pragma once

#include <xvid.h>

#include <memory>

#include "AviFile.h"

// Releasing the last reference of the file (the streams hold one each) completes it.
struct AviFileRelease {
    void operator()(PAVIFILE file) const noexcept { AVIFileRelease(file); }
};
using AviFilePtr = std::unique_ptr<AviFileObject, AviFileRelease>;

struct AviStreamRelease {
    void operator()(PAVISTREAM stream) const noexcept { AVIStreamRelease(stream); }
};
using AviStreamPtr = std::unique_ptr<AviStreamObject, AviStreamRelease>;

struct XvidEncoderDestroy {
    void operator()(void* handle) const noexcept { xvid_encore(handle, XVID_ENC_DESTROY, nullptr, nullptr); }
};
using XvidEncoderPtr = std::unique_ptr<void, XvidEncoderDestroy>;
