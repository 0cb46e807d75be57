#pragma once

#include <wx/icon.h>

// The application icon (48 x 48): the window's icon and the about box's picture.
wxIcon LoadAppIcon();
