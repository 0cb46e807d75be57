#pragma once

// Ids of the windows' controls, commands and timer.

enum : int {
    IDM_ABOUTBOX = 0x10,  // the About item; last in the list's popup menu
    IDT_CONVERT = 100,    // the conversion timer

    IDC_LIST_TASK = 1000,
    IDC_RADIO_MKV = 1001,
    IDC_RADIO_MP4 = 1002,
    IDC_RADIO_AVI = 1003,
    IDC_BUTTON_ADD = 1005,
    IDC_EDIT_OUTPUT = 1006,
    IDC_BUTTON_BROWSE = 1007,
    IDC_BUTTON_STOP = 1008,
    IDC_BUTTON_START = 1009,
    IDC_BUTTON_PAUSE = 1010,
    IDC_STATIC_OUTPUT_SET = 1011,
    IDC_STATIC_FORMAT = 1012,
    IDC_STATIC_TARGET_PATH = 1013,

    // The Windows resource's 32780 to 32785 less 2000: wxWidgets takes menu ids below 0x7FFF only.
    ID_MENU_POPUP_ADD = 30780,
    ID_MENU_POPUP_DELETE = 30781,
    ID_MENU_POPUP_CLEAR = 30782,
    ID_MENU_POPUP_PROPERTY = 30783,
    ID_MENU_POPUP_PLAY = 30785,
};
