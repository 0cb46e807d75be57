/* Playback library for recorder files: the functions, ids, result codes and records that callers use.
 *
 * Results are ints, negative on failure. Records keep the field order and field widths of the recorder
 * maker's 32-bit library; pointers are native, so byte offsets differ on 64-bit builds. Paths are wide
 * strings (wchar_t). */
#ifndef MIVRASDK_H
#define MIVRASDK_H

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define MIVRA_API __attribute__((visibility("default")))
#else
#define MIVRA_API
#endif

typedef void* PLAY_HANDLE;

/* Result codes. */
#define PLAY_OK 0
#define PLAY_E_END_OF_FILE ((int)0x8AB50023) /* no more frames: the normal end of a pass */
#define PLAY_E_INVALID_ARG ((int)0x8AB50030) /* null handle, null pointer, wrong size or unknown id */
#define PLAY_E_OPEN ((int)0x8AB50031)        /* not opened, or a read failed: also a file cut while read */
#define PLAY_E_FORMAT ((int)0x8AB50032)      /* not a recording, or a damaged header or record */
#define PLAY_E_STATE ((int)0x8AB50033)       /* the call does not fit the player's mode or state */
#define PLAY_E_NO_MEMORY ((int)0x8AB50034)   /* an allocation failed */

/* Play_SetControl ids and values. */
#define PLAY_CONTROL_MODE 1
#define PLAY_MODE_PROBE 0x10001000   /* Play_GetDecodeFrame hands out frames in file order, audio decoded */
#define PLAY_MODE_AFTER_PROBE 0x3113 /* leave probing; the next play starts from the beginning */
#define PLAY_MODE_DECODED 0x1013     /* playback calls the decoded-frame callback */
#define PLAY_MODE_STREAM 0           /* playback calls the stream-frame callback */
#define PLAY_CONTROL_STATE 2
#define PLAY_STATE_STOP 1
#define PLAY_STATE_PAUSE 2
#define PLAY_STATE_PLAY 3

/* Play_GetAttribute ids. */
#define PLAY_ATTR_END_REACHED 11 /* int32, 4 bytes: non-zero once every frame has been delivered */
#define PLAY_ATTR_TOTAL 16       /* int64, 8 bytes: size of the recording in bytes */
#define PLAY_ATTR_POSITION 17    /* int64, 8 bytes: bytes delivered; the last record's only with the end */
#define PLAY_ATTR_FRAME_RATE 24  /* float, 4 bytes: the recorder's nominal frame rate, 0 when unknown */

/* Callback types for Play_RegisterCallbackFunction. */
#define PLAY_CALLBACK_END 2
#define PLAY_CALLBACK_STREAM_FRAME 4
#define PLAY_CALLBACK_DECODED_FRAME 5

#define PLAY_FOURCC_YV12 0x32315659u

/* Frame types. */
#define FRAME_TYPE_AUDIO 1
#define FRAME_TYPE_KEY 2 /* video key frame; 3 to 5 are other video frames */

/* Codec codes. Video 3 to 7 are H.264 Annex B, one access unit a frame, parameter sets in key frames;
 * callers copy 3 to 6 as they are. Video 1 is MPEG-4 Part 2, which the library decodes only.
 * Audio: 3 G.711 A-law, 1 16-bit little-endian PCM, 2 G.711 mu-law; all 8000 Hz mono. */
#define VIDEO_CODEC_MPEG4 1
#define VIDEO_CODEC_H264 3
#define VIDEO_CODEC_H264_ALT 7
#define AUDIO_CODEC_PCM 1
#define AUDIO_CODEC_ULAW 2
#define AUDIO_CODEC_ALAW 3

typedef struct PlayCreateParams {
    int32_t size;        /* 32 */
    int32_t reserved[4]; /* 0 */
    int32_t one;         /* 1 */
    const wchar_t* path; /* the recording file */
    int32_t one2;        /* 1 */
} PlayCreateParams;

/* One frame of the recording. The data belongs to the library and is valid during the call that hands
 * it out (a callback, or until Play_FreeDecodeFrame). */
typedef struct FrameInfo {
    int32_t reserved0[3];
    int32_t dataSize;    /* bytes at data */
    unsigned char* data; /* the frame's compressed bytes */
    int32_t reserved1[2];
    int32_t type;    /* FRAME_TYPE_AUDIO, FRAME_TYPE_KEY, 3 to 5 other video */
    int32_t codec;   /* codec code, see above */
    uint16_t width;  /* picture width (video) */
    uint16_t height; /* picture height (video) */
    int32_t reserved2[7];
    int32_t timestamp; /* milliseconds of the recorder's clock */
    uint8_t reserved3[3];
    uint8_t byteFlag; /* recorder flags, stored as recorded */
    int32_t wordFlag;
} FrameInfo;

typedef struct DecodedFrame {
    int32_t reserved0[5];
    FrameInfo* frameInfo; /* the frame, with its compressed bytes */
    int32_t reserved1;
    uint16_t channels;      /* audio: 1 */
    uint16_t bitsPerSample; /* audio: 16 */
    int32_t lumaStride;     /* video: bytes per luma row, the picture width */
    int32_t reserved2;
    unsigned char* picture; /* video: YV12, Y then V then U planes, rows back to back */
    int32_t reserved3;
    int16_t* pcm;     /* audio: 16-bit 8000 Hz mono samples */
    int32_t pcmBytes; /* audio: bytes at pcm */
} DecodedFrame;

