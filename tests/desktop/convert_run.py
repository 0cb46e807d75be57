"""A person's run: recordings chosen in the open dialog, Start, Pause, Start again, the rows read until every
task has ended, the outputs checked with ffprobe."""

import hashlib
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import atspi  # noqa: E402
import desktop  # noqa: E402
import media  # noqa: E402
from desktop import wait_until  # noqa: E402
from window import FileChooser, ScenarioCase  # noqa: E402

# A run has room for slow machines: each task takes a few 200 ms ticks, a busy machine makes them longer.
RUN_DEADLINE = 90.0
DURATION = re.compile(r"^(\d{2,}:\d{2}:\d{2})?$")
BROKEN = "4 not a recording.mvr"

PAUSED = {
    "IDCS_ADD": "enabled",
    "IDCS_START": "enabled",
    "IDCS_PAUSE": "hidden",
    "IDCS_STOP": "enabled",
    "IDCS_OUTPUT_BROWSE": "disabled",
}
IDLE = {
    "IDCS_ADD": "enabled",
    "IDCS_START": "enabled",
    "IDCS_PAUSE": "hidden",
    "IDCS_STOP": "disabled",
    "IDCS_OUTPUT_BROWSE": "enabled",
}


def rows_when(window, condition):
    """The list's rows when they meet condition, else None: one reading serves both."""
    rows = window.rows()
    return rows if rows and condition(rows) else None


