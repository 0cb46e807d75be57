/* AVI file writing: the AVIFile calls that the converter makes, their records, flags and result codes.
 *
 * The records keep the field order and widths of the Windows declarations; wchar_t is 4 bytes here. Results
 * are 32-bit, negative on failure. A file and each of its streams are reference-counted objects: a stream
 * holds a reference to its file, and the file is completed (headers, lengths and indexes written, closed)
 * when its last reference is released. Files past the RIFF size limit (1 GiB) continue in further RIFFs
 * with OpenDML indexes, so they stay readable past 2 and 4 GB. Writing only; nothing here reads AVI. */
#ifndef KX_AVIFILE_H
#define KX_AVIFILE_H

#include <stdint.h>
#include <sys/stat.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define AVIFILE_API __attribute__((visibility("default")))
#else
#define AVIFILE_API
#endif

typedef int32_t HRESULT;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t UINT;

#define mmioFOURCC(a, b, c, d)                                                        \
    ((DWORD)(uint8_t)(a) | ((DWORD)(uint8_t)(b) << 8) | ((DWORD)(uint8_t)(c) << 16) | \
     ((DWORD)(uint8_t)(d) << 24))

#define streamtypeVIDEO mmioFOURCC('v', 'i', 'd', 's')
#define streamtypeAUDIO mmioFOURCC('a', 'u', 'd', 's')

/* AVIFileOpenW modes: only writing a new file (OF_WRITE | OF_CREATE) is supported; a file that exists is
 * emptied. */
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_CREATE 0x1000

/* AVIStreamWrite flags. */
#define AVIIF_KEYFRAME 0x00000010L

#define WAVE_FORMAT_ALAW 0x0006

/* Results. */
#define AVIERR_OK 0
#define AVIERR_UNSUPPORTED ((HRESULT)0x80044065) /* a mode, call order or format this writer does not do */
#define AVIERR_MEMORY ((HRESULT)0x80044067)
#define AVIERR_BADFLAGS ((HRESULT)0x80044069)
#define AVIERR_BADPARAM ((HRESULT)0x8004406A)  /* null pointer, negative size or position, bad record */
#define AVIERR_BADSIZE ((HRESULT)0x8004406B)   /* a write that is not whole samples, or a full index */
#define AVIERR_FILEWRITE ((HRESULT)0x8004406E) /* the file refused data: this and every later write fail */
#define AVIERR_FILEOPEN ((HRESULT)0x8004406F)

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT;

typedef struct _AVISTREAMINFOW {
    DWORD fccType;    /* streamtypeVIDEO or streamtypeAUDIO */
    DWORD fccHandler; /* written as given */
    DWORD dwFlags;
    DWORD dwCaps;
    WORD wPriority;
    WORD wLanguage;
    DWORD dwScale; /* dwRate / dwScale samples a second; neither may be 0 */
    DWORD dwRate;
    DWORD dwStart;
    DWORD dwLength; /* ignored: the writer counts the samples written */
    DWORD dwInitialFrames;
    DWORD dwSuggestedBufferSize; /* raised to the stream's largest chunk */
    DWORD dwQuality;
    DWORD dwSampleSize; /* 0: one chunk is one sample (video); else bytes a sample (audio) */
    RECT rcFrame;
    DWORD dwEditCount;
    DWORD dwFormatChangeCount;
    wchar_t szName[64];
} AVISTREAMINFOW;

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER; /* 40 bytes */

#pragma pack(push, 1)
typedef struct tWAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
} WAVEFORMATEX; /* 18 bytes */
#pragma pack(pop)

typedef struct AviFileObject* PAVIFILE;
typedef struct AviStreamObject* PAVISTREAM;

/* Counted; this writer needs no set-up, so the two only keep the count. */
AVIFILE_API void AVIFileInit(void);
AVIFILE_API void AVIFileExit(void);

/* Creates (or empties) the file at the UTF-16/UTF-32 path and gives its first reference. handlerClass
 * must be null: the file is always written as AVI. */
AVIFILE_API HRESULT AVIFileOpenW(PAVIFILE* file, const wchar_t* path, UINT mode, const void* handlerClass);

/* Adds a stream (at most 100, all before the first write) and gives its first reference; the stream holds
 * one of the file's. */
AVIFILE_API HRESULT AVIFileCreateStreamW(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOW* info);

/* The stream's format ('strf'), written as given; position 0 only, before the file's first write. */
AVIFILE_API HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, const void* format, LONG size);

/* Appends one chunk of size bytes to the stream, in call order whatever start is; AVIIF_KEYFRAME marks it
 * as a key frame in the indexes. A stream with dwSampleSize counts size / dwSampleSize samples (size must
 * be whole samples) and indexes every chunk as a key frame; otherwise a chunk is one sample. A write that the
 * file refuses fails this call and every later one. */
AVIFILE_API HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, const void* data, LONG size,
                                   DWORD flags, LONG* samplesWritten, LONG* bytesWritten);

/* Each returns the references left. Releasing the last reference of the file completes it (the buffered
 * chunks, the indexes and the final header) and closes it; when any of that could not be written (a full
 * disk), that release returns AVIFILE_RELEASE_FAILED instead of 0, and the file holds what it got. */
#define AVIFILE_RELEASE_FAILED ((ULONG)AVIERR_FILEWRITE)
AVIFILE_API ULONG AVIStreamRelease(PAVISTREAM stream);
AVIFILE_API ULONG AVIFileRelease(PAVIFILE file);

/* Not an AVIFile call of Windows: fills *st with fstat of the file that AVIFileOpenW opened, from its
 * descriptor, so that the caller knows the file it writes even when another has taken its name since.
 * AVIERR_BADPARAM for a null argument, AVIERR_FILEOPEN when fstat fails. */
AVIFILE_API HRESULT AVIFileStat(PAVIFILE file, struct stat* st);

#ifdef __cplusplus
}
#endif

#endif /* KX_AVIFILE_H */
