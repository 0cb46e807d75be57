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
    // Through the virtual destructor, which stops a conversion under way before the strings go.
    delete pConvert;
    pConvert = nullptr;
}
