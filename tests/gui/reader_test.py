"""What a screen reader meets in the program's dialogs, under Openbox and against vlm-server with
its demo account: every dialog read as a dialog, every field labelled by its own label (and no
text labelling what it does not), the startup tip's text as the tip's description, the login's
status line a status bar that says why an early Enter does nothing, the main window never given
the keyboard between two dialogs, the focused row of a tree named by its folder, and the
upload's status box telling of the lines that changed alone. UploadManager and vlm-server are
the programs named by VLM_UPLOAD_MANAGER and VLM_SERVER."""

import os

from desktop_session import DesktopTestCase, main, wait_for

PROGRAM = os.environ.get("VLM_UPLOAD_MANAGER", "UploadManager")
SERVER = os.environ.get("VLM_SERVER", "vlm-server")
MAIN_TITLE = "Vellumor Upload Manager"
WINDOW_ROLES = ("frame", "dialog", "alert")
TIP_TEXT = ("Before clicking START UPLOAD, locate and select the source folder on your PC in the "
            "LEFT window, or after selecting a folder select one or more files in the RIGHT "
            "window.")


def words(text):
    return " ".join(text.split())


class ForAScreenReader(DesktopTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.start_window_manager()

    # --- what a reader is told ----------------------------------------------------------------

    def window_of(self, accessible):
        while accessible is not None and accessible.getRoleName() not in WINDOW_ROLES:
            accessible = accessible.parent
        return accessible.name if accessible is not None else None

    def listen(self, kind, record):
        """Calls `record(event)` for each accessibility event of `kind` from now on, as events
        are pumped; what it returns, unless None, is kept in the list returned."""
        kept = []
        registry = self.session.atspi.Registry

        def on_event(event):
            try:
                entry = record(event)
            except Exception:  # gone while we looked
                return
            if entry is not None:
                kept.append(entry)
        registry.registerEventListener(on_event, kind)
        self.addCleanup(registry.deregisterEventListener, on_event, kind)
        return kept

    def pumped(self, predicate):
        def check():
            self.session.pump_events()
            return predicate()
        return check

    def relation(self, accessible, kind):
        """The names of the targets of `accessible`'s relation `kind`."""
        for relation in accessible.getRelationSet():
            if relation.getRelationType() == kind:
                return [relation.getTarget(i).name for i in range(relation.getNTargets())]
        return []

    def dialog(self, app, title, timeout=30.0):
        found = self.session.named(app, "dialog", title, timeout)
        self.assertIsNotNone(found, f"no dialog {title!r} read as a dialog")
        return found

    def assert_labels(self, dialog, table):
        """`table`: (role, name, the name of its label or None for none) of each field; and no
        text in `dialog` says it labels what is not labelled by it."""
        atspi = self.session.atspi
        for role, name, label in table:
            with self.subTest(dialog=dialog.name, field=name):
                field = self.session.named(dialog, role, name)
                self.assertIsNotNone(field, f"no {role} named {name!r}")
                self.assertEqual(self.relation(field, atspi.RELATION_LABELLED_BY),
                                 [label] if label else [])
        for text in self.session.find_all(
                dialog, lambda o: self.relation(o, atspi.RELATION_LABEL_FOR)):
            for target in text.getRelationSet():
                if target.getRelationType() != atspi.RELATION_LABEL_FOR:
                    continue
                for i in range(target.getNTargets()):
                    labelled = target.getTarget(i)
                    with self.subTest(dialog=dialog.name, label=text.name, field=labelled.name):
                        self.assertIn(text.name,
                                      self.relation(labelled, atspi.RELATION_LABELLED_BY))

    def focused_row(self, tree):
        """The cell of the tree's keyboard row, as a reader is told of it."""
        return wait_for(lambda: self.session.find(
            tree, lambda o: o.getRoleName() == "table cell" and
            o.parent.getRoleName() == "tree table" and
            self.session.has_state(o, self.session.atspi.STATE_FOCUSED)))

    # --- the tests ----------------------------------------------------------------------------

    def test_the_tip_and_about_read_as_dialogs_with_their_own_labels(self):
        session = self.session
        self.write_profile()  # the first start shows the tip
        app = self.start_program(PROGRAM)
        tip = self.dialog(app, "Startup Tip")
        self.assertEqual(words(tip.description), TIP_TEXT)
        self.assert_labels(tip, [("check box", "Do not show this information again", None)])
        session.key("Return")
        self.assertTrue(wait_for(lambda: session.managed_window("Startup Tip") is None))

        session.key("h", "Alt_L")
        session.key("a")
        about = self.dialog(app, "About " + MAIN_TITLE)
        self.assert_labels(about, [("text", "Version", None)])
        session.key("Return")
        self.assertTrue(wait_for(lambda: session.managed_window("About " + MAIN_TITLE) is None))

        # The main window's tree: the keyboard's row is named by its folder.
        tree = session.named(app, "tree table", "Folders")
        self.assertTrue(wait_for(lambda: session.has_state(tree, session.atspi.STATE_FOCUSED)))
        session.key("Down")
        row = self.focused_row(tree)
        self.assertIsNotNone(row, "no row of the tree has the keyboard")
        shown = [row[i].name for i in range(row.childCount) if row[i].name]
        self.assertEqual(len(shown), 1, "the row shows one name")
        self.assertEqual(row.name, shown[0])

    def test_the_dialogs_of_an_upload_as_a_reader_meets_them(self):
        session, atspi = self.session, self.session.atspi
        upload, web = self.start_server(SERVER)
        sample = self.folder("Sample", {f"part{i}.dat": 40000 + i for i in range(6)})
        # Two files at a time, so that the upload lasts long enough to be followed on its way.
        self.write_profile(ShowStart="0,1.0.1", LastPath=sample, SimultaneousTransfers="2")
        app = self.start_program(PROGRAM, {"VELLUMOR_SERVER": upload, "VELLUMOR_WEB_HOST": web})
        tree = session.named(app, "tree table", "Folders")
        self.assertTrue(wait_for(lambda: session.has_state(tree, atspi.STATE_FOCUSED)))

        focus = self.listen("object:state-changed:focused", lambda event: (
            self.window_of(event.source), event.source.getRoleName(), event.source.name)
            if event.detail1 else None)
        status_lines = self.listen("object:text-changed:insert", lambda event: str(
            event.any_data) if event.source.getRoleName() == "status bar" else None)

        def summary_change(kind):
            def record(event):
                source = event.source
                if not event.detail2 or source.getRoleName() != "text" or \
                        source.name != "Status" or self.window_of(source) != "Uploading Files":
                    return None
                return (kind, event.detail1, event.detail2, str(event.any_data))
            return record
        summary = []
        for kind in ("insert", "delete"):
            self.listen("object:text-changed:" + kind, lambda event, r=summary_change(kind):
                        summary.append(r(event)) if r(event) else None)

        # The login, with Enter pressed at once: OK still waits for the version check.
        session.key("t", "Alt_L")
        session.key("s")
        login = self.dialog(app, "Enter Login ID and Password")
        ok = session.named(login, "push button", "OK")
        session.key("Return")
        status = wait_for(lambda: session.find(login, lambda o: o.getRoleName() == "status bar"))
        self.assertIsNotNone(status, "the login's status line is no status bar")
        self.assertTrue(wait_for(self.pumped(lambda: any(
            "Please wait" in line for line in status_lines))),
            f"Enter before the version check ends is not answered: {status_lines}")
        self.assertTrue(any("Looking for a newer version" in line for line in status_lines),
                        f"the version check is not announced: {status_lines}")
        self.assertTrue(wait_for(lambda: session.has_state(ok, atspi.STATE_SENSITIVE)))
        self.assert_labels(login, [("text", "Login ID", "Enter Your Login ID:"),
                                   ("password text", "Password", "Enter Your Password:")])
        session.type_text("demo")
        session.key("Tab")
        session.type_text("demo")
        session.pump_events()
        from_login = len(focus)
        session.key("Return")

        destination = self.dialog(app, "Select Destination Folder")
        folders = session.named(destination, "tree table", "Destination folders")
        self.assertTrue(wait_for(lambda: session.has_state(folders, atspi.STATE_FOCUSED)))
        self.assertTrue(wait_for(lambda: session.has_state(
            session.named(destination, "push button", "OK"), atspi.STATE_SENSITIVE)))
        self.assert_labels(destination, [
            ("tree table", "Destination folders", "Select Destination Folder:"),
            ("text", "Status", "Status"), ("text", "Local folder", None)])
        session.key("Down")
        self.assertTrue(wait_for(lambda: (self.focused_row(folders) or tree).name == "Work"),
                        "the keyboard's row is not named by its folder")
        session.pump_events()
        self.assertNotIn(MAIN_TITLE, [window for window, _, _ in focus[from_login:]],
                         f"the main window took the keyboard: {focus[from_login:]}")
        from_destination = len(focus)
        session.key("Return")

        uploading = self.dialog(app, "Uploading Files")
        self.assert_labels(uploading, [("text", "Status", "Status"),
                                       ("text", "Uploading File", "Uploading File:"),
                                       ("text", "Results log", "Results log:")])

        def finished():
            session.pump_events()
            return next((window for window in app if window.getRoleName() == "alert"), None)
        self.assertIsNotNone(wait_for(finished, timeout=120), "no Processing Complete")
        self.assertNotIn(MAIN_TITLE, [window for window, _, _ in focus[from_destination:]],
                         f"the main window took the keyboard: {focus[from_destination:]}")

        # The status box as a reader follows it: each change tells of the lines that changed,
        # once, and leaves a whole summary.
        box = session.named(uploading, "text", "Status")
        text = box.queryText()
        final = text.getText(0, text.characterCount)
        mirror, told, inserts = "", "", 0
        for kind, offset, length, changed in summary:
            if kind == "delete":
                mirror = mirror[:offset] + mirror[offset + length:]
                continue
            mirror = mirror[:offset] + changed + mirror[offset:]
            inserts += 1
            with self.subTest(insert=inserts, text=changed):
                self.assertIn("Existing files matched", mirror, "a summary told in parts")
                self.assertNotEqual(mirror, told, "a change that changed nothing")
                if inserts > 1:
                    self.assertNotIn("Uploading local folder", changed,
                                     "lines that did not change told again")
            told = mirror
        self.assertEqual(mirror, final)
        self.assertGreater(inserts, 2, f"the changes were not told: {summary}")


if __name__ == "__main__":
    main()
