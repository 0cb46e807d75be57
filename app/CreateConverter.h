#pragma once

#include <wx/string.h>

#include <memory>

#include "ConvertTask.h"

class CBaseConvert;

// The converter of a container, constructed with the source and the output path, not yet started. Null
// for a value that names no container; the driver fails such a task.
std::unique_ptr<CBaseConvert> CreateConverter(ContainerFormat format, const wxString& source,
                                              const wxString& output);