class ConvertRun(ScenarioCase):
    def make_sources(self):
        """The recordings folder: three recordings (name: pictures, picture size), one whose video is copied,
        one re-encoded, one of another size, and a file that is no recording."""
        tool = self.paths["make_recording"]
        sources = os.path.join(self.folder, "recordings")
        os.makedirs(sources)
        recordings = {
            "1 copied.mvr": (media.make_recording(tool, os.path.join(sources, "1 copied.mvr"), 2), (352, 288)),
            "2 re-encoded.mvr": (media.make_recording(tool, os.path.join(sources, "2 re-encoded.mvr"), 2,
                                                      "352x288", "--video-codec", "1", "--audio-codec", "1"),
                                 (352, 288)),
            "3 large.mvr": (media.make_recording(tool, os.path.join(sources, "3 large.mvr"), 1, "704x576"),
                            (704, 576)),
        }
        with open(os.path.join(sources, BROKEN), "w", encoding="utf-8") as text:
            text.write("no recording in here\n")
        return sources, recordings

    def add_files(self, window, sources, recordings):
        """The recordings chosen together after a click on Add, then the broken file with the Insert key in
        the list; returns the rows."""
        # Add clicked with the mouse, as a person does.
        window.click(window.button("IDCS_ADD"))
        FileChooser(window).choose(sources, list(recordings))
        window.focus()
        atspi.grab_focus(window.task_list())
        wait_until("the focus in the list", lambda: window.focused() == window.task_list_name())
        self.session.keys("Insert")
        FileChooser(window).choose(sources, [BROKEN])
        count = len(recordings) + 1
        rows = wait_until("the chosen files listed", lambda: rows_when(window, lambda r: len(r) == count))
        self.assertEqual([r[0] for r in rows], [str(n) for n in range(1, count + 1)])
        # The open dialog lists the files of one choice in its own order; the Insert key's comes after them.
        self.assertCountEqual([r[1] for r in rows[:-1]], recordings)
        self.assertEqual(rows[-1][1], BROKEN)
        self.assertEqual([r[2:] for r in rows], [["", ""]] * count, "new tasks have no time and no state")
        return rows

    def start_and_pause(self, window):
        """Start and at once Pause, from the keyboard: the focus goes from each button to the one that takes
        its place, and both key presses are queued together, so the run is paused long before it could end,
        whatever the machine's speed."""
        window.focus()
        atspi.grab_focus(window.button("IDCS_START"))
        wait_until("the focus on Start", lambda: window.focused() == self.texts["IDCS_START"])
        self.session.keys("space", "space")
        wait_until("the paused layout", lambda: window.button_states() == PAUSED)

    def check_outputs(self, output, recordings, extension, runs=1):
        """One output per recording and run and nothing else (the file that is no recording leaves nothing
        behind), a later run's numbered beside the earlier ones ("name_convert (2).mkv"); ffprobe decodes
        each: H.264 of the recording's size, as many pictures as the recording has. Gives each file's bytes'
        digest."""
        names = {}
        for name in recordings:
            stem = os.path.splitext(name)[0] + "_convert"
            for run in range(1, runs + 1):
                names[stem + (" (%d)" % run if run > 1 else "") + extension] = name
        self.assertCountEqual(os.listdir(output), names)
        digests = {}
        for file_name, name in names.items():
            pictures, (width, height) = recordings[name]
            video = media.video_stream(os.path.join(output, file_name))
            self.assertEqual((video["codec_name"], video["width"], video["height"], video["nb_read_frames"]),
                             ("h264", width, height, pictures), file_name)
            with open(os.path.join(output, file_name), "rb") as f:
                digests[file_name] = hashlib.sha256(f.read()).hexdigest()
        return digests

    def test_chosen_recordings_convert_to_the_checked_container_through_pause_and_resume(self):
        sources, recordings = self.make_sources()
        # Missing, with a missing parent: the run makes both.
        output = os.path.join(self.folder, "converted", "new folder")
        window = self.start_window(output, container=1)
        texts = self.texts
        self.assertEqual(window.headers(), [texts["IDS_COLUMN_INDEX"], texts["IDS_COLUMN_SOURCE_FILE_NAME"],
                                            texts["IDS_COLUMN_DURATION"], texts["IDS_COLUMN_STATE"]])
        self.assertEqual(window.rows(), [])
        # The container is the radio checked when the files are added: MP4, chosen with the mouse.
        window.click(window.radio("IDCS_FORMAT_MP4"))
        wait_until("the .MP4 radio checked", lambda: window.checked_radios() == [texts["IDCS_FORMAT_MP4"]])
        self.add_files(window, sources, recordings)
        self.screenshot("tasks-added")

        self.start_and_pause(window)
        self.assertEqual(window.focused(), texts["IDCS_START"])
        self.assertEqual(window.radios_enabled(), [False, False, False])
        self.screenshot("run-paused")

        window.press("IDCS_START")
        wait_until("the run's end: the idle buttons back", lambda: window.button_states() == IDLE,
                   timeout=RUN_DEADLINE)
        self.screenshot("run-ended")
        self.assertEqual(window.radios_enabled(), [True, True, True])

        self.check_outputs(output, recordings, ".mp4")
        self.assertEqual(window.close(), 0)

    def test_the_rows_tell_a_screen_reader_how_each_task_ended_and_which_one_is_paused(self):
        sources, recordings = self.make_sources()
        output = os.path.join(self.folder, "converted")
        window = self.start_window(output, container=1)
        self.add_files(window, sources, recordings)
        texts = self.texts
        finish, fail, paused = texts["IDS_STATE_FINISH"], texts["IDS_STATE_FAIL"], texts["IDS_STATE_PAUSE"]
        expected = [finish] * len(recordings) + [fail]

        window.press("IDCS_START")
        wait_until("the run's end: the idle buttons back", lambda: window.button_states() == IDLE,
                   timeout=RUN_DEADLINE)
        # The state cells are final before the idle buttons come back.
        rows = window.rows()
        self.assertEqual([r[3] for r in rows], expected, rows)
        for row in rows:
            self.assertRegex(row[2], DURATION)
        first_run = self.check_outputs(output, recordings, ".mkv")

        # Start after a finished run converts again; paused, it holds at the task it has started, and the
        # rows after it keep the last run's texts until their turn comes.
        self.start_and_pause(window)
        rows = wait_until("a row paused", lambda: rows_when(window, lambda r: paused in [row[3] for row in r]))
        states = [r[3] for r in rows]
        current = states.index(paused)
        self.assertEqual(states[current + 1:], expected[current + 1:], rows)
        window.press("IDCS_START")
        rows = wait_until("every row ended again", lambda: window.button_states() == IDLE and rows_when(
            window, lambda r: [row[3] for row in r] == expected), timeout=RUN_DEADLINE)
        # The second run wrote the outputs anew, in the saved container, beside the first run's, which it left
        # as they were.
        both_runs = self.check_outputs(output, recordings, ".mkv", runs=2)
        self.assertEqual({name: both_runs[name] for name in first_run}, first_run)
        self.assertEqual(window.close(), 0)


if __name__ == "__main__":
    desktop.main()
