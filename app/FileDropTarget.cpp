/*
 * Forwards every drop on the window to the main dialog and always reports it accepted.
 */
#include "FileDropTarget.h"

#include "KXConverterDlg.h"

bool CFileDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) {
    m_dlg.OnDropFiles(files);
    return true;
}
