#include "ConvertTask.h"

#include "BaseConvert.h"
#include "OutputName.h"

const wchar_t* ContainerText(ContainerFormat format) {
    switch (format) {
        case FORMAT_MP4:
            return L".MP4";
        case FORMAT_AVI:
            return L".AVI";
        case FORMAT_MKV:
        default:
            return L".MKV";
    }
}

ConvertTask::ConvertTask(const wxString& source, const wxString& outputFolder, ContainerFormat format)
    : strSource(source), strOutputFolder(outputFolder), nFormat(format) {}

ConvertTask::~ConvertTask() {
    // Before the strings go.
    DeleteConverter();
}

void ConvertTask::DeleteConverter() {
    // The start's thread is gone before its converter: it uses the converter until Start returns.
    pStart.reset();
    if (pConvert == nullptr) return;
    // Through the virtual destructor, which stops a conversion under way.
    delete pConvert;
    pConvert = nullptr;
    // A conversion that ended before it wrote anything (an unreadable source, Stop, Clear, closing the
    // window) leaves no empty file under the name it had taken.
    DiscardUnusedOutput(strOutputPath);
}
