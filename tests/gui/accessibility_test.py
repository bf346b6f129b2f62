"""The main window as a screen reader reads it: the folder tree's folders and the file list's
files by name and role, their expanded and selected states, and the selection following the
keyboard. UploadManager is the program named by VLM_UPLOAD_MANAGER."""

import os

from desktop_session import DesktopTestCase, main, wait_for

PROGRAM = os.environ.get("VLM_UPLOAD_MANAGER", "UploadManager")


class MainWindowForAScreenReader(DesktopTestCase):

    def setUp(self):
        super().setUp()
        self.chosen = self.folder("Holiday Photos",
                                  {"alpha.txt": 10, "beta.pdf": 2000, "gamma.doc": 30})
        self.folder("Holiday Photos/Rome")
        self.write_profile(ShowStart="0,1.0.1", LastPath=self.chosen)
        self.app = self.start_program(PROGRAM)
        self.atspi = self.session.atspi

    # The text part of an item: the view shows an icon and a text in one cell.
    def text_cell(self, view, name):
        return wait_for(lambda: self.session.find(
            view, lambda o: o.getRoleName() == "table cell" and o.name == name))

    def selected(self, cell):
        cell.clearCache()
        cell.parent.clearCache()
        state = self.atspi.STATE_SELECTED
        return self.session.has_state(cell, state) or self.session.has_state(cell.parent, state)

    def row_state(self, cell, state):
        return self.session.has_state(cell.parent, state) or self.session.has_state(cell, state)

    def selected_names(self, view):
        cells = self.session.find_all(view, lambda o: o.getRoleName() == "table cell" and o.name)
        return [cell.name for cell in cells if self.selected(cell)]

    def test_folders_and_files_are_read_by_name_role_and_state(self):
        session = self.session
        tree = session.named(self.app, "tree table", "Folders")
        self.assertIsNotNone(tree, "no folder tree named Folders")
        chosen = self.text_cell(tree, "Holiday Photos")
        self.assertIsNotNone(chosen, "the folder restored from LastPath is not read out")
        self.assertTrue(wait_for(lambda: self.selected(chosen)), "it is not read as selected")
        self.assertTrue(self.row_state(chosen, self.atspi.STATE_EXPANDED))
        self.assertIsNotNone(self.text_cell(tree, "Rome"), "its open subfolder is not read")
        home = self.text_cell(tree, "Home")
        self.assertTrue(self.row_state(home, self.atspi.STATE_EXPANDABLE))
        self.assertTrue(self.row_state(home, self.atspi.STATE_EXPANDED))
        self.assertIsNotNone(self.text_cell(tree, "My Computer"))

        files = session.file_list(self.app)
        self.assertIsNotNone(files, "no list view named Files")
        for name in ("alpha.txt", "beta.pdf", "gamma.doc", "TEXT File", "PDF File", "2000"):
            self.assertIsNotNone(self.text_cell(files, name), name + " is not read out")
        headers = [o.name for o in session.find_all(
            files, lambda o: o.getRoleName() == "table column header")]
        self.assertEqual(headers, ["File Name", "Type", "Size", "Date"])

    def test_the_selection_follows_the_keyboard(self):
        session, atspi = self.session, self.atspi
        tree = session.named(self.app, "tree table", "Folders")
        files = session.file_list(self.app)
        self.assertIsNotNone(self.text_cell(files, "alpha.txt"))
        # The window starts with the keyboard in the folder tree.
        self.assertTrue(wait_for(lambda: session.has_state(tree, atspi.STATE_FOCUSED)))

        session.key("F6")
        self.assertTrue(wait_for(lambda: session.has_state(files, atspi.STATE_FOCUSED)),
                        "F6 does not bring the keyboard to the file list")
        rows = [cell.name for cell in session.find_all(
            files, lambda o: o.getRoleName() == "table cell" and o.name.endswith(
                (".txt", ".pdf", ".doc")))]
        self.assertEqual(sorted(rows), ["alpha.txt", "beta.pdf", "gamma.doc"])
        # The first key puts the keyboard on a row; Home then selects the first.
        session.key("Down")
        session.key("Home")
        self.assertTrue(wait_for(lambda: rows[0] in self.selected_names(files)))
        session.key("Down")
        self.assertTrue(wait_for(lambda: rows[1] in self.selected_names(files)))
        self.assertNotIn(rows[0], self.selected_names(files))
        session.key("Down", "Shift_L")
        self.assertTrue(wait_for(lambda: rows[2] in self.selected_names(files)))
        self.assertIn(rows[1], self.selected_names(files))

        # Tab leaves the list (no trap) and Shift+Tab comes back.
        session.key("Tab")
        self.assertTrue(wait_for(lambda: not session.has_state(files, atspi.STATE_FOCUSED)))
        session.key("Tab", "Shift_L")
        self.assertTrue(wait_for(lambda: session.has_state(files, atspi.STATE_FOCUSED)))
        session.key("F6", "Shift_L")
        self.assertTrue(wait_for(lambda: session.has_state(tree, atspi.STATE_FOCUSED)))
        session.key("Down")  # into the open folder, onto Rome
        self.assertTrue(wait_for(lambda: self.selected(self.text_cell(tree, "Rome"))),
                        "Down in the tree does not select the next folder")
        self.assertFalse(self.selected(self.text_cell(tree, "Holiday Photos")))
        # Rome holds no files: the list follows the tree.
        self.assertTrue(wait_for(lambda: self.session.find(
            files, lambda o: o.name == "alpha.txt") is None))


if __name__ == "__main__":
    main()
