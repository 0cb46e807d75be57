"""The window under a German desktop, whose numbers are written with a decimal comma: GTK speaks German, while
the window's own numbers (times, sizes, rates) keep the dot and the form they have in every language."""

import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import atspi  # noqa: E402
import convert_run  # noqa: E402  (its helpers; imported as a module so that its cases do not run here)
import desktop  # noqa: E402
import list_commands  # noqa: E402
import media  # noqa: E402
from atspi import Role, State  # noqa: E402
from desktop import wait_until  # noqa: E402
from window import FileChooser, ScenarioCase  # noqa: E402


class GermanDesktop(ScenarioCase):
    # No German language file: the window falls back to the English one, GTK follows the locale.
    LOCALE = "de_DE.UTF-8"
    GTK_LANGUAGE = "de"

    def test_numbers_keep_their_dot_where_the_desktop_writes_a_comma(self):
        sources = os.path.join(self.folder, "recordings")
        os.makedirs(sources)
        name = "kamera 1.mvr"
        pictures = media.make_recording(self.paths["make_recording"], os.path.join(sources, name), 3)
        window = self.start_window(os.path.join(self.folder, "out"), container=1)
        self.assertNotEqual(self.gtk["_Open"], "Open", "GTK has no German text for its Open button")

        # The chooser's Open button is found by GTK's German text.
        window.click(window.button("IDCS_ADD"))
        FileChooser(window).choose(sources, [name])
        wait_until("the row", lambda: convert_run.rows_when(window, lambda r: len(r) == 1))
        window.press("IDCS_START")
        finished = self.texts["IDS_STATE_FINISH"]
        rows = wait_until("the row finished", lambda: window.button_states() == convert_run.IDLE and
                          convert_run.rows_when(window, lambda r: r[0][3] == finished),
                          timeout=convert_run.RUN_DEADLINE)
        self.assertRegex(rows[0][2], r"^\d{2}:\d{2}:\d{2}$")

        items = list_commands.ListCommands.popup_menu(self, window, 0)
        window.click(items[self.texts["IDS_MENU_POPUP_PROPERTY"]])
        dialog, _, grid = list_commands.ListCommands.file_information(self, window)
        label = lambda key: self.texts.label(key, "Property Dialog")  # noqa: E731
        values = {}
        for row_name, value in grid:
            values.setdefault(row_name, value)
        self.screenshot("german-file-information")
        # The recording's own figures: 25 pictures a second for 3 seconds, a size of some kilobytes.
        self.assertEqual(values[label("IDS_ITEM_SOURCE_VIDEO_FRAME_RATE")], "25.0 fps")
        self.assertEqual(values[label("IDS_ITEM_SOURCE_VIDEO_FRAME_COUNT")], str(pictures))
        self.assertEqual(values[label("IDS_ITEM_SOURCE_FILE_DURATION")], "00:00:03")
        size = os.path.getsize(os.path.join(sources, name))
        self.assertEqual(values[label("IDS_ITEM_SOURCE_FILE_SIZE")], f"{size / 1024:.1f} KB")
        self.assertRegex(values[label("IDS_ITEM_SOURCE_VIDEO_BITRATE")], re.compile(r"^\d+ kbps$"))
        self.session.keys("Escape")
        wait_until("the dialog closed", lambda: not atspi.has_state(dialog, State.SHOWING))
        self.assertEqual(window.close(), 0)


if __name__ == "__main__":
    desktop.main()
