#include "ConvertTask.h"

#include "BaseConvert.h"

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
    // Through the virtual destructor, which stops a conversion under way.
    delete pConvert;
    pConvert = nullptr;
}
