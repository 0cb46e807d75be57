#include "TempAudioFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

std::string TempFolderPath() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

bool TempAudioFile::Create() {
    Close();
    // A leading dot hides the file from a plain listing for the short moment its name exists.
    std::string path = TempFolderPath() + "/.kxconvert-audio-XXXXXX";
    // O_CREAT | O_EXCL, mode 0600; close-on-exec, so that a player started meanwhile (Play) does not hold it.
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    unlink(path.c_str());
    m_file.reset(fdopen(fd, "w+b"));
    if (!m_file) {
        close(fd);
        return false;
    }
    return true;
}

bool TempAudioFile::Append(const std::int16_t* samples, std::size_t count) {
    return m_file && std::fwrite(samples, sizeof *samples, count, m_file.get()) == count;
}

bool TempAudioFile::Rewind() {
    return m_file && std::fflush(m_file.get()) == 0 && std::fseek(m_file.get(), 0, SEEK_SET) == 0;
}

std::size_t TempAudioFile::Read(std::int16_t* samples, std::size_t count) {
    return m_file ? std::fread(samples, sizeof *samples, count, m_file.get()) : 0;
}

bool TempAudioFile::Failed() const { return !m_file || std::ferror(m_file.get()) != 0; }

void TempAudioFile::Close() { m_file.reset(); }
