"""The idle window as a person and a screen reader meet it: its controls, their states, the saved settings."""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import atspi  # noqa: E402
import desktop  # noqa: E402
from atspi import Role, State  # noqa: E402
from desktop import wait_until  # noqa: E402
from window import FileChooser, ScenarioCase, folder_field_name  # noqa: E402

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
        # The program handles the actions in the order they come: once the radio shows the click that followed
        # Start, Start's own click has been handled too.
        atspi.press(window.radio("IDCS_FORMAT_AVI"))
        avi = [self.texts["IDCS_FORMAT_AVI"]]
        wait_until("the .AVI radio checked", lambda: window.checked_radios() == avi)
        self.assertEqual(window.button_states(), IDLE_BUTTONS, window.describe())

        self.assertEqual(window.close(), 0)
        self.assertEqual(self.session.read_settings(), {"Container Format": "3", "Output Folder": folder})

    def test_browse_opens_on_the_shown_folder_and_the_chosen_folder_is_shown_and_kept(self):
        first = os.path.join(self.folder, "first ü")
        second = os.path.join(self.folder, "second")
        os.makedirs(first)
        os.makedirs(second)
        window = self.start_window(first, container=1)

        # Browse clicked with the mouse, as a person does.
        window.click(window.button("IDCS_OUTPUT_BROWSE"))
        chooser = FileChooser(window)
        wait_until("the folder chooser on the shown folder", lambda: chooser.current_folder_name() == "first ü")
        chooser.choose_folder(second)
        wait_until("the chosen folder in the field", lambda: atspi.text(window.folder_field()) == second)

        self.assertEqual(window.close(), 0)
        self.assertEqual(self.session.read_settings()["Output Folder"], second)

    def test_the_about_box_opens_from_the_lists_menu_in_the_language_files_texts(self):
        window = self.start_window(os.path.join(self.folder, "out"), container=1)
        texts = self.texts
        # A right-click on the empty list: Delete and Play have no row to act on.
        window.click(window.task_list(), button=3)
        about_item = wait_until("the list's menu", lambda: atspi.find(
            window.app, Role.MENU_ITEM, texts["IDS_ABOUTBOX"], showing=True))
        items = {i.get_name(): atspi.has_state(i, State.ENABLED)
                 for i in atspi.children(about_item.get_parent()) if i.get_role() == Role.MENU_ITEM}
        self.assertEqual(items, {texts["IDS_MENU_POPUP_ADD"]: True, texts["IDS_MENU_POPUP_DELETE"]: False,
                                 texts["IDS_MENU_POPUP_CLEAR"]: True, texts["IDS_MENU_POPUP_PLAY"]: False,
                                 texts["IDS_MENU_POPUP_PROPERTY"]: True, texts["IDS_ABOUTBOX"]: True})

        # The about box is modal: its item is clicked, as a person does.
        window.click(about_item)
        about = wait_until("the about box", lambda: atspi.find(
            window.app, Role.FRAME, texts.label("IDS_ABOUT_CAPTION", "About Dialog"), showing=True))
        shown = {atspi.text(label) for label in atspi.find_all(about, Role.LABEL, showing=True)}
        for key in ("IDS_ABOUT_VERSION", "IDS_ABOUT_COPYRIGHT"):
            self.assertIn(texts.label(key, "About Dialog"), shown)
        self.screenshot("about-box")
        window.click(atspi.find(about, Role.PUSH_BUTTON, texts.label("IDS_ABOUT_OK", "About Dialog")))
        wait_until("the about box closed", lambda: not atspi.has_state(about, State.SHOWING))
        self.assertEqual(window.close(), 0)

    def test_tab_and_shift_tab_reach_every_control_in_the_windows_order(self):
        window = self.start_window(os.path.join(self.folder, "out"), container=3)
        texts = self.texts
        window.focus()
        wait_until("the focus on Add", lambda: window.focused() == texts["IDCS_ADD"])
        # Pause is hidden and Stop disabled while idle; of the radios only the checked one takes the focus.
        order = [texts["IDCS_ADD"], texts["IDCS_START"], window.task_list_name(), texts["IDCS_FORMAT_AVI"],
                 folder_field_name(texts), texts["IDCS_OUTPUT_BROWSE"]]
        for expected in order[1:] + order[:1]:
            self.session.keys("Tab")
            wait_until(f"Tab to reach {expected!r} (the focus is on {window.focused()!r})",
                       lambda: window.focused() == expected)

        # GTK's list offers its column headers on the way back; they are not controls of their own.
        headers = set(window.headers())
        backwards = []
        while len(backwards) < len(order):
            before = window.focused()
            self.session.keys("shift+Tab")
            now = wait_until(f"shift+Tab to move the focus from {before!r}",
                             lambda: window.focused() not in (None, before) and window.focused())
            if now not in headers:
                backwards.append(now)
        self.assertEqual(backwards, order[::-1])
        self.assertEqual(window.close(), 0)


if __name__ == "__main__":
    desktop.main()
