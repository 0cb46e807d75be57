/* What tests may change in the AVI writer, beside the AVIFile calls. */
#ifndef KX_AVIFILE_TESTING_H
#define KX_AVIFILE_TESTING_H

#include "AviFile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The size past which a file continues in a new RIFF (1 GiB unless changed), for the files opened after
 * the call; 0 restores 1 GiB. Returns the limit before the call. Lets tests write OpenDML files of a few
 * hundred kilobytes. */
AVIFILE_API uint32_t AVIFileSetRiffLimit(uint32_t bytes);

#ifdef __cplusplus
}
#endif

#endif /* KX_AVIFILE_TESTING_H */
