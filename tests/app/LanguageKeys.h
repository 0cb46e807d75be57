#pragma once

// Every key that the windows ask for in the language files, by section; the file-information dialog's in
// the order of its grid.
inline constexpr const wchar_t* kConverterKeys[] = {
    L"IDS_DIALOG_TITLE_NEUTRAL",
    L"IDCS_ADD",
    L"IDCS_START",
    L"IDCS_PAUSE",
    L"IDCS_STOP",
    L"IDCS_STATIC_OUTPUT_SET",
    L"IDCS_STATIC_FORMAT",
    L"IDCS_FORMAT_MKV",
    L"IDCS_FORMAT_MP4",
    L"IDCS_FORMAT_AVI",
    L"IDCS_STATIC_TARGET_PATH",
    L"IDCS_OUTPUT_BROWSE",
    L"IDS_COLUMN_INDEX",
    L"IDS_COLUMN_SOURCE_FILE_NAME",
    L"IDS_COLUMN_DURATION",
    L"IDS_COLUMN_STATE",
    L"IDS_MENU_POPUP_ADD",
    L"IDS_MENU_POPUP_DELETE",
    L"IDS_MENU_POPUP_CLEAR",
    L"IDS_MENU_POPUP_PLAY",
    L"IDS_MENU_POPUP_PROPERTY",
    L"IDS_ABOUTBOX",
    L"IDS_STATE_PAUSE",
    L"IDS_STATE_FINISH",
    L"IDS_STATE_FAIL",
    L"IDS_TASK_LIST_NAME",
    L"IDS_OPEN_DIALOG_TITLE",
    L"IDS_FOLDER_DIALOG_TITLE",
};
inline constexpr const wchar_t* kPropertyKeys[] = {
    L"IDS_ITEM_SOURCE",
    L"IDS_ITEM_SOURCE_FILE_PATH",
    L"IDS_ITEM_SOURCE_VIDEO_SIZE",
    L"IDS_ITEM_SOURCE_VIDEO_FRAME_RATE",
    L"IDS_ITEM_SOURCE_VIDEO_BITRATE",
    L"IDS_ITEM_SOURCE_FILE_SIZE",
    L"IDS_ITEM_SOURCE_VIDEO_FRAME_COUNT",
    L"IDS_ITEM_SOURCE_FILE_DURATION",
    L"IDS_ITEM_DESTINATION",
    L"IDS_ITEM_DESTINATION_FILE_PATH",
    L"IDS_ITEM_DESTINATION_CONTAINER_FORMAT",
};
// The file-information dialog's keys that name no row of its grid.
inline constexpr const wchar_t* kPropertyOtherKeys[] = {
    L"IDS_PROPERTY_GRID_NAME",
};
inline constexpr const wchar_t* kAboutKeys[] = {
    L"IDS_ABOUT_CAPTION",
    L"IDS_ABOUT_VERSION",
    L"IDS_ABOUT_COPYRIGHT",
    L"IDS_ABOUT_OK",
};
