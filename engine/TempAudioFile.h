// The MP4 writer's temporary audio file: the source's audio samples as it has them (8 kHz), written during
// the probe and read back once when the track is resampled and encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// Made with mkstemp in the user's temporary folder (TMPDIR, else /tmp): a new, empty file under a name
// nobody can guess, created exclusively (a link planted under that name is never followed), readable by
// the user alone. Its name is removed as soon as it exists, so nothing is left behind whatever happens to
// the conversion or the process; the bytes live as long as the object.
class TempAudioFile {
  public:
    TempAudioFile() = default;
    TempAudioFile(const TempAudioFile&) = delete;
    TempAudioFile& operator=(const TempAudioFile&) = delete;

    // Creates the file; false when it cannot be made. Replaces a file this object already holds.
    bool Create();
    bool IsOpen() const { return m_file != nullptr; }
    bool Append(const std::int16_t* samples, std::size_t count);
    // Makes what was appended readable from its start.
    bool Rewind();
    // Reads up to count samples; fewer only at the end of the file (or on a failure, which Failed tells).
    std::size_t Read(std::int16_t* samples, std::size_t count);
    bool Failed() const;
    // Gives the bytes back to the system.
    void Close();

  private:
    struct FileClose {
        void operator()(std::FILE* file) const noexcept { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileClose> m_file;
};

// The folder for temporary files: TMPDIR when it is set and not empty, else /tmp.
std::string TempFolderPath();