typedef void (*PlayEndCallback)(PLAY_HANDLE player, void* user);
typedef void (*PlayStreamFrameCallback)(PLAY_HANDLE player, const FrameInfo* frame, void* user);
typedef void (*PlayDecodedFrameCallback)(PLAY_HANDLE player, const DecodedFrame* frame, void* user);

typedef struct PlayCallbackRecord {
    void* callback;  /* one of the three callback types, by the registration's type */
    void* user;      /* handed back to every call */
    uint32_t fourcc; /* PLAY_FOURCC_YV12 for PLAY_CALLBACK_DECODED_FRAME, else 0 */
    int32_t reserved;
} PlayCallbackRecord;

MIVRA_API int Play_CreateW(PLAY_HANDLE* player, const PlayCreateParams* params);
MIVRA_API int Play_SetControl(PLAY_HANDLE player, int id, const int* value, int size);
MIVRA_API int Play_GetAttribute(PLAY_HANDLE player, int id, void* value, int* size);
MIVRA_API int Play_GetDecodeFrame(PLAY_HANDLE player, int reserved, DecodedFrame** frame);
MIVRA_API int Play_FreeDecodeFrame(PLAY_HANDLE player, DecodedFrame* frame);
MIVRA_API int Play_RegisterCallbackFunction(PLAY_HANDLE player, int type, const PlayCallbackRecord* record,
                                            int size);
MIVRA_API int Play_Release(PLAY_HANDLE player);

/* File information, for a dialog that shows what a recording holds. A file opened here is independent of
 * the players above. Results are ints, negative on failure (the PLAY_E_ codes).
 *
 * - Opening starts the file's index, built on a thread of the library: picture size, video frame count and
 *   duration come from it, and the queries fail with PLAY_E_STATE until it is complete. File size and
 *   frame rate are known at once.
 * - KX_PLAY2_Play decodes the file from its start on a thread of the library, handing every record to the
 *   decode callback; KX_PLAY2_Stop ends that thread and joins it, so no decode callback runs once it has
 *   returned, and rewinds.
 * - The index-completed callback is called once per registration, on a thread of the library, when the
 *   index is complete: at once when it already was.
 * - A callback may register either callback (the decode callback also as null and null: no further call
 *   follows); it may not play, stop or close its own file (PLAY_E_STATE): those wait for its thread. */
typedef void* PLAY2_HANDLE;

/* What the decode callback receives, valid during the call. Offsets 12, 32 and 36 hold on every build. */
typedef struct Play2FrameInfo {
    int32_t reserved0[3];
    int32_t type;      /* 12: PLAY2_FRAME_PICTURE for every video record, 1 for audio, else the record's */
    int32_t codec;     /* 16: the record's codec code */
    int32_t timestamp; /* 20: milliseconds of the recorder's clock */
    int32_t reserved1[2];
    int32_t width;  /* 32: picture width in pixels; 0 when the record carries no picture */
    int32_t height; /* 36: picture height in pixels, half-height pictures doubled; 0 without picture */
    const unsigned char* picture; /* YV12 as DecodedFrame has it, width x height; null without picture */
} Play2FrameInfo;

#define PLAY2_FRAME_AUDIO 1
#define PLAY2_FRAME_PICTURE 2

typedef void (*Play2DecodeCallback)(PLAY2_HANDLE file, const Play2FrameInfo* frame, void* user);
typedef void (*Play2IndexCompletedCallback)(PLAY2_HANDLE file, void* user);

/* 0 or more with *file set; negative with *file null (PLAY_E_OPEN, PLAY_E_FORMAT as Play_CreateW). */
MIVRA_API int KX_PLAY2_OpenFileW(PLAY2_HANDLE* file, const wchar_t* path);
/* reserved: 0. A null callback ends the calls. */
MIVRA_API int KX_PLAY2_RegisterDecodeCallback(PLAY2_HANDLE file, int32_t reserved,
                                              Play2DecodeCallback callback, void* user);
MIVRA_API int KX_PLAY2_Play(PLAY2_HANDLE file);
MIVRA_API int KX_PLAY2_Stop(PLAY2_HANDLE file);
MIVRA_API int KX_PLAY2_RegisterFileIndexCompletedCallback(PLAY2_HANDLE file,
                                                          Play2IndexCompletedCallback callback, void* user);
/* The first video record's picture, as the decode callback delivers it. */
MIVRA_API int KX_PLAY2_GetPictureSize(PLAY2_HANDLE file, int32_t* width, int32_t* height);
/* The header's nominal rate; when it is 0 (unknown), measured from the video records' timestamps. */
MIVRA_API int KX_PLAY2_GetVideoFrameRate(PLAY2_HANDLE file, float* rate);
MIVRA_API int KX_PLAY2_GetFileSize(PLAY2_HANDLE file, int64_t* size);
MIVRA_API int KX_PLAY2_GetFileVideoFrameCount(PLAY2_HANDLE file, uint32_t* count);
/* From the earliest record's time to the latest record's end, in milliseconds. */
MIVRA_API int KX_PLAY2_GetFileDuration(PLAY2_HANDLE file, uint32_t* duration);
MIVRA_API int KX_PLAY2_Close(PLAY2_HANDLE file);

#ifdef __cplusplus
}
#endif

#endif /* MIVRASDK_H */
