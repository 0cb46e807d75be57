"""A person's run with the list's popup menu: three recordings added, Start, Pause, Start again, the file
information of a row read while the run goes on, and at the end three verified outputs whose rows offer Play.
And the list's Delete and Insert keys pressed one after another."""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import atspi  # noqa: E402
import convert_run  # noqa: E402  (its helpers; imported as a module so that its cases do not run here)
import desktop  # noqa: E402
import media  # noqa: E402
from atspi import Role, State  # noqa: E402
from desktop import wait_until  # noqa: E402
from window import FileChooser, ScenarioCase  # noqa: E402

PROPERTY_CAPTION = "属性"


class ListCommands(ScenarioCase):
    def make_sources(self):
        """Three recordings (name: pictures, picture size, seconds); the middle one long and re-encoded, so that
        the run is still going when its file information is opened."""
        tool = self.paths["make_recording"]
        sources = os.path.join(self.folder, "recordings")
        os.makedirs(sources)
        recordings = {}
        for name, seconds, options in (("1 first.mvr", 2, ()),
                                       ("2 long.mvr", 12, ("--video-codec", "1")),
                                       ("3 last.mvr", 2, ())):
            path = os.path.join(sources, name)
            recordings[name] = (media.make_recording(tool, path, seconds, "352x288", *options), seconds)
        return sources, recordings

    def popup_menu(self, window, row):
        """Right-clicks a row's file-name cell and returns the popup menu's items by name, once it shows."""
        cell = atspi.Atspi.Table.get_accessible_at(window.task_list(), row, 1)
        window.click(cell, button=3)
        play = self.texts["IDS_MENU_POPUP_PLAY"]
        item = wait_until("the popup menu", lambda: atspi.find_all(window.app, Role.MENU_ITEM, play, showing=True))
        menu = item[0].get_parent()
        return {i.get_name(): i for i in atspi.children(menu) if i.get_role() == Role.MENU_ITEM}

    def file_information(self, window):
        """The file-information dialog's rows, [name, value] each, once it shows."""
        def dialog():
            for child in atspi.children(window.app):
                if child.get_name() == PROPERTY_CAPTION and atspi.has_state(child, State.SHOWING):
                    return child
            return None
        found = wait_until("the file-information dialog", dialog)
        grid = wait_until("its grid", lambda: (atspi.find_all(found, Role.TREE_TABLE) or
                                               atspi.find_all(found, Role.TABLE) or [None])[0])
        return found, grid, atspi.table_rows(grid)

    def test_file_information_while_the_run_goes_on_and_play_on_finished_rows(self):
        sources, recordings = self.make_sources()
        output = os.path.join(self.folder, "converted")
        window = self.start_window(output, container=1)
        window.click(window.button("IDCS_ADD"))
        FileChooser(window).choose(sources, list(recordings))
        rows = wait_until("three rows", lambda: convert_run.rows_when(window, lambda r: len(r) == 3))
        names = [r[1] for r in rows]

        convert_run.ConvertRun.start_and_pause(self, window)
        window.press("IDCS_START")
        wait_until("the run going on", lambda: window.button_states()["IDCS_PAUSE"] == "enabled")

        # The long recording's file information, through the menu, while the run goes on.
        long_row = names.index("2 long.mvr")
        items = self.popup_menu(window, long_row)
        self.assertFalse(atspi.has_state(items[self.texts["IDS_MENU_POPUP_DELETE"]], State.ENABLED),
                         "no Delete while a run is under way")
        window.click(items[self.texts["IDS_MENU_POPUP_PROPERTY"]])
        dialog, table, grid = self.file_information(window)
        self.screenshot("file-information")
        values = {}
        for name, value in grid:
            values.setdefault(name, value)
        label = lambda key: self.texts.label(key, "Property Dialog")  # noqa: E731
        pictures, seconds = recordings["2 long.mvr"]
        self.assertEqual(values[label("IDS_ITEM_SOURCE_FILE_PATH")], os.path.join(sources, "2 long.mvr"))
        self.assertEqual(values[label("IDS_ITEM_SOURCE_VIDEO_SIZE")], "352*288")
        self.assertEqual(values[label("IDS_ITEM_SOURCE_VIDEO_FRAME_RATE")], "25.0 fps")
        self.assertEqual(values[label("IDS_ITEM_SOURCE_VIDEO_FRAME_COUNT")], str(pictures))
        self.assertEqual(values[label("IDS_ITEM_SOURCE_FILE_DURATION")], f"00:00:{seconds:02d}")
        self.assertEqual(values[label("IDS_ITEM_DESTINATION_CONTAINER_FORMAT")], ".MKV")
        self.assertEqual([r[0] for r in grid].count(label("IDS_ITEM_SOURCE_FILE_PATH")), 2)
        # A click on a value, as a person would, then Escape.
        window.click(atspi.Atspi.Table.get_accessible_at(table, 1, 1))
        self.session.keys("Escape")
        wait_until("the dialog closed", lambda: not atspi.has_state(dialog, State.SHOWING))

        wait_until("the run's end", lambda: window.button_states() == convert_run.IDLE,
                   timeout=convert_run.RUN_DEADLINE)
        for name, (pictures, _) in recordings.items():
            video = media.video_stream(os.path.join(output, os.path.splitext(name)[0] + "_convert.mkv"))
            self.assertEqual((video["width"], video["height"], video["nb_read_frames"]), (352, 288, pictures),
                             name)
        for row in range(3):
            items = self.popup_menu(window, row)
            self.assertTrue(atspi.has_state(items[self.texts["IDS_MENU_POPUP_PLAY"]], State.ENABLED), row)
            self.session.keys("Escape")
            wait_until("the menu closed", lambda: not atspi.has_state(items[self.texts["IDS_MENU_POPUP_PLAY"]],
                                                                      State.SHOWING))
        self.assertEqual(window.close(), 0)

    def test_delete_and_insert_from_the_keyboard_keep_a_row_to_act_on(self):
        """Delete pressed twice removes two rows, Insert adds a file with the row kept, and Delete removes the
        row that was current: each key finds a selected row without an arrow key between."""
        sources = os.path.join(self.folder, "recordings")
        os.makedirs(sources)
        names = ["a.mvr", "b.mvr", "c.mvr", "d.mvr", "e.mvr"]
        for name in names:
            with open(os.path.join(sources, name), "w", encoding="utf-8") as out:
                out.write("listed, never converted")
        window = self.start_window(os.path.join(self.folder, "converted"), container=1)
        window.click(window.button("IDCS_ADD"))
        FileChooser(window).choose(sources, names[:4])
        wait_until("four rows", lambda: convert_run.rows_when(window, lambda r: len(r) == 4))

        def listed():
            return [r[1] for r in window.rows()]

        def selected():
            table = window.task_list()
            return [row for row in range(len(listed())) if atspi.Atspi.Table.is_row_selected(table, row)]

        # The second row clicked, as a person puts the focus in the list.
        window.click(atspi.Atspi.Table.get_accessible_at(window.task_list(), 1, 1))
        wait_until("the second row selected", lambda: selected() == [1])
        for key, chosen, expected, current in (("Delete", None, ["a.mvr", "c.mvr", "d.mvr"], 1),
                                               ("Delete", None, ["a.mvr", "d.mvr"], 1),
                                               ("Insert", "e.mvr", ["a.mvr", "d.mvr", "e.mvr"], 1),
                                               ("Delete", None, ["a.mvr", "e.mvr"], 1)):
            self.session.keys(key)
            if chosen:
                FileChooser(window).choose(sources, [chosen])
                window.focus()  # back from the chooser, as a window manager gives it
            wait_until(f"the rows {expected}", lambda: listed() == expected)
            wait_until(f"row {current} selected after {key}", lambda: selected() == [current])
            if chosen:
                self.screenshot("list-after-insert")
        self.assertEqual(window.close(), 0)


if __name__ == "__main__":
    desktop.main()
