/*
 * Builds the application icon from an image compiled into the program.
 */
#include "AppIcon.h"

#include "KXConverter.xpm"

wxIcon LoadAppIcon() { return wxIcon(kx_converter_xpm); }
