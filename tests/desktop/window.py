"""The converter's main window as a person sees it through AT-SPI: its controls found by role and by the texts
of the English language file beside the program."""

import configparser
import os
import sys
import unittest

import atspi
import desktop
from atspi import Role, State
from desktop import DEFAULT_WAIT, wait_until


class LanguageTexts:
    """The texts of one language file, as the window shows them (a mnemonic's '&' is not part of the name)."""

    def __init__(self, path):
        parser = configparser.ConfigParser(interpolation=None, comment_prefixes=(";",), strict=False)
        parser.optionxform = str
        with open(path, encoding="utf-8-sig") as ini:
            parser.read_file(ini)
        self._parser = parser

    def raw(self, key, section="Converter Dialog"):
        return self._parser.get(section, key)

    def __getitem__(self, key):
        return self.label(key)

    def label(self, key, section="Converter Dialog"):
        return self.raw(key, section).replace("&&", "\0").replace("&", "").replace("\0", "&")


def english_texts(program_path):
    return LanguageTexts(os.path.join(os.path.dirname(program_path), "Converter409.ini"))


class MainWindow:
    """The main window of a running program."""

    def __init__(self, program, texts):
        self.program = program
        self.texts = texts
        self.app = program.application()
        title = texts["IDS_DIALOG_TITLE_NEUTRAL"]
        self.frame = wait_until(f"the window {title!r}",
                                lambda: atspi.find(self.app, Role.FRAME, title, showing=True))

    def control(self, role, key):
        return atspi.find(self.frame, role, self.texts[key])

    def button(self, key):
        return self.control(Role.PUSH_BUTTON, key)

    def radio(self, key):
        return self.control(Role.RADIO_BUTTON, key)

    def checked_radios(self):
        return [r.get_name() for r in atspi.find_all(self.frame, Role.RADIO_BUTTON) if
                atspi.has_state(r, State.CHECKED)]

    def folder_field(self):
        return atspi.find(self.frame, Role.TEXT)

    def button_states(self):
        """For each of Add, Start, Pause, Stop and Browse: 'enabled', 'disabled' or 'hidden'."""
        result = {}
        for key in ("IDCS_ADD", "IDCS_START", "IDCS_PAUSE", "IDCS_STOP", "IDCS_OUTPUT_BROWSE"):
            button = self.button(key)
            if not atspi.has_state(button, State.SHOWING):
                result[key] = "hidden"
            else:
                result[key] = "enabled" if atspi.has_state(button, State.ENABLED) else "disabled"
        return result

    def press(self, key):
        atspi.press(self.button(key))

    def focus(self):
        self.program.session.focus_window_of(self.program.process.pid)

    def close(self, timeout=DEFAULT_WAIT):
        """Closes the window with Escape, as a keyboard user would, and returns the program's exit status."""
        self.focus()
        self.program.session.keys("Escape")
        return self.program.wait_exit(timeout)

    def describe(self):
        return atspi.describe(self.frame)


class ScenarioCase(unittest.TestCase):
    """Cases that share one desktop session (one per scenario file) and start the program each anew.

    Every case has a folder of its own in the session (self.folder), and start_window writes the settings the
    program starts with. A case that ends with the program still running (a failure before it closed the
    window) leaves a screenshot and the window's accessible tree in the artifacts folder, named after it.
    """

    @classmethod
    def setUpClass(cls):
        cls.paths = desktop.PATHS
        cls.artifacts = cls.paths["artifacts"]
        cls.session = cls.enterClassContext(desktop.DesktopSession(cls.__name__))
        cls.texts = english_texts(cls.paths["program"])

    def setUp(self):
        self.folder = os.path.join(self.session.root, self._testMethodName)
        os.makedirs(self.folder)
        self.window = None
        self.addCleanup(self._end_program)

    def start_window(self, output_folder, container=1):
        self.session.write_settings(output_folder, container)
        program = self.session.start_program(self.paths["program"])
        self.window = MainWindow(program, self.texts)
        return self.window

    def _end_program(self):
        if self.window is not None and self.window.program.process.poll() is None:
            self._keep_evidence()
            self.window.program.kill()

    def screenshot(self, name):
        return self.session.screenshot(self.artifacts, f"desktop-{name}")

    def _keep_evidence(self):
        name = f"desktop-{self._testMethodName}-last"
        try:
            self.session.screenshot(self.artifacts, name)
            with open(os.path.join(self.artifacts, name + ".txt"), "w", encoding="utf-8") as tree:
                tree.write(atspi.describe(self.window.app))
        except Exception as error:  # noqa: BLE001 - evidence is a courtesy; the failure is already reported
            print(f"could not keep the evidence of {self._testMethodName}: {error!r}", file=sys.stderr)
