/*
 * Lists the three writers with a factory each, and runs one converter from Start to its deletion,
 * for tests repeated per writer.
 */
#include "WriterKind.h"

#include "ConvertAvi.h"
#include "ConvertMkv.h"
#include "ConvertMp4.h"
#include "TestMedia.h"

namespace {

template <typename Converter>
std::unique_ptr<CBaseConvert> Make(const wchar_t* source, const wchar_t* output) {
    return std::make_unique<Converter>(source, output);
}

}  // namespace

std::vector<WriterKind> AllWriters() {
    return {{"Matroska", ".mkv", &Make<CConvertMkv>},
            {"MP4", ".mp4", &Make<CConvertMp4>},
            {"AVI", ".avi", &Make<CConvertAvi>}};
}

int RunToEnd(std::unique_ptr<CBaseConvert> convert) {
    // When Start fails, the progress is read once without polling.
    const int progress = convert->Start() ? WaitForProgressEnd(*convert) : convert->GetProgress();
    // The converter is deleted before the result is returned, so its destructor has run when the
    // caller checks the output.
    convert.reset();
    return progress;
}

int Convert(const WriterKind& writer, const std::filesystem::path& source,
            const std::filesystem::path& output) {
    return RunToEnd(writer.make(source.wstring().c_str(), output.wstring().c_str()));
}
