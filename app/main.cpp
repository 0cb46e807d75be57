// The program's entry: everything else is in the kxapp library.
#include "KXConverterApp.h"

wxIMPLEMENT_APP(CKXConverterApp);
