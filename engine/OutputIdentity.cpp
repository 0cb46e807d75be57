/*
 * Compares the device and inode numbers from stat to tell whether a path still leads to the file
 * the writer opened, and removes it only then. Remember must come first: until it does, StillNamed
 * reports true and Remove does nothing. NamesSameFile makes the same comparison between two paths.
 */
#include "OutputIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include "PathUtf8.h"

void OutputIdentity::Remember(const std::wstring& path, const struct stat& opened) {
    m_bKnown = true;
    m_path = path;
    m_device = opened.st_dev;
    m_inode = opened.st_ino;
}

bool OutputIdentity::StillNamed() const {
    if (!m_bKnown) {
        return true;
    }
    struct stat st {};
    // stat follows symbolic links, so a link to the noted file still counts; a name that is gone
    // makes stat fail, giving false.
    return ::stat(PathToUtf8(m_path).c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode;
}

void OutputIdentity::Remove() const {
    if (!m_bKnown) {
        return;
    }
    // lstat: the name itself, not what a link leads to.
    const std::string path = PathToUtf8(m_path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == m_device &&
        st.st_ino == m_inode) {
        ::unlink(path.c_str());
    }
}

bool NamesSameFile(const std::wstring& a, const std::wstring& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(PathToUtf8(a).c_str(), &first) == 0 && ::stat(PathToUtf8(b).c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
