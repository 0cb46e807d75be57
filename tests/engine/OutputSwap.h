// A file of the test's own takes the output's name the moment a writer has opened the output: the calls the
// writers open their files with (open for the libavformat writers, AVIFileOpenW for the AVI writer) are
// wrapped at link time (--wrap=open, --wrap=AVIFileOpenW), and the wrappers rename it onto the path as soon
// as the real call has returned.
#pragma once

#include <filesystem>

class OutputSwap {
  public:
    // Armed until the next successful opening of `output` for writing, or until destroyed.
    OutputSwap(const std::filesystem::path& output, const std::filesystem::path& replacement);
    OutputSwap(const OutputSwap&) = delete;
    OutputSwap& operator=(const OutputSwap&) = delete;
    ~OutputSwap();

    // Whether the replacement was renamed onto the output.
    bool Done() const;
};
