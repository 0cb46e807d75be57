#pragma once

#include <wx/string.h>

#include <cstdint>
#include <memory>

#include "ConverterStart.h"

class CBaseConvert;

// Where a task stands; the numbers are the window's throughout.
enum TaskState : std::int32_t {
    STATE_WAIT = 0,
    STATE_PAUSE = 1,
    STATE_CONVERT = 2,
    STATE_FINISH = 3,
    STATE_FAIL = 4,
};

// The container of an output: the order of the radio buttons, the stored setting and the converter class.
enum ContainerFormat : std::int32_t {
    FORMAT_MKV = 1,
    FORMAT_MP4 = 2,
    FORMAT_AVI = 3,
};

// ".MKV", ".MP4" or ".AVI"; the output extension is its lower-case form.
const wchar_t* ContainerText(ContainerFormat format);

// The window's record of one listed recording. It owns its converter: destroying the record deletes the
// converter first (which stops a conversion under way, also one whose first Start still runs), then the
// strings.
struct ConvertTask {
    ConvertTask(const wxString& source, const wxString& outputFolder, ContainerFormat format);
    ConvertTask(const ConvertTask&) = delete;
    ConvertTask& operator=(const ConvertTask&) = delete;
    ~ConvertTask();

    wxString strSource;
    wxString strOutputFolder;
    // The file that the task's latest conversion writes into, chosen when its converter is made (the name
    // BuildOutputPath gives, or a numbered one beside it); empty before that.
    wxString strOutputPath;
    ContainerFormat nFormat;
    std::uint32_t nElapsed = 0;  // milliseconds spent converting
    TaskState nState = STATE_WAIT;
    // Set by the conversion driver for the current task only; owned.
    CBaseConvert* pConvert = nullptr;
    // The converter's first Start while it runs on a thread of its own; the driver drops it once it has
    // seen Start return. Until then nothing may be asked of pConvert.
    std::unique_ptr<ConverterStart> pStart;

    // The first Start of the converter is still under way.
    bool Starting() const { return pStart != nullptr && !pStart->Finished(); }
    // Ends a first Start still under way (its probe stops before the next frame), then deletes the converter.
    void DeleteConverter();
};
