// Which file an output path named when the writer created it. A folder removed or a file renamed during a
// conversion leaves the writer writing into a file that no name reaches any more; the end of the
// conversion asks this whether its result is still where the user will look for it.
#pragma once

#include <sys/types.h>

#include <string>

class OutputIdentity {
  public:
    // Notes the file the path names now; false when it names none.
    bool Remember(const std::wstring& path);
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
