// A folder of its own for one test's files, removed with everything in it at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace kxtest {

// A new, unique folder under $TMPDIR (or /tmp when that is unset), so parallel tests never share files.
class TempFolder {
  public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

// A test fixture with a fresh folder per test.
class TempFolderTest : public ::testing::Test {
  protected:
    TempFolder m_tmp;
};

}  // namespace kxtest
