/*
 * Captures a window's on-screen pixels straight from the X server's root window into a wxImage,
 * and writes test images as PNG files under the artifacts folder.
 */
#include "XScreenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <filesystem>
#include <memory>

namespace kxtest {

wxImage XScreenshot(const wxWindow& window) {
    const wxRect rect = window.GetScreenRect();
    // XCloseDisplay runs when this pointer leaves scope, so every return path closes the display.
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display || rect.IsEmpty()) return wxImage();
    // XDestroyImage is a macro.
    struct ImageFree {
        void operator()(XImage* image) const { XDestroyImage(image); }
    };
    const std::unique_ptr<XImage, ImageFree> image(XGetImage(display.get(), DefaultRootWindow(display.get()),
                                                             rect.x, rect.y, rect.width, rect.height,
                                                             AllPlanes, ZPixmap));
    if (!image) return wxImage();
    wxImage shot(rect.width, rect.height);
    for (int y = 0; y < rect.height; ++y) {
        for (int x = 0; x < rect.width; ++x) {
            const unsigned long pixel = XGetPixel(image.get(), x, y);
            // Red, green and blue come from bits 16–23, 8–15 and 0–7 of the pixel value: 0x336699
            // gives 0x33, 0x66, 0x99.
            shot.SetRGB(x, y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
        }
    }
    return shot;
}

void SaveArtifact(const wxImage& image, const wxString& name) {
    std::filesystem::create_directories(KX_ARTIFACTS_DIR);
    // The PNG handler is added only when none is registered yet, since SaveFile with
    // wxBITMAP_TYPE_PNG needs one.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    image.SaveFile(wxString(KX_ARTIFACTS_DIR "/") + name, wxBITMAP_TYPE_PNG);
}

}  // namespace kxtest
