/*
 * Picks the converter class that matches a container format and constructs it, unstarted, from the
 * source and output paths as wide strings.
 */
#include "CreateConverter.h"

#include "ConvertAvi.h"
#include "ConvertMkv.h"
#include "ConvertMp4.h"

std::unique_ptr<CBaseConvert> CreateConverter(ContainerFormat format, const wxString& source,
                                              const wxString& output) {
    const std::wstring src = source.ToStdWstring();
    const std::wstring dst = output.ToStdWstring();
    switch (format) {
        case FORMAT_MKV:
            return std::make_unique<CConvertMkv>(src.c_str(), dst.c_str());
        case FORMAT_MP4:
            return std::make_unique<CConvertMp4>(src.c_str(), dst.c_str());
        case FORMAT_AVI:
            return std::make_unique<CConvertAvi>(src.c_str(), dst.c_str());
        // Any number outside the three formats, such as one cast from a stored integer, yields
        // null.
        default:
            return nullptr;
    }
}
