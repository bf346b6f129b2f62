"""The pictures of the help pages, taken from the program's window on the private desktop that
the window tests use (run through scripts/help-pictures). Writes into the folder given."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gui"))
from desktop_session import DesktopTestCase, Session, wait_for  # noqa: E402

PROGRAM = os.environ.get("VLM_UPLOAD_MANAGER", "UploadManager")
MAIN_TITLE = "Vellumor Upload Manager"
# Every file of the pictures was last written at noon on this day.
STAMP = time.mktime((2026, 3, 2, 12, 0, 0, 0, 0, -1))


class Pictures(DesktopTestCase):
    """The desktop test case's private home, profile and program start, used to take pictures."""

    def runTest(self):
        pass

    def main_window(self, folder):
        session = self.session
        documents = self.folder("Documents")
        for sub in ("Letters", "Photos", "Reports/2006"):
            self.folder("Documents/" + sub)
        reports = self.folder("Documents/Reports", {
            "Annual report.pdf": 5400, "Budget.xls": 21000, "Minutes March.doc": 8800,
            "Minutes April.doc": 9100, "Summary.txt": 1200, "Cover.jpg": 64000})
        for name in os.listdir(reports):
            os.utime(os.path.join(reports, name), (STAMP, STAMP))
        os.utime(documents, (STAMP, STAMP))
        self.write_profile(ShowStart="0,1.0.1", LastPath=reports)
        app = self.start_program(PROGRAM)
        files = session.file_list(app)
        if not files or not wait_for(lambda: session.find(
                files, lambda o: o.getRoleName() == "table cell" and o.name == "Summary.txt")):
            sys.exit("the file list never showed the sample files")
        window = wait_for(lambda: session.managed_window(MAIN_TITLE))
        # Tall enough for the tree down to the root folder "/", and not for the mounts of the
        # machine the picture is taken on, which follow it.
        window.configure(width=680, height=308)
        session.display.sync()
        header = wait_for(lambda: session.find(
            files, lambda o: o.getRoleName() == "table column header" and o.name == "File Name"))
        session.click_on(header)  # sorted by name
        # Two files chosen on the right, as the page about choosing describes.
        session.key("F6")
        session.key("Down")
        session.key("Home")
        session.key("Down")
        session.key("Down", "Shift_L")
        time.sleep(1.0)  # the window repaints after the resize and the new selection
        session.save_screenshot(os.path.join(folder, "main-window.png"),
                                session.screen_rect(window))


def run(folder):
    DesktopTestCase.session = Session()
    DesktopTestCase.session.start_window_manager()
    pictures = Pictures()
    pictures.setUp()
    try:
        pictures.main_window(folder)
    finally:
        pictures.tearDown()
        DesktopTestCase.session.close()
    print("written: " + os.path.join(folder, "main-window.png"))


if __name__ == "__main__":
    run(sys.argv[1] if len(sys.argv) > 1 else ".")
