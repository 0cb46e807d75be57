"""The window in Chinese, for a person who uses the keyboard or a screen reader: GTK's own texts in the
window's language, the list and the file-information grid known by their Chinese names, Add pressed through
the accessibility action while everything keeps answering, and the list's menu from the Menu key and
Shift+F10, whose Play opens a finished output."""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import atspi  # noqa: E402
import convert_run  # noqa: E402  (its helpers; imported as a module so that its cases do not run here)
import desktop  # noqa: E402
import media  # noqa: E402
from atspi import Atspi, Role, State  # noqa: E402
from desktop import wait_until  # noqa: E402
from window import FileChooser, ScenarioCase  # noqa: E402

PROPERTY_CAPTION = "属性"
# Wider than the name column: the window shows it ending in "...", AT-SPI reads it whole.
LONG_NAME = "2 " + "大门入口与停车场的夜间录像" * 4 + ".mvr"


class FakeOpener:
    """A stand-in for the desktop's opener, first on the program's PATH: it notes each file it is asked to
    open."""

    def __init__(self, folder):
        self.log = os.path.join(folder, "opened.txt")
        self.bin = os.path.join(folder, "bin")
        os.makedirs(self.bin)
        script = os.path.join(self.bin, "xdg-open")
        with open(script, "w", encoding="utf-8") as out:
            out.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{self.log}'\n")
        os.chmod(script, 0o755)

    def env(self):
        return {"PATH": self.bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")}

    def opened(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as log:
            return log.read().splitlines()


class ChineseWindow(ScenarioCase):
    LOCALE = "zh_CN.UTF-8"
    LANGUAGE_FILE = "Converter804.ini"
    GTK_LANGUAGE = "zh_CN"

    def chooser_texts(self, chooser):
        """Every name the chooser shows: its buttons and its places."""
        return {a.get_name() for a, _ in atspi.walk(chooser.dialog) if a.get_name()}

    def menu_from_keys(self, window, *keys):
        """Presses keys in the list and returns the popup menu and its items by name, once it shows."""
        self.session.keys(*keys)
        play = self.texts["IDS_MENU_POPUP_PLAY"]
        item = wait_until("the list's menu", lambda: atspi.find_all(window.app, Role.MENU_ITEM, play, showing=True))
        menu = item[0].get_parent()
        return menu, {i.get_name(): i for i in atspi.children(menu) if i.get_role() == Role.MENU_ITEM}

    def test_gtk_speaks_chinese_and_the_keyboard_reaches_every_command(self):
        tool = self.paths["make_recording"]
        sources = os.path.join(self.folder, "录像")
        os.makedirs(sources)
        recordings = {}
        for name in ("1 前门.mvr", LONG_NAME):
            recordings[name] = media.make_recording(tool, os.path.join(sources, name), 1)
        output = os.path.join(self.folder, "输出")
        opener = FakeOpener(self.folder)
        window = self.start_window(output, container=1, env=opener.env())
        texts, gtk = self.texts, self.gtk

        # The list is found by its Chinese name (task_list() looks it up by the language file's text).
        self.assertEqual(window.headers(), [texts["IDS_COLUMN_INDEX"], texts["IDS_COLUMN_SOURCE_FILE_NAME"],
                                            texts["IDS_COLUMN_DURATION"], texts["IDS_COLUMN_STATE"]])

        # Add through its accessibility action, as a screen reader presses it: the action returns at once and
        # the program goes on answering while the chooser is open.
        window.press("IDCS_ADD")
        chooser = FileChooser(window)
        self.assertEqual(window.button_states()["IDCS_ADD"], "enabled")
        self.assertEqual(chooser.dialog.get_name(), texts["IDS_OPEN_DIALOG_TITLE"])
        shown = wait_until("the chooser's places", lambda: (lambda names: gtk["Home"] in names and names)(
            self.chooser_texts(chooser)))
        for msgid in ("_Cancel", "_Open", "Recent", "Home"):
            self.assertNotEqual(gtk[msgid], msgid.replace("_", ""), f"GTK has no Chinese for {msgid!r}")
            self.assertIn(gtk[msgid], shown, msgid)
        self.screenshot("chinese-open-dialog")
        chooser.choose(sources, list(recordings))

        # The output field's own menu is GTK's, in Chinese too.
        window.click(window.folder_field(), button=3)
        copy = wait_until("the field's menu", lambda: atspi.find_all(window.app, Role.MENU_ITEM, gtk["_Copy"],
                                                                     showing=True))
        self.assertNotEqual(gtk["_Copy"], "Copy")
        self.session.keys("Escape")
        wait_until("the field's menu closed", lambda: not atspi.has_state(copy[0], State.SHOWING))
        rows = wait_until("two rows", lambda: convert_run.rows_when(window, lambda r: len(r) == 2))
        self.assertCountEqual([r[1] for r in rows], recordings)

        window.press("IDCS_START")
        finished = texts["IDS_STATE_FINISH"]
        rows = wait_until("both rows finished", lambda: window.button_states() == convert_run.IDLE and
                          convert_run.rows_when(window, lambda r: [row[3] for row in r] == [finished] * 2),
                          timeout=convert_run.RUN_DEADLINE)
        self.screenshot("chinese-window-finished")

        # The keyboard alone from here: the list focused, its first row chosen with Home.
        window.focus()
        atspi.grab_focus(window.task_list())
        wait_until("the focus in the list", lambda: window.focused() == window.task_list_name())
        self.session.keys("Home")
        table = window.task_list()
        wait_until("the first row selected", lambda: Atspi.Table.is_row_selected(table, 0))
        first = rows[0][1]
        cell = Atspi.Table.get_accessible_at(table, 0, 1)
        row_extents = Atspi.Component.get_extents(cell, Atspi.CoordType.SCREEN)

        menu, items = self.menu_from_keys(window, "Menu")
        enabled = {name: atspi.has_state(item, State.ENABLED) for name, item in items.items()}
        self.assertEqual(enabled, {texts["IDS_MENU_POPUP_ADD"]: True, texts["IDS_MENU_POPUP_DELETE"]: True,
                                   texts["IDS_MENU_POPUP_CLEAR"]: True, texts["IDS_MENU_POPUP_PLAY"]: True,
                                   texts["IDS_MENU_POPUP_PROPERTY"]: True, texts["IDS_ABOUTBOX"]: True})
        # Beside the selected row: the menu's top edge half-way down the row.
        menu_extents = Atspi.Component.get_extents(menu, Atspi.CoordType.SCREEN)
        self.assertLessEqual(abs(menu_extents.y - (row_extents.y + row_extents.height // 2)), 4,
                             (menu_extents.x, menu_extents.y, row_extents.x, row_extents.y))
        self.screenshot("chinese-menu-key")
        self.session.keys("Escape")
        wait_until("the menu closed", lambda: not atspi.has_state(items[texts["IDS_MENU_POPUP_PLAY"]],
                                                                  State.SHOWING))

        # Shift+F10, then Play through its accessibility action: the desktop's opener gets the row's output.
        _, items = self.menu_from_keys(window, "shift+F10")
        atspi.press(items[texts["IDS_MENU_POPUP_PLAY"]])
        expected = os.path.join(output, os.path.splitext(first)[0] + "_convert.mkv")
        self.assertEqual(wait_until("the output opened", opener.opened), [expected])
        video = media.video_stream(expected)
        self.assertEqual((video["width"], video["height"], video["nb_read_frames"]),
                         (352, 288, recordings[first]))

        # The file information of the row, from the Menu key: its grid has its Chinese name.
        window.focus()
        _, items = self.menu_from_keys(window, "Menu")
        atspi.press(items[texts["IDS_MENU_POPUP_PROPERTY"]])
        grid_name = texts.label("IDS_PROPERTY_GRID_NAME", "Property Dialog")
        dialog = wait_until("the file-information dialog", lambda: atspi.find(
            window.app, Role.FRAME, PROPERTY_CAPTION, showing=True) if atspi.find_all(
            window.app, Role.FRAME, PROPERTY_CAPTION, showing=True) else None)
        grid = wait_until("its grid by name", lambda: (atspi.find_all(dialog, Role.TREE_TABLE, grid_name) or
                                                      atspi.find_all(dialog, Role.TABLE, grid_name) or [None])[0])
        values = {r[0]: r[1] for r in reversed(atspi.table_rows(grid))}
        self.assertEqual(values[texts.label("IDS_ITEM_SOURCE_FILE_PATH", "Property Dialog")],
                         os.path.join(sources, first))
        self.screenshot("chinese-file-information")
        self.session.keys("Escape")
        wait_until("the dialog closed", lambda: not atspi.has_state(dialog, State.SHOWING))
        self.assertEqual(window.close(), 0)


if __name__ == "__main__":
    desktop.main()
