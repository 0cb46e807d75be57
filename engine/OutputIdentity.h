// Which file the writer opened at an output path. A folder removed or a file renamed during a conversion
// leaves the writer writing into a file that no name reaches any more; the end of the conversion asks this
// whether its result is still where the user will look for it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

class OutputIdentity {
  public:
    // Notes the file that the writer opened at the path, as fstat gave it from the writer's descriptor: a
    // file that takes the name afterwards, even at once, is not the writer's.
    void Remember(const std::wstring& path, const struct stat& opened);
    // True when the path still names the file that Remember noted (true when nothing was noted).
    bool StillNamed() const;
    // Removes the name when it still names the noted file directly, as a regular file, and only then:
    // whatever has taken the name since is someone else's, and so are a device, a pipe, a socket and a
    // symbolic link the writer was told to write through.
    void Remove() const;

  private:
    std::wstring m_path;
    bool m_bKnown = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// Whether the two paths name one file (same device and inode), whatever way each spells it: the same
// name, a relative one, a hard link or a symbolic link. False when either names no file.
bool NamesSameFile(const std::wstring& a, const std::wstring& b);
