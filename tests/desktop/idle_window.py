"""The idle window as a person and a screen reader meet it: its controls, their states, the saved settings."""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import atspi  # noqa: E402
import desktop  # noqa: E402
from atspi import Role, State  # noqa: E402
from desktop import wait_until  # noqa: E402
from window import ScenarioCase  # noqa: E402

IDLE_BUTTONS = {
    "IDCS_ADD": "enabled",
    "IDCS_START": "enabled",
    "IDCS_PAUSE": "hidden",
    "IDCS_STOP": "disabled",
    "IDCS_OUTPUT_BROWSE": "enabled",
}


class IdleWindow(ScenarioCase):
    def test_controls_show_the_language_texts_and_the_saved_settings(self):
        # A folder name with a blank and a letter outside ASCII, shown as it was saved.
        folder = os.path.join(self.folder, "Videos Ausgabe ü")
        window = self.start_window(folder, container=2)

        self.assertEqual(window.button_states(), IDLE_BUTTONS, window.describe())
        self.assertEqual(window.checked_radios(), [self.texts["IDCS_FORMAT_MP4"]])
        for key in ("IDCS_FORMAT_MKV", "IDCS_FORMAT_MP4", "IDCS_FORMAT_AVI"):
            self.assertTrue(atspi.has_state(window.radio(key), State.ENABLED), key)
        for key in ("IDCS_STATIC_FORMAT", "IDCS_STATIC_TARGET_PATH"):
            self.assertTrue(atspi.has_state(window.control(Role.LABEL, key), State.SHOWING), key)
        self.assertTrue(atspi.find_all(window.frame, Role.PANEL, self.texts["IDCS_STATIC_OUTPUT_SET"]))

        field = window.folder_field()
        self.assertEqual(atspi.text(field), folder)
        self.assertFalse(atspi.has_state(field, State.EDITABLE), "the output folder is chosen, not typed")
        self.screenshot("idle-window")
        self.assertEqual(window.close(), 0)

    def test_start_with_an_empty_list_does_nothing_and_the_chosen_container_is_kept(self):
        folder = os.path.join(self.folder, "out")
        window = self.start_window(folder, container=1)

        window.press("IDCS_START")
        # A control's action runs in the program's next idle pass, in the order pressed: once the radio shows
        # the click that followed Start, Start's own click has been handled too.
        atspi.press(window.radio("IDCS_FORMAT_AVI"))
        avi = [self.texts["IDCS_FORMAT_AVI"]]
        wait_until("the .AVI radio checked", lambda: window.checked_radios() == avi)
        self.assertEqual(window.button_states(), IDLE_BUTTONS, window.describe())

        self.assertEqual(window.close(), 0)
        self.assertEqual(self.session.read_settings(), {"Container Format": "3", "Output Folder": folder})


if __name__ == "__main__":
    desktop.main()
