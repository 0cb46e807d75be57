/* On-disk layout of a recording, shared by the playback library's reader and the recording writer.
 * FORMAT.md beside the reader describes it in prose. All numbers are little-endian. */
#ifndef MIVRA_RECORDING_H
#define MIVRA_RECORDING_H

#include <stdint.h>

#define MIVR_FILE_MAGIC "MVRC" /* bytes 0..3 of the file */
#define MIVR_FILE_VERSION 1
#define MIVR_FILE_HEADER_SIZE 32
#define MIVR_RECORD_MAGIC "FRAM" /* bytes 0..3 of every frame record */
#define MIVR_RECORD_HEADER_SIZE 32
#define MIVR_MAX_FRAME_SIZE (32u << 20) /* a record announcing more is damaged */
#define MIVR_MAX_PICTURE_SIDE 8192     /* a video record wider or taller is damaged */

/* File header, 32 bytes:
 *   0 char[4] magic "MVRC"    4 uint16 version (1)    6 uint16 header size (32, or more: skipped)
 *   8 float32 nominal frame rate (0 when unknown)    12 uint32 flags (0)    16 bytes reserved (0)
 * Frame record, 32 bytes then the payload:
 *   0 char[4] magic "FRAM"    4 int32 type    8 int32 codec    12 uint16 width    14 uint16 height
 *   16 int32 timestamp (ms)   20 uint8 byte flag, 3 bytes 0    24 int32 word flag
 *   28 uint32 payload size    32 payload */

#endif /* MIVRA_RECORDING_H */
