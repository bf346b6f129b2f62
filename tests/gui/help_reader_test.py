"""The help window as a screen reader and a keyboard user meet it, under a real window manager
(Openbox): the page's text on the accessibility bus, the keyboard in the page when the window
opens, links followed with Tab and Enter, Back and Forward by their letters, the help's picture
shown, and Esc closing the window, also when it runs over the startup tip. UploadManager is the program named by VLM_UPLOAD_MANAGER, the
help file the one named by VLM_HELP_FILE."""

import os
import shutil

from desktop_session import DesktopTestCase, main, wait_for

PROGRAM = os.environ.get("VLM_UPLOAD_MANAGER", "UploadManager")
HELP_FILE = os.environ.get("VLM_HELP_FILE", "")
SCREENSHOT_DIR = os.environ.get("VLM_SCREENSHOT_DIR", "")
HELP_TITLE = "Vellumor Upload Manager Help - "


class HelpForAReader(DesktopTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.start_window_manager()

    def setUp(self):
        super().setUp()
        self.assertTrue(os.path.isfile(HELP_FILE), "no help file at VLM_HELP_FILE")
        shutil.copy(HELP_FILE, os.path.join(self.data, os.path.basename(HELP_FILE)))
        self.atspi = self.session.atspi
        self.app = None

    def start(self, **profile):
        self.write_profile(LastPath=self.folder("Documents"), **profile)
        self.app = self.start_program(PROGRAM)

    def help_window(self, page_title):
        """The help window while it shows the page titled `page_title`."""
        return wait_for(lambda: self.session.find(
            self.app, lambda o: o.getRoleName() in ("frame", "dialog") and
            o.name == HELP_TITLE + page_title))

    def page(self, window, heading):
        """The page of `window` once its text is read out, down to `heading`."""
        def find():
            document = self.session.find(window, lambda o: o.getRoleName() == "document web")
            return document if document and self.session.find(
                document, lambda o: o.getRoleName() == "heading" and o.name == heading) else None
        return wait_for(find)

    def text_of(self, document):
        parts = []
        for node in self.session.find_all(document, lambda o: True):
            try:
                text = node.queryText()
                parts.append(text.getText(0, text.characterCount))
            except NotImplementedError:
                continue
        return " ".join(parts)

    def focused(self, root):
        return self.session.find(root, lambda o: self.session.has_state(o, self.atspi.STATE_FOCUSED))

    def open_help(self):
        """Help > Help from the main window's menu, by keyboard; the help window at the contents
        and its page, once the page's text is read out."""
        session = self.session
        self.start(ShowStart="0,1.0.1")
        self.assertIsNotNone(session.named(self.app, "tree table", "Folders"))
        session.key("h", "Alt_L")  # the Help menu; its first command is Help
        session.key("Return")
        window = self.help_window("Vellumor Upload Manager")
        self.assertIsNotNone(window, "Help > Help opened no help window at the contents")
        document = self.page(window, "Vellumor Upload Manager")
        self.assertIsNotNone(document, "the page's text is not on the accessibility bus")
        return window, document

    def test_esc_closes_the_help_as_soon_as_it_opens(self):
        self.open_help()
        self.session.key("Escape")
        self.assertTrue(wait_for(lambda: self.session.managed_window(
            HELP_TITLE + "Vellumor Upload Manager") is None), "Esc does not close the help")

    def test_the_help_over_the_startup_tip_is_read_out_and_esc_goes_back_to_the_tip(self):
        session = self.session
        self.start()  # the first start: the tip comes up
        more = session.named(self.app, "push button", "More Information in Help")
        self.assertIsNotNone(more, "no startup tip")
        self.assertTrue(wait_for(lambda: session.active_window_name() == "Startup Tip"))
        session.click_on(more)
        window = self.help_window("Choosing what to upload")
        self.assertIsNotNone(window, "the tip's button opened no help window")
        document = self.page(window, "Choosing what to upload")
        self.assertIsNotNone(document, "the page's text is not on the accessibility bus")
        self.assertIn("The main window has two halves", self.text_of(document))
        session.key("Escape")
        self.assertTrue(wait_for(lambda: session.managed_window(
            HELP_TITLE + "Choosing what to upload") is None), "Esc does not close the help")
        self.assertTrue(wait_for(lambda: session.active_window_name() == "Startup Tip"),
                        "the tip is not back in front")

    def test_the_help_is_read_out_and_worked_from_the_keyboard(self):
        session = self.session
        window, document = self.open_help()
        text = self.text_of(document)
        self.assertIn("copies files from the disks of this computer", text)
        self.assertIn("Uploading in five steps", text)

        # The keyboard is in the page from the start: the first Tab reaches the page's first
        # link (not a button of the window), and Enter follows it.
        session.key("Tab")
        link = wait_for(lambda: (lambda o: o if o and o.getRoleName() == "link" else None)(
            self.focused(document)))
        self.assertIsNotNone(link, "the first Tab does not reach a link of the page")
        self.assertEqual(link.name, "Choosing what to upload")
        self.assertTrue(session.has_state(document, self.atspi.STATE_FOCUSED))
        session.key("Return")
        window = self.help_window("Choosing what to upload")
        self.assertIsNotNone(window, "Enter on the link does not open its page")
        document = self.page(window, "Choosing what to upload")
        self.assertIsNotNone(document)
        self.assertIn("The main window has two halves", self.text_of(document))
        # The picture comes out of the help file, at its own size, with its words for a reader.
        picture = wait_for(lambda: session.find(document, lambda o: o.getRoleName() == "image"))
        self.assertIsNotNone(picture, "the page's picture is not there")
        self.assertEqual(picture.name, "The main window: folders on the left, files on the right")
        extents = wait_for(lambda: (lambda e: e if e.width >= 500 else None)(
            picture.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)))
        self.assertIsNotNone(extents, "the picture is not shown at its size")
        if SCREENSHOT_DIR:
            frame = session.managed_window(HELP_TITLE + "Choosing what to upload")
            session.save_screenshot(os.path.join(SCREENSHOT_DIR, "help_window_reader.png"),
                                    session.screen_rect(frame))

        # Back and Forward by their underlined letters, from within the page.
        session.key("b", "Alt_L")
        self.assertIsNotNone(self.help_window("Vellumor Upload Manager"), "Alt+B does not go back")
        session.key("f", "Alt_L")
        self.assertIsNotNone(self.help_window("Choosing what to upload"),
                             "Alt+F does not go forward")
        session.key("Escape")
        self.assertTrue(wait_for(lambda: session.managed_window(
            HELP_TITLE + "Choosing what to upload") is None), "Esc does not close the help")


if __name__ == "__main__":
    main()
