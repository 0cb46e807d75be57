"""The converter's main window as a person sees it through AT-SPI: its controls found by role and by the texts
of the English language file beside the program."""

import configparser
import gettext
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


class GtkTexts:
    """GTK's own texts (its choosers' buttons and places) as GTK shows them in a language: from GTK's catalogue
    of that language, the mnemonic's '_' taken out; GTK's English msgids for English."""

    def __init__(self, language=None):
        self._catalogue = gettext.translation("gtk30", languages=[language] if language else [], fallback=True)

    def __getitem__(self, msgid):
        return self._catalogue.gettext(msgid).replace("_", "")


def folder_field_name(texts):
    """The output-folder field's accessible name: its label's text without the colon."""
    return texts["IDCS_STATIC_TARGET_PATH"].rstrip(" :\uff1a")


class MainWindow:
    """The main window of a running program."""

    def __init__(self, program, texts, gtk=None):
        self.program = program
        self.texts = texts
        self.gtk = gtk or GtkTexts()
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
        return atspi.find(self.frame, Role.TEXT, folder_field_name(self.texts))

    def task_list_name(self):
        """The list shows no text of its own: its accessible name comes from the language file."""
        return self.texts["IDS_TASK_LIST_NAME"]

    def task_list(self):
        """The task list: a table (or tree table) whose header and cells AT-SPI reads."""
        name = self.task_list_name()
        for role in (Role.TABLE, Role.TREE_TABLE):
            found = atspi.find_all(self.frame, role, name)
            if found:
                return found[0]
        raise LookupError(f"no table named {name!r} in the window")

    def headers(self):
        return atspi.table_headers(self.task_list())

    def rows(self):
        """Every row's four cells: number, source file name, time, state."""
        return atspi.table_rows(self.task_list())

    def focused(self):
        """The name (or role, when it has none) of the control that has the keyboard focus, or None."""
        for accessible, _ in atspi.walk(self.frame):
            if atspi.has_state(accessible, State.FOCUSED):
                return accessible.get_name() or accessible.get_role_name()
        return None

    def radios_enabled(self):
        return [atspi.has_state(r, State.ENABLED) for r in atspi.find_all(self.frame, Role.RADIO_BUTTON)]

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
        """Presses a button through its accessible action, as a screen reader does. A button that opens a
        dialog (Add, Browse) opens it after the action has returned."""
        atspi.press(self.button(key))

    def click(self, accessible, modifier=None, button=1):
        """A real mouse click on the accessible's centre (button 3: the right button, for a context menu)."""
        self.program.session.click(*atspi.centre(accessible), modifier=modifier, button=button)

    def focus(self):
        self.program.session.focus_window(self.program.process.pid, self.frame.get_name())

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

    # The locale the program runs in (None: the session's English one), its language file and GTK's language.
    LOCALE = None
    LANGUAGE_FILE = "Converter409.ini"
    GTK_LANGUAGE = None

    @classmethod
    def setUpClass(cls):
        cls.paths = desktop.PATHS
        cls.artifacts = cls.paths["artifacts"]
        cls.session = cls.enterClassContext(desktop.DesktopSession(cls.__name__))
        cls.texts = LanguageTexts(os.path.join(os.path.dirname(cls.paths["program"]), cls.LANGUAGE_FILE))
        cls.gtk = GtkTexts(cls.GTK_LANGUAGE)

    def setUp(self):
        self.folder = os.path.join(self.session.root, self._testMethodName)
        os.makedirs(self.folder)
        self.window = None
        self.addCleanup(self._end_program)

    def start_window(self, output_folder, container=1, env=None):
        """Starts the program with these settings (and `env` added to its environment); its main window."""
        self.session.write_settings(output_folder, container)
        env = {**({"LC_ALL": self.LOCALE} if self.LOCALE else {}), **(env or {})}
        program = self.session.start_program(self.paths["program"], env)
        self.window = MainWindow(program, self.texts, self.gtk)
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


class FileChooser:
    """GTK's file chooser that the program opened, operated as a person does: a location typed after ctrl+L,
    files picked with the mouse (ctrl held for each one after the first), then Open."""

    def __init__(self, window):
        self.window = window
        self.session = window.program.session
        self.dialog = wait_until("the file chooser", lambda: self._showing())

    def _showing(self):
        found = [c for c in atspi.children(self.window.app)
                 if c.get_role() == Role.FILE_CHOOSER and atspi.has_state(c, State.SHOWING)]
        return found[0] if len(found) == 1 else None

    def current_folder_name(self):
        """The name of the folder it shows: the path bar's pressed button."""
        pressed = [b.get_name() for b in atspi.find_all(self.dialog, Role.TOGGLE_BUTTON, showing=True)
                   if atspi.has_state(b, State.CHECKED)]
        return pressed[0] if len(pressed) == 1 else None

    def type_location(self, path):
        """ctrl+L, the path, Enter: in a file chooser this opens the folder, in a folder chooser it chooses it."""
        self.session.focus_window(self.window.program.process.pid, self.dialog.get_name())
        self.session.keys("ctrl+l")
        location = wait_until("the chooser's location field", lambda: atspi.find(
            self.dialog, Role.TEXT, showing=True))
        # Set whole rather than typed: the field's completion can swallow typed keys.
        atspi.set_text(location, path)
        self.session.keys("Return")

    def _cells(self, names):
        files = atspi.find(self.dialog, Role.TABLE, showing=True)
        cells = {c.get_name(): c for c in atspi.find_all(files, Role.TABLE_CELL) if c.get_name() in names}
        return cells if len(cells) == len(names) else None

    def choose(self, folder, names):
        """Opens `names` (file names in `folder`) together."""
        self.type_location(folder.rstrip("/") + "/")
        cells = wait_until(f"{len(names)} files listed in the chooser", lambda: self._cells(set(names)))
        for i, name in enumerate(names):
            self.window.click(cells[name], modifier="ctrl" if i else None)
        wait_until("the chosen files selected", lambda: all(
            atspi.has_state(c, State.SELECTED) for c in self._cells(set(names)).values()))
        self.window.click(atspi.find(self.dialog, Role.PUSH_BUTTON, self.window.gtk["_Open"], showing=True))
        self.wait_closed()

    def choose_folder(self, folder):
        self.type_location(folder)
        self.wait_closed()

    def wait_closed(self):
        wait_until("the file chooser closed", lambda: self._showing() is None)
