#pragma once

#include <wx/image.h>
#include <wx/window.h>

namespace kxtest {

// What the X server shows of a window now, read with Xlib's XGetImage (wx's screen device context hands the
// first capture of a process back again for later ones). An invalid image when it cannot be read.
wxImage XScreenshot(const wxWindow& window);

// Saves an image under <build>/artifacts.
void SaveArtifact(const wxImage& image, const wxString& name);

}  // namespace kxtest
